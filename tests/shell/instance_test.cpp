// One running copy per data folder: the folder's lock, the socket beside it, and the handover of a
// later start, on real files, real locks and real sockets in a temporary folder.
#include "larkspan/shell/instance.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace lark::shell::instance;
using namespace std::chrono_literals;

namespace {

// Each test gets a fresh root under /tmp; `dir_` lies two levels below it and does not exist yet,
// so whatever claims it must create it.
class Instance : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/larkspan-instance-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    dir_ = root_ / "config" / "com.larkspan.app";
  }
  // Removes the root with whatever a test left in it.
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_, dir_;
};

// Serves the listener as the window's event loop does, until `stop`: answers each "present", as a
// copy whose window is closing does when `closing`.
class Server {
 public:
  // The thread is declared last, so `closing_`, `stop_` and `presented_` are set before it runs;
  // `listener` is held by reference and must outlive the server.
  explicit Server(const PresentListener& listener, bool closing = false)
      : closing_(closing), thread_([this, &listener] { serve(listener); }) {}
  // The loop checks `stop_` every 20 ms, so joining waits about that long unless a peer is being
  // served.
  ~Server() {
    stop_ = true;
    thread_.join();
  }
  int presented() const { return presented_; }

 private:
  // Accepts peers until accept_peer finds none and reads each in pieces of up to 16 bytes, waiting
  // at most 2 s for each, until the reader gives its verdict; only a Present request is counted
  // and answered, and any other peer is closed without a word.
  void serve(const PresentListener& listener) {
    while (!stop_) {
      pollfd p{listener.fd(), POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      for (int fd; (fd = listener.accept_peer()) >= 0;) {
        RequestReader reader;
        auto verdict = RequestReader::Verdict::More;
        while (verdict == RequestReader::Verdict::More) {
          pollfd c{fd, POLLIN, 0};
          if (::poll(&c, 1, 2000) <= 0) break;
          char buf[16];
          const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
          if (n <= 0) break;
          verdict = reader.feed(std::string_view(buf, static_cast<size_t>(n)));
        }
        if (verdict == RequestReader::Verdict::Present) {
          ++presented_;
          // A closing server answers with CLOSING_ANSWER, which the later start reports as
          // Closing.
          const std::string_view answer = closing_ ? CLOSING_ANSWER : PRESENT_ANSWER;
          (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
        ::close(fd);
      }
    }
  }
  const bool closing_;
  std::atomic<bool> stop_{false};
  std::atomic<int> presented_{0};
  std::thread thread_;
};

// Returns -1 when nobody listens at `socket`, as for a socket file left by a copy that died.
int connect_to(const fs::path& socket) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

TEST_F(Instance, LockIsExclusiveUntilReleasedAndNotInherited) {
  {
    FolderLock first = FolderLock::take(dir_);
    ASSERT_EQ(first.state(), FolderLock::State::Held) << first.error();
    // Close-on-exec, so a program started from this process does not keep the folder locked.
    EXPECT_EQ(::fcntl(first.fd(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    EXPECT_EQ(fs::status(dir_).permissions() & fs::perms::all, fs::perms::owner_all);
    // A lock belongs to its open file: a second open, even in this process, finds it held.
    EXPECT_EQ(FolderLock::take(dir_).state(), FolderLock::State::Busy);
    // So does another process.
    const pid_t child = ::fork();
    // The child only reports by exit code; _exit skips the exit handlers and destructors copied
    // from the parent.
    if (child == 0) ::_exit(FolderLock::take(dir_).state() == FolderLock::State::Busy ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(FolderLock::take(dir_).state(), FolderLock::State::Held);
}

TEST_F(Instance, FolderThatCannotBeMadeIsUnavailableWithItsReason) {
  // A regular file where a folder must be: neither a path below it nor the file itself can be made
  // a folder.
  fs::create_directories(root_);
  std::ofstream(root_ / "file") << "not a folder";
  const struct {
    fs::path dir;
    const char* says;
  } cases[] = {
      {root_ / "file" / "com.larkspan.app", "cannot create"},
      {root_ / "file", "cannot create"},
  };
  for (const auto& c : cases) {
    const Claim claim = claim_folder(c.dir, 1s);
    EXPECT_EQ(claim.kind, Claim::Kind::Unheld) << c.dir;
    EXPECT_NE(claim.error.find(c.says), std::string::npos) << claim.error;
  }
}

TEST_F(Instance, LaterStartHandsOverToTheHolder) {
  Claim first = claim_folder(dir_, 5s);
  ASSERT_EQ(first.kind, Claim::Kind::Primary) << first.error;
  ASSERT_TRUE(first.listener);
  // The holder listens on a socket beside the lock, readable and writable by its owner only.
  EXPECT_TRUE(fs::is_socket(dir_ / SOCKET_FILE));
  EXPECT_EQ(fs::status(dir_ / SOCKET_FILE).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  Server server(*first.listener);
  // Each later start is handed over, takes no lock, and is counted once by the holder.
  for (int i = 1; i <= 3; ++i) {
    const Claim later = claim_folder(dir_, 5s);
    EXPECT_EQ(later.kind, Claim::Kind::HandedOver) << later.error;
    EXPECT_FALSE(later.lock);
    EXPECT_EQ(server.presented(), i);
  }
}

TEST_F(Instance, HolderThatDoesNotAnswerOrListenIsReportedNotWaitedForEver) {
  {
    Claim first = claim_folder(dir_, 5s);
    ASSERT_TRUE(first.listener);
    // The listener exists but nobody serves it, so the 200 ms wait runs out.
    const Claim later = claim_folder(dir_, 200ms);  // listening, never served
    EXPECT_EQ(later.kind, Claim::Kind::NoAnswer);
    EXPECT_NE(later.error.find("did not answer in time"), std::string::npos) << later.error;
  }
  // The earlier claim, lock and listener, ended with its scope; this lock is held with no socket
  // at all.
  FolderLock held = FolderLock::take(dir_);  // held, with no socket at all
  ASSERT_EQ(held.state(), FolderLock::State::Held);
  const Claim later = claim_folder(dir_, 200ms);
  EXPECT_EQ(later.kind, Claim::Kind::NoAnswer);
  EXPECT_NE(later.error.find("not listening"), std::string::npos) << later.error;
}

TEST_F(Instance, HolderThatIsClosingIsAskedOnceThenWaitedForWithinTheWait) {
  auto first = std::make_unique<Claim>(claim_folder(dir_, 5s));
  ASSERT_TRUE(first->listener) << first->error;
  {
    Server server(*first->listener, true);
    // Asked once, told the holder is closing, and returns Closing when the 300 ms pass without the
    // holder ending.
    const Claim later = claim_folder(dir_, 300ms);  // it does not end in time
    EXPECT_EQ(later.kind, Claim::Kind::Closing) << later.error;
    EXPECT_FALSE(later.lock);
    EXPECT_EQ(server.presented(), 1);
  }
  Server server(*first->listener, true);
  // With a 20 s wait the start keeps waiting after the Closing answer; `presented` stays 1, so it
  // asks once and then only waits for the lock.
  auto later = std::async(std::launch::async, [this] { return claim_folder(dir_, 20s); });
  ASSERT_EQ(later.wait_for(200ms), std::future_status::timeout);
  // Releasing the lock is the holder's end; the waiting start then becomes the holder with a
  // listener of its own.
  first->lock.reset();  // it has closed: the waiting start takes the folder and runs
  const Claim claim = later.get();
  EXPECT_EQ(claim.kind, Claim::Kind::Primary) << claim.error;
  EXPECT_TRUE(claim.listener);
  EXPECT_EQ(server.presented(), 1);
}

TEST_F(Instance, FolderIsTakenIfFreeWithoutAskingOrWaiting) {
  // The temporary lock ends with the statement; it only makes the folder.
  ASSERT_EQ(FolderLock::take(dir_).state(), FolderLock::State::Held);  // makes the folder
  auto held = std::make_unique<FolderLock>(FolderLock::take(dir_));
  ASSERT_EQ(held->state(), FolderLock::State::Held);
  // A held folder gives no claim at once: nothing is asked and nothing waited for.
  EXPECT_FALSE(claim_if_free(dir_));
  held.reset();
  std::optional<Claim> claim = claim_if_free(dir_);
  ASSERT_TRUE(claim);
  EXPECT_EQ(claim->kind, Claim::Kind::Primary) << claim->error;
  EXPECT_TRUE(claim->listener);
}

TEST_F(Instance, StaleSocketIsReplacedByTheNextHolder) {
  // A copy that died: its socket file stays, nobody listens, the lock is free.
  fs::create_directories(dir_);
  {
    // Bound but never listened on, then closed: the file stays, as a dead copy's would.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", (dir_ / SOCKET_FILE).c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
  EXPECT_EQ(connect_to(dir_ / SOCKET_FILE), -1);
  // The free lock is taken and the stale file replaced by a listening socket.
  Claim claim = claim_folder(dir_, 5s);
  ASSERT_EQ(claim.kind, Claim::Kind::Primary) << claim.error;
  ASSERT_TRUE(claim.listener) << claim.error;
  const int fd = connect_to(dir_ / SOCKET_FILE);
  EXPECT_GE(fd, 0);
  if (fd >= 0) ::close(fd);
}

TEST_F(Instance, WaitingStartTakesTheFolderWhenTheHolderEnds) {
  auto held = std::make_unique<FolderLock>(FolderLock::take(dir_));
  ASSERT_EQ(held->state(), FolderLock::State::Held);
  // With a 20 s wait the start waits on the held lock instead of reporting at once.
  auto later = std::async(std::launch::async, [this] { return claim_folder(dir_, 20s); });
  EXPECT_EQ(later.wait_for(100ms), std::future_status::timeout);
  held.reset();  // the holder ends before it ever listened
  const Claim claim = later.get();
  EXPECT_EQ(claim.kind, Claim::Kind::Primary) << claim.error;
  EXPECT_TRUE(claim.listener);
}

TEST_F(Instance, SocketAppearingWhileWaitingIsUsed) {
  // The race of two starts: the winner has the lock but has not listened yet.
  FolderLock held = FolderLock::take(dir_);
  ASSERT_EQ(held.state(), FolderLock::State::Held);
  // The later start is still waiting when the winner opens its listener; it then connects and is
  // handed over, asking once.
  auto later = std::async(std::launch::async, [this] { return claim_folder(dir_, 20s); });
  EXPECT_EQ(later.wait_for(100ms), std::future_status::timeout);
  PresentListener listener = PresentListener::open(dir_);
  Server server(listener);
  const Claim claim = later.get();
  EXPECT_EQ(claim.kind, Claim::Kind::HandedOver) << claim.error;
  EXPECT_EQ(server.presented(), 1);
}

TEST_F(Instance, ListenerRemovesOnlyItsOwnSocket) {
  fs::create_directories(dir_);
  // The second open takes over the socket path; the first listener's end leaves that newer socket
  // in place.
  auto old_one = std::make_unique<PresentListener>(PresentListener::open(dir_));
  auto new_one = std::make_unique<PresentListener>(PresentListener::open(dir_));
  old_one.reset();
  EXPECT_TRUE(fs::is_socket(dir_ / SOCKET_FILE));
  new_one.reset();
  // The owner's end removes the socket, and nothing else is left in the folder.
  EXPECT_FALSE(fs::exists(dir_ / SOCKET_FILE));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename());
  EXPECT_TRUE(left.empty()) << left.front();
}

TEST_F(Instance, DeepFolderBeyondTheSocketAddressLength) {
  dir_ = root_ / std::string(60, 'a') / std::string(60, 'b') / "com.larkspan.app";
  // The socket's full path is longer than a socket address can hold, yet claiming and handing over
  // still work.
  ASSERT_GT((dir_ / SOCKET_FILE).string().size(), sizeof(sockaddr_un::sun_path));
  Claim first = claim_folder(dir_, 5s);
  ASSERT_EQ(first.kind, Claim::Kind::Primary);
  ASSERT_TRUE(first.listener) << first.error;
  Server server(*first.listener);
  EXPECT_EQ(claim_folder(dir_, 5s).kind, Claim::Kind::HandedOver);
}

// Only the exact bytes "present\n" are accepted, split anywhere: no other case, no carriage
// return, no NUL, nothing after; an empty piece asks for more, and a refusal stays whatever
// follows.
TEST(RequestReader, OnlyTheExactRequestInAnyPiecesIsPresent) {
  using V = RequestReader::Verdict;
  const struct {
    std::vector<std::string> pieces;
    V verdict;
  } cases[] = {
      {{"present\n"}, V::Present},
      {{"pre", "sent", "\n"}, V::Present},
      {{"p", "r", "e", "s", "e", "n", "t", "\n"}, V::Present},
      {{""}, V::More},
      {{"present"}, V::More},
      {{"present\nx"}, V::Refuse},
      {{"present\n", "x"}, V::Refuse},
      {{"PRESENT\n"}, V::Refuse},
      {{"present\r\n"}, V::Refuse},
      {{std::string("pres\0ent\n", 9)}, V::Refuse},
      {{"x", "present\n"}, V::Refuse},  // a refusal stays
      {{"quit\n"}, V::Refuse},
  };
  for (const auto& c : cases) {
    RequestReader reader;
    V last = V::More;
    for (const auto& piece : c.pieces) last = reader.feed(piece);
    EXPECT_EQ(last, c.verdict) << ::testing::PrintToString(c.pieces);
  }
}

TEST(AnswerReader, EitherAnswerExactlyIsReadAndAnythingElseRefusedAtItsFirstByte) {
  using V = AnswerReader::Verdict;
  const struct {
    std::string bytes;
    V verdict;
    // `read` is one past the byte that decided: "presenting\n" is refused at its eighth byte, the
    // `i` where "presented" has `e`, and bytes after a full answer are never taken.
    size_t read;  // bytes taken before the verdict
  } cases[] = {
      {"presented\n", V::Presented, 10}, {"closing\n", V::Closing, 8},   {"presented\nclosing\n", V::Presented, 10},
      {"present", V::More, 7},           {"closing", V::More, 7},        {"closing\r\n", V::Refuse, 8},
      {"PRESENTED\n", V::Refuse, 1},     {"presenting\n", V::Refuse, 8}, {"\n", V::Refuse, 1},
  };
  for (const auto& c : cases) {
    AnswerReader reader;
    V last = V::More;
    size_t read = 0;
    while (read < c.bytes.size() && last == V::More) last = reader.feed(c.bytes[read++]);
    EXPECT_EQ(last, c.verdict) << c.bytes;
    EXPECT_EQ(read, c.read) << c.bytes;
    if (last == V::Refuse) {
      // A refused reader stays refused, even on a byte that would end an answer.
      EXPECT_EQ(reader.feed('\n'), V::Refuse) << c.bytes;
    }
  }
}
