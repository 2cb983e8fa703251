// Start-up: the context thread and the failures that end the process with status 101.

#include <gtest/gtest.h>
#include <pthread.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "larkspan/config/app_config.hpp"
#include "larkspan/shell/instance.hpp"
#include "plugins.hpp"
#include "startup.hpp"

using namespace lark;

// Checks start-up on the real build: the application context is built on a separate named thread
// with an 8 MiB stack, and a throwing build ends the process with status 101 and a message.
// Plugins are registered in a fixed order. The binary itself is then run with no display, first
// alone and then beside a primary instance claimed by the test. These runs show that it exits 101
// after releasing its data folder, or hands over to the running copy and exits 0 silently.
TEST(Startup, ContextIsBuiltOnANamedThreadWithAnEightMebibyteStack) {
  size_t stack = 0;
  char name[32] = {};
  bool on_main = true;
  const pthread_t main_thread = pthread_self();
  auto ctx = app::build_context_on_thread([&] {
    pthread_attr_t attr;
    // Asks the running thread for its actual attributes, so the stack size read is what the thread
    // really got.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    pthread_getname_np(pthread_self(), name, sizeof name);
    on_main = pthread_equal(pthread_self(), main_thread);
    return app::run_context_builder({});
  });
  EXPECT_FALSE(on_main);
  EXPECT_EQ(stack, 8u * 1024 * 1024);
  EXPECT_STRNE(name, "");
  EXPECT_EQ(ctx.identity.product_name, "Larkspan");
}

TEST(StartupDeathTest, AFailingContextBuildEndsTheProcessWith101) {
  // The threadsafe style runs the death test in a freshly started copy of the test binary, which
  // suits code that starts threads. The third argument is matched against the child's stderr.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      app::build_context_on_thread([]() -> shell::ApplicationContext { throw std::runtime_error("bad constant"); }),
      testing::ExitedWithCode(101), "the generated context panicked during its creation: bad constant");
}

TEST(Startup, PluginsAreRegisteredInOrder) {
  auto plugins = app::registered_plugins();
  std::vector<std::string> names;
  for (auto& p : plugins) names.emplace_back(p->name());
  EXPECT_EQ(names, (std::vector<std::string>{"opener", "sql", "dialog", "fs"}));
}

namespace {

// A configuration home of the test's own, so the app never touches the user's data folder.
struct ConfigHome {
  // mkdtemp rewrites the trailing XXXXXX of the writable template in place; without a folder the
  // test cannot go on, so it aborts.
  ConfigHome() {
    char tmpl[] = "/tmp/larkspan-startup-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    path = tmpl;
  }
  ~ConfigHome() { std::filesystem::remove_all(path); }
  // The folder inside the config home that the app claims and locks, and where its socket file
  // lives.
  std::filesystem::path data_dir() const { return path / "com.larkspan.app"; }
  std::filesystem::path path;
};

// Runs the product without a display; answers its exit status and everything it wrote.
int run_without_display(const ConfigHome& home, std::string& out) {
  // Unsetting both display variables leaves no display, and XDG_CONFIG_HOME points the app at the
  // temporary home. Stderr is merged into what is read back, and the extra argument must not
  // change the outcome.
  const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME=" + home.path.string() + " " +
                          LARKSPAN_BINARY + " --ignored-argument 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  // pclose answers a wait status, which the callers decode with WIFEXITED and WEXITSTATUS.
  return pclose(p);
}

}  // namespace

TEST(Startup, WithoutADisplayTheAppSaysSoAndExitsWith101) {
  ConfigHome home;
  std::string out;
  const int status = run_without_display(home, out);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 101);
  EXPECT_NE(out.find("cannot open a display"), std::string::npos) << out;
  // The message must be the only output: exactly one line.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  // It let the folder go: the next start takes it.
  EXPECT_EQ(shell::instance::FolderLock::take(home.data_dir()).state(), shell::instance::FolderLock::State::Held);
  EXPECT_FALSE(std::filesystem::exists(home.data_dir() / shell::instance::SOCKET_FILE));
}

TEST(Startup, ASecondStartHandsOverAndExits0WithoutEvenADisplay) {
  ConfigHome home;
  // The test becomes the primary instance, so the binary started below finds the folder taken and
  // must hand over.
  shell::instance::Claim running = shell::instance::claim_folder(home.data_dir(), std::chrono::seconds(5));
  ASSERT_EQ(running.kind, shell::instance::Claim::Kind::Primary);
  ASSERT_TRUE(running.listener) << running.error;
  // The running copy's side, as its window's event loop answers.
  std::thread serve([&] {
    pollfd p{running.listener->fd(), POLLIN, 0};
    // Waits up to 30 seconds for the second start to connect; on timeout or error it returns, and
    // the status check below fails.
    if (poll(&p, 1, 30'000) <= 0) return;
    const int fd = running.listener->accept_peer();
    if (fd < 0) return;
    // The accepted socket is non-blocking for the window's event loop; this thread waits on it.
    (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    shell::instance::RequestReader reader;
    // A 16-byte buffer makes the request arrive in several pieces, so the reader must assemble it
    // across feeds.
    char buf[16];
    ssize_t n;
    auto verdict = shell::instance::RequestReader::Verdict::More;
    // Feeds until the reader reaches a verdict or the peer stops sending.
    while (verdict == shell::instance::RequestReader::Verdict::More && (n = recv(fd, buf, sizeof buf, 0)) > 0)
      verdict = reader.feed(std::string_view(buf, static_cast<size_t>(n)));
    // Only a complete present request gets the answer; MSG_NOSIGNAL keeps a closed peer from
    // raising SIGPIPE.
    if (verdict == shell::instance::RequestReader::Verdict::Present)
      (void)send(fd, shell::instance::PRESENT_ANSWER.data(), shell::instance::PRESENT_ANSWER.size(), MSG_NOSIGNAL);
    close(fd);
  });
  std::string out;
  const int status = run_without_display(home, out);
  // Joins before checking, so the serving side has finished before the result is judged.
  serve.join();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  EXPECT_EQ(out, "");
}
