/*
 * Lets only one copy of the app run per folder. A start takes an exclusive flock on a lock file in
 * the folder, and the copy that holds it listens on a Unix socket there, so a later start can ask
 * it to come forward instead of starting again. claim_folder repeats a loop: claim_if_free tries
 * the lock and, on success, opens the listener; otherwise ask_to_present connects, checks the
 * peer's user, sends PRESENT_REQUEST and reads one answer line through AnswerReader. Between tries
 * it waits on inotify for the socket to appear. It also looks again every 50 ms, because letting
 * go of a lock makes no event.
 */
#include "larkspan/shell/instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace lark::shell::instance {

namespace {

using Clock = std::chrono::steady_clock;

// The label comes first, then strerror's text for the number; the number is passed in because
// errno may change before the text is built.
std::string os_error(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// mkdir -p, new folders private to the user.
int make_folders(const std::filesystem::path& dir) {
  // The path is built one part at a time, and a part that already exists (EEXIST) is passed over.
  // The mode 0700 applies only to folders made here, and the umask can narrow it further.
  std::filesystem::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  // EEXIST also covers a file that is not a folder, so the whole path is checked once at the end
  // and ENOTDIR is returned for a non-folder.
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// The address of `name` in the folder: its path when it fits, else through the folder's open
// descriptor (a deep home can make the path longer than an address holds).
bool address_of(const std::filesystem::path& dir, int dir_fd, const char* name, sockaddr_un& addr) {
  addr = {};
  addr.sun_family = AF_UNIX;
  std::string path = (dir / name).string();
  // sun_path holds only about a hundred bytes. The /proc/self/fd form names the folder by its open
  // descriptor, so only the short file name adds length. Both tests use >= to leave room for the
  // terminating NUL copied below.
  if (path.size() >= sizeof addr.sun_path) path = "/proc/self/fd/" + std::to_string(dir_fd) + "/" + name;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Asks the kernel who is at the socket's other end; only a peer running as this process's
// effective user passes. A failed call or a short answer counts as another user.
bool peer_is_this_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred && cred.uid == ::geteuid();
}

// Owns one descriptor and closes it when destroyed or reset. release gives it up without closing,
// so the open functions can hand the descriptor to the object they return.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Milliseconds left for poll's timeout, clamped to zero once the deadline has passed. With zero,
// poll returns at once; a negative timeout would make it wait without limit.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

// How one attempt to reach the running copy ended. Presented and Closing are its two answers.
// NotListening means the lock should be tried again. Failed ends the claim with an error.
enum class Asked { Presented, Closing, NotListening, Failed };

// Connects to the running copy, sends the request and waits for its answer until `deadline`.
Asked ask_to_present(const std::filesystem::path& dir, int dir_fd, Clock::time_point deadline, std::string& error) {
  sockaddr_un addr{};
  if (!address_of(dir, dir_fd, SOCKET_FILE, addr)) {
    error = "the folder's path is too long for its socket";
    return Asked::Failed;
  }
  Fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (sock.get() < 0) {
    error = os_error("socket", errno);
    return Asked::Failed;
  }
  if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    // Not there yet, or left by a copy that has died: the caller looks at the lock again.
    if (errno == ENOENT || errno == ECONNREFUSED) return Asked::NotListening;
    error = os_error("connect", errno);
    return Asked::Failed;
  }
  // The check comes before sending, so the request goes only to a peer running as this user.
  if (!peer_is_this_user(sock.get())) {
    error = "the socket in the folder belongs to another user";
    return Asked::Failed;
  }
  // MSG_NOSIGNAL makes a peer that has closed give EPIPE here, instead of a SIGPIPE that would end
  // the process. A short send also counts as a failure.
  if (::send(sock.get(), PRESENT_REQUEST.data(), PRESENT_REQUEST.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(PRESENT_REQUEST.size())) {
    error = os_error("send", errno);
    return Asked::Failed;
  }
  // A byte at a time, so that nothing after the answer's line is taken.
  AnswerReader reader;
  for (;;) {
    pollfd p{sock.get(), POLLIN, 0};
    // Each wait uses only what is left of the whole deadline, so the deadline bounds the total
    // wait rather than the wait for each byte.
    const int ready = ::poll(&p, 1, remaining_ms(deadline));
    // A signal that interrupts poll leads to a retry; a timeout (zero) or any other error ends the
    // attempt.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      error = "it did not answer in time";
      return Asked::Failed;
    }
    char c = 0;
    const ssize_t n = ::recv(sock.get(), &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // It closed without answering: it may be ending; the lock will tell.
      return Asked::NotListening;
    }
    // More keeps reading. Any byte that cannot continue either expected answer ends the attempt as
    // Refuse.
    switch (reader.feed(c)) {
      case AnswerReader::Verdict::More: break;
      case AnswerReader::Verdict::Presented: return Asked::Presented;
      case AnswerReader::Verdict::Closing: return Asked::Closing;
      case AnswerReader::Verdict::Refuse: error = "it answered something else"; return Asked::Failed;
    }
  }
}

}  // namespace

// ---- FolderLock ----

FolderLock FolderLock::take(const std::filesystem::path& dir) {
  if (const int err = make_folders(dir))
    return {State::Unavailable, -1, os_error("cannot create " + dir.string(), err)};
  const std::filesystem::path file = dir / LOCK_FILE;
  // O_NOFOLLOW makes the open fail when a symbolic link stands in the lock file's place. A newly
  // created lock file gets mode 0600.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return {State::Unavailable, -1, os_error("cannot open " + file.string(), errno)};
  // The lock is non-blocking: when another open file holds it, EWOULDBLOCK comes back at once and
  // is reported as Busy with no error text. An interrupt leads to a retry, and every failure
  // closes the descriptor. On success the descriptor stays open, and the lock lasts as long as it
  // does.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err == EINTR) continue;
    ::close(fd);
    if (err == EWOULDBLOCK) return {State::Busy, -1, {}};
    return {State::Unavailable, -1, os_error("cannot lock " + file.string(), err)};
  }
  return {State::Held, fd, {}};
}

