#pragma once
// One running copy per data folder. The copy that runs holds an exclusive lock on `larkspan.lock`
// in the folder for its whole life, and listens on `larkspan.sock` beside it; a later start finds
// the lock held, asks the running copy to bring its window to the front, and ends. The lock is the
// truth: a socket left by a copy that died is replaced by the next holder of the lock.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lark::shell::instance {

inline constexpr const char* LOCK_FILE = "larkspan.lock";
inline constexpr const char* SOCKET_FILE = "larkspan.sock";
// The one request understood, and the answer once the window has been brought to the front; a
// copy whose window is closing (finishing an e-mail first) answers CLOSING_ANSWER instead.
inline constexpr std::string_view PRESENT_REQUEST = "present\n";
inline constexpr std::string_view PRESENT_ANSWER = "presented\n";
inline constexpr std::string_view CLOSING_ANSWER = "closing\n";

// An exclusive, non-blocking lock on the folder's lock file, kept until destroyed. The file is
// opened close-on-exec so that the web engine's child processes never hold it.
class FolderLock {
 public:
  enum class State { Held, Busy, Unavailable };

  // Creates the folder (0700) when it is missing.
  static FolderLock take(const std::filesystem::path& dir);

  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

  State state() const { return state_; }
  // Why the lock is unavailable (the system's text).
  const std::string& error() const { return error_; }
  int fd() const { return fd_; }

 private:
  FolderLock(State state, int fd, std::string error) : state_(state), fd_(fd), error_(std::move(error)) {}
  State state_;
  int fd_;
  std::string error_;
};

// The running copy's end: a listening unix-domain socket in the folder, made under a private name
// and renamed into place, so that a connect never meets a socket that does not listen yet. Opened
// only by the holder of the folder's lock.
class PresentListener {
 public:
  // Throws std::system_error.
  static PresentListener open(const std::filesystem::path& dir);

  PresentListener(PresentListener&& other) noexcept;
  PresentListener& operator=(PresentListener&&) = delete;
  PresentListener(const PresentListener&) = delete;
  PresentListener& operator=(const PresentListener&) = delete;
  // Removes the socket when it is still the one this listener made, then closes it.
  ~PresentListener();

  int fd() const { return fd_; }

  // Takes one waiting connection, non-blocking and close-on-exec, when its peer runs as this
  // user; -1 when none is waiting. A peer of another user is closed at once.
  int accept_peer() const;

 private:
  PresentListener(int dir_fd, int fd, unsigned long long inode) : dir_fd_(dir_fd), fd_(fd), inode_(inode) {}
  int dir_fd_;
  int fd_;
  unsigned long long inode_;
};

// Reads a request as it arrives, in any pieces: more bytes than the request's are never read.
class RequestReader {
 public:
  enum class Verdict { More, Present, Refuse };
  Verdict feed(std::string_view bytes);

 private:
  size_t matched_ = 0;
  bool refused_ = false;
};

// Reads the running copy's answer as it arrives, a byte at a time: either answer exactly, refused
// from the first byte that departs from both.
class AnswerReader {
 public:
  enum class Verdict { More, Presented, Closing, Refuse };
  Verdict feed(char c);

 private:
  std::string line_;
  bool refused_ = false;
};

// What a start found: run, or end because the running copy has been asked to show itself.
struct Claim {
  enum class Kind {
    Primary,     // this process holds the folder (`listener` set unless it could not be made)
    HandedOver,  // the running copy was asked to show its window and answered
    Unheld,      // the folder could not be locked for another reason: run without the lock
    NoAnswer,    // another copy holds the folder but did not answer in time
    Closing,     // another copy holds the folder and is closing, and had not ended in time
  };
  Kind kind;
  std::optional<FolderLock> lock;
  std::optional<PresentListener> listener;
  std::string error;  // why Unheld / NoAnswer, or why Primary has no listener
};

// Takes the folder, or hands over to the copy that holds it, waiting at most `wait` for that copy
// to listen and answer (it may have taken the lock an instant ago). A copy that answers that it is
// closing is not asked again: the start waits, within the same `wait`, for it to let the folder go.
Claim claim_folder(const std::filesystem::path& dir, std::chrono::milliseconds wait);

// Takes the folder when nobody holds it, without asking or waiting: Primary or Unheld, or nothing
// while another copy still holds it.
std::optional<Claim> claim_if_free(const std::filesystem::path& dir);

}  // namespace lark::shell::instance
