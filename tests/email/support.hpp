#pragma once
// Test support: temporary folders, the throwaway certificates, the SMTP test server process,
// the messages it received, and calling the e-mail commands the way the router does.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include "temp_dir.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "email/dispatch.hpp"
#include "larkspan/shell/ipc.hpp"

extern char** environ;

namespace lark::test {

namespace fs = std::filesystem;
// The host's own JSON type: objects keep the key order the page sent, which the commands read in.
using json = shell::json;

inline std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

// Folders named after the area, so a leftover one says whose it is.
struct TempDir : lark::testing::TempDir {
  TempDir() : lark::testing::TempDir("lark-email") {}
};

inline int run_command(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A test SMTP server in its own process group: tests/email/smtp_server.py, or another script
// that prints its port table as one JSON line once it listens, records each message it receives
// as OUT/NNNN.json and runs until its standard input closes.
class SmtpServer {
 public:
  SmtpServer(const fs::path& certs, const fs::path& out, const std::string& user, const fs::path& password_file)
      : SmtpServer(out, standard_argv(certs, out, user, password_file)) {}

  SmtpServer(const fs::path& out, std::vector<std::string> argv) : out_(out) {
    fs::create_directories(out);
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    posix_spawn_file_actions_addclose(&actions, to_child[1]);
    posix_spawn_file_actions_addclose(&actions, from_child[0]);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const int rc = posix_spawn(&pid_, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(to_child[0]);
    close(from_child[1]);
    stdin_ = to_child[1];
    if (rc != 0) throw std::runtime_error("cannot start the SMTP test server");
    // The first line is the port table, written once every port listens.
    std::string line;
    char c = 0;
    while (read(from_child[0], &c, 1) == 1 && c != '\n') line += c;
    close(from_child[0]);
    if (line.empty()) {
      close(stdin_);
      kill(-pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
      stdin_ = -1;
      throw std::runtime_error("the SMTP test server did not start: " + argv[1]);
    }
    ports_ = json::parse(line);
  }

  ~SmtpServer() {
    if (stdin_ >= 0) close(stdin_);
    if (pid_ > 0) {
      kill(-pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }

  std::uint16_t port(const std::string& name) const { return ports_.at(name).get<std::uint16_t>(); }
  bool has_port(const std::string& name) const { return ports_.contains(name); }

  // The messages received so far, oldest first.
  std::vector<json> messages() const {
    std::vector<fs::path> files;
    for (auto& e : fs::directory_iterator(out_))
      if (e.path().extension() == ".json") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<json> out;
    for (auto& f : files) out.push_back(json::parse(read_file(f)));
    return out;
  }

  std::size_t count() const { return messages().size(); }

  // Waits until at least `n` messages have been recorded (a server that relays delivers later).
  bool wait_for_count(std::size_t n, std::chrono::seconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (count() < n) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

 private:
  static std::vector<std::string> standard_argv(const fs::path& certs, const fs::path& out, const std::string& user,
                                                const fs::path& password_file) {
    // Debian's own interpreter: it has aiosmtpd, another python3 on PATH may not.
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     std::string(LARK_TEST_SOURCE_DIR) + "/smtp_server.py",
                                     "--certs",
                                     certs.string(),
                                     "--out",
                                     out.string(),
                                     "--user",
                                     user,
                                     "--password-file",
                                     password_file.string()};
    if (env_or("LARK_TEST_BIND_465", "") == "1") argv.push_back("--bind-465");
    return argv;
  }

  fs::path out_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  json ports_;
};

// Calls a command through dispatch_command and waits for its answer.
struct Answer {
  bool handled = false;
  shell::Result result;
};

inline Answer call(const std::string& command, json args, std::string body = {}) {
  shell::Request request;
  request.command = command;
  request.args = std::move(args);
  request.body = std::move(body);
  auto promise = std::make_shared<std::promise<shell::Result>>();
  auto future = promise->get_future();
  shell::Respond respond = [promise](shell::Result r) { promise->set_value(std::move(r)); };
  Answer a;
  a.handled = email::dispatch_command(request, respond);
  if (!a.handled) return a;
  // Far longer than any send in these tests; only a hang reaches it.
  if (future.wait_for(std::chrono::minutes(3)) != std::future_status::ready) throw std::runtime_error("no answer");
  a.result = future.get();
  return a;
}

// Whether the keyring holds a password for `user` (has_smtp_password, which must answer).
inline bool has_password(const std::string& user) {
  auto a = call("has_smtp_password", {{"username", user}});
  EXPECT_TRUE(a.result.ok) << a.result.error;
  return a.result.value == true;
}

// save_smtp_password for `user`.
inline Answer save_password(const std::string& user, const std::string& password) {
  return call("save_smtp_password", {{"username", user}, {"password", password}});
}

}  // namespace lark::test
