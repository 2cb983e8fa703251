// A process streaming inserts through the layer is killed with SIGKILL at different moments;
// the file it leaves must hold every insert it had been told was done, and be intact.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "support.hpp"

extern char** environ;

namespace lark::sql::testing {
namespace {

struct Streamer {
  pid_t pid = -1;
  int out = -1;
  std::string buffer;

  explicit Streamer(const fs::path& folder) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::string exe = LARK_SQL_INSERT_STREAMER, dir = folder.string();
    char* argv[] = {exe.data(), dir.data(), nullptr};
    const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out = fds[0];
    if (rc != 0) throw std::runtime_error("posix_spawn failed");
  }
  ~Streamer() {
    kill_now();
    if (out >= 0) close(out);
  }
  void kill_now() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      int status = 0;
      waitpid(pid, &status, 0);
      pid = -1;
    }
  }
  // The next complete line; empty at end of stream.
  std::optional<std::string> line() {
    for (;;) {
      if (auto nl = buffer.find('\n'); nl != std::string::npos) {
        std::string l = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        return l;
      }
      char chunk[4096];
      const ssize_t n = read(out, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer.append(chunk, static_cast<size_t>(n));
    }
  }
};

TEST(Reliability, KilledWhileInsertingKeepsEveryAnsweredInsertAndAnIntactFile) {
  // Different moments: before the first checkpoint, around it and well after.
  for (std::size_t kill_after : {1u, 25u, 400u, 1200u, 3000u, 6000u}) {
    SCOPED_TRACE("killed after " + std::to_string(kill_after) + " answered inserts");
    TempDir tmp;
    std::set<long> answered;
    {
      Streamer streamer(tmp.path());
      auto first = streamer.line();
      ASSERT_TRUE(first.has_value()) << "the streamer ended before loading";
      ASSERT_EQ(*first, "ready");
      while (answered.size() < kill_after) {
        auto l = streamer.line();
        ASSERT_TRUE(l.has_value()) << "the streamer ended early";
        answered.insert(std::stol(*l));
      }
      streamer.kill_now();
      // Lines already written before the kill were answered too.
      while (auto l = streamer.line()) {
        if (!l->empty()) answered.insert(std::stol(*l));
      }
    }
    RawDb raw(tmp.path() / "stream.db");
    EXPECT_EQ(raw.scalar("PRAGMA integrity_check"), "ok");
    std::set<long> stored;
    for (const auto& v : raw.column("SELECT n FROM items")) stored.insert(std::stol(v));
    std::size_t lost = 0;
    for (long n : answered) lost += stored.count(n) == 0;
    EXPECT_EQ(lost, 0u) << "of " << answered.size() << " answered inserts";
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM items WHERE length(payload) <> 300"), "0");
  }
}

}  // namespace
}  // namespace lark::sql::testing