// A move leaves the source's descriptor at -1, so only one object ever closes it and lets go of
// the lock.
FolderLock::FolderLock(FolderLock&& other) noexcept
    : state_(other.state_), fd_(std::exchange(other.fd_, -1)), error_(std::move(other.error_)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    // Closing the old descriptor first releases any lock this object held.
    if (fd_ >= 0) ::close(fd_);
    state_ = other.state_;
    fd_ = std::exchange(other.fd_, -1);
    error_ = std::move(other.error_);
  }
  return *this;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

// ---- PresentListener ----

PresentListener PresentListener::open(const std::filesystem::path& dir) {
  // An O_PATH handle on the folder. It serves the *at calls and the /proc fallback address, and it
  // is kept so the destructor can find the socket again.
  Fd dir_fd(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.get() < 0) throw std::system_error(errno, std::generic_category(), "open " + dir.string());
  // The socket is bound under a private name containing this process's id. A half-made socket is
  // therefore never seen under SOCKET_FILE; renameat later moves it into place in one step,
  // replacing whatever socket is there.
  const std::string temp = "." + std::string(SOCKET_FILE) + "." + std::to_string(::getpid());
  sockaddr_un addr{};
  if (!address_of(dir, dir_fd.get(), temp.c_str(), addr))
    throw std::system_error(ENAMETOOLONG, std::generic_category(), "socket address");
  Fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (sock.get() < 0) throw std::system_error(errno, std::generic_category(), "socket");
  ::unlinkat(dir_fd.get(), temp.c_str(), 0);  // left by a copy of this pid that died
  if (::bind(sock.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
    throw std::system_error(errno, std::generic_category(), "bind");
  struct stat st {};
  // The mode is set, the inode recorded and listening started before the rename, so a client that
  // sees the name can connect at once. errno is saved first because the cleanup unlinkat may
  // change it.
  if (::fchmodat(dir_fd.get(), temp.c_str(), 0600, 0) != 0 || ::fstatat(dir_fd.get(), temp.c_str(), &st, 0) != 0 ||
      ::listen(sock.get(), 16) != 0 || ::renameat(dir_fd.get(), temp.c_str(), dir_fd.get(), SOCKET_FILE) != 0) {
    const int err = errno;
    ::unlinkat(dir_fd.get(), temp.c_str(), 0);
    throw std::system_error(err, std::generic_category(), "listen on " + (dir / SOCKET_FILE).string());
  }
  // The recorded inode lets the destructor tell its own socket from one that a later copy has
  // since renamed into place.
  return {dir_fd.release(), sock.release(), static_cast<unsigned long long>(st.st_ino)};
}

PresentListener::PresentListener(PresentListener&& other) noexcept
    : dir_fd_(std::exchange(other.dir_fd_, -1)), fd_(std::exchange(other.fd_, -1)), inode_(other.inode_) {}

PresentListener::~PresentListener() {
  // SOCKET_FILE is removed only when it is still a socket with the recorded inode, so a socket put
  // there by a newer holder is left alone.
  if (dir_fd_ >= 0) {
    struct stat st {};
    if (::fstatat(dir_fd_, SOCKET_FILE, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(st.st_mode) &&
        static_cast<unsigned long long>(st.st_ino) == inode_)
      ::unlinkat(dir_fd_, SOCKET_FILE, 0);
    ::close(dir_fd_);
  }
  if (fd_ >= 0) ::close(fd_);
}

int PresentListener::accept_peer() const {
  for (;;) {
    // Waiting connections are taken until one comes from this user; connections from any other
    // user are closed and skipped. Because the listening socket is non-blocking, -1 comes back
    // once none is waiting, as it does on other errors. Accepted sockets are non-blocking as well.
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return -1;
    }
    if (peer_is_this_user(fd)) return fd;
    ::close(fd);
  }
}

// ---- RequestReader ----

RequestReader::Verdict RequestReader::feed(std::string_view bytes) {
  // Once refused, every later feed refuses too, so a peer that sent a wrong byte cannot recover by
  // sending more.
  if (refused_) return Verdict::Refuse;
  for (const char c : bytes) {
    // A byte past the full request refuses, just like a byte that differs. For example, the
    // request followed by one extra byte in the same read gives Refuse, not Present.
    if (matched_ == PRESENT_REQUEST.size() || c != PRESENT_REQUEST[matched_]) {
      refused_ = true;
      return Verdict::Refuse;
    }
    ++matched_;
  }
  return matched_ == PRESENT_REQUEST.size() ? Verdict::Present : Verdict::More;
}

// ---- AnswerReader ----

AnswerReader::Verdict AnswerReader::feed(char c) {
  if (refused_) return Verdict::Refuse;
  // The line so far is compared whole against both answers, and a prefix of either keeps reading.
  // Since bytes arrive one at a time, the first byte that neither answer has at that place
  // refuses.
  line_.push_back(c);
  if (line_ == PRESENT_ANSWER) return Verdict::Presented;
  if (line_ == CLOSING_ANSWER) return Verdict::Closing;
  if (PRESENT_ANSWER.starts_with(line_) || CLOSING_ANSWER.starts_with(line_)) return Verdict::More;
  refused_ = true;
  return Verdict::Refuse;
}

// ---- claim_folder ----

std::optional<Claim> claim_if_free(const std::filesystem::path& dir) {
  FolderLock lock = FolderLock::take(dir);
  // Busy gives nothing, so the caller goes on to ask the holder. Unavailable gives an Unheld claim
  // that carries the lock's error text.
  if (lock.state() == FolderLock::State::Busy) return std::nullopt;
  if (lock.state() == FolderLock::State::Unavailable) {
    return Claim{Claim::Kind::Unheld, std::nullopt, std::nullopt, lock.error()};
  }
  // The lock is held, so this copy counts as Primary even when the listener fails to open.
  Claim claim{Claim::Kind::Primary, std::move(lock), std::nullopt, {}};
  try {
    claim.listener.emplace(PresentListener::open(dir));
  } catch (const std::system_error& e) {
    claim.error = e.what();  // runs; a later start cannot reach it and says so
  }
  return std::optional<Claim>(std::move(claim));
}

// wait bounds the whole claim, including every ask and every retry.
Claim claim_folder(const std::filesystem::path& dir, std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  // Wakes the wait below when the running copy puts its socket in place.
  Fd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  Fd dir_fd;
  bool closing = false;  // the holder said it is closing: only its lock is looked at from then on
  for (;;) {
    // The lock is tried first on every turn, so if the holder exits during the wait, this start
    // takes its place.
    if (auto claim = claim_if_free(dir)) return std::move(*claim);
    // The folder's descriptor and the watch are set up once, after the first failed try, when take
    // has already made the folder. If inotify_init1 failed, the watch stays at -1.
    if (dir_fd.get() < 0) {
      dir_fd.reset(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (watch.get() >= 0) ::inotify_add_watch(watch.get(), dir.c_str(), IN_CREATE | IN_MOVED_TO);
    }
    if (!closing) {
      std::string error;
      switch (ask_to_present(dir, dir_fd.get(), deadline, error)) {
        case Asked::Presented: return {Claim::Kind::HandedOver, std::nullopt, std::nullopt, {}};
        case Asked::Failed: return {Claim::Kind::NoAnswer, std::nullopt, std::nullopt, error};
        case Asked::Closing: closing = true; break;
        case Asked::NotListening: break;
      }
    }
    const int left = remaining_ms(deadline);
    // The deadline passed and the lock never came free. The error then depends on whether the
    // holder said it is closing.
    if (left == 0) {
      if (closing) return {Claim::Kind::Closing, std::nullopt, std::nullopt, "it is closing"};
      return {Claim::Kind::NoAnswer, std::nullopt, std::nullopt, "it is not listening"};
    }
    // The socket appearing wakes this at once; the lock being let go makes no event, so look
    // again at least every 50 ms.
    pollfd p{watch.get(), POLLIN, 0};
    // With no watch, poll gets zero descriptors and acts only as a sleep of up to 50 ms.
    if (::poll(&p, watch.get() >= 0 ? 1 : 0, std::min(left, 50)) > 0) {
      // The events only serve to wake the loop. The watch is non-blocking and is drained until
      // read gives nothing, so old events do not wake the next poll again.
      char events[4096];
      while (::read(watch.get(), events, sizeof events) > 0) {
      }
    }
  }
}

}  // namespace lark::shell::instance
