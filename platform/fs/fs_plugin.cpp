#include "larkspan/fs/fs_plugin.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string_view>

#include "larkspan/runtime/runtime.hpp"
#include "larkspan/shell/assets.hpp"

namespace lark::fs {

namespace {

// A file being written is hidden and named apart from its destination (".<name>.larkspan-partial-
// <random>"), so a folder listing or a "*.pdf" filter never offers it as the export.
constexpr std::string_view PARTIAL_MARK = ".larkspan-partial-";

std::filesystem::path partial_name(const std::filesystem::path& target) {
  std::random_device rd;
  char tail[17];
  std::snprintf(tail, sizeof tail, "%08x%08x", rd(), rd());
  return target.parent_path() / ("." + target.filename().string() + std::string(PARTIAL_MARK) + tail);
}

bool is_partial_name(const std::string& name) {
  const auto mark = name.rfind(PARTIAL_MARK);
  if (name.empty() || name[0] != '.' || mark == std::string::npos || mark == 0) return false;
  const std::string_view tail = std::string_view(name).substr(mark + PARTIAL_MARK.size());
  return tail.size() == 16 && tail.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// A write holds an exclusive lock on its partial file until it is renamed into place, so a file
// that nobody holds is what an export that never finished (the app killed, the machine off) left.
void remove_unfinished_partials(const std::filesystem::path& folder) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto& path = it->path();
    if (!is_partial_name(path.filename().string())) continue;
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) continue;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino) {
      ::unlink(path.c_str());
    }
    ::close(fd);
  }
}

// Opens the file that becomes `target`, locked for the whole write. Where the file system allows it
// the file has no name until its bytes are in (an export cut short then leaves nothing); `tmp` is
// empty until it has one.
int open_partial(const std::filesystem::path& target, std::filesystem::path& tmp) {
  tmp.clear();
  int fd = ::open(target.parent_path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd >= 0) {
    if (::flock(fd, LOCK_EX) == 0) return fd;
    ::close(fd);
  }
  for (int attempt = 0; attempt < 16; ++attempt) {
    tmp = partial_name(target);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::flock(fd, LOCK_EX);
      return fd;
    }
    if (errno != EEXIST) break;
  }
  tmp.clear();
  return -1;
}

// Gives the unnamed file `fd` its partial name beside `target`. False, with errno, when it cannot.
bool name_partial(int fd, const std::filesystem::path& target, std::filesystem::path& tmp) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 16; ++attempt) {
    tmp = partial_name(target);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, tmp.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != EEXIST) break;
  }
  tmp.clear();
  return false;
}

bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Writes to a partial file beside the target, then renames it over the target, so a failed write
// never leaves a half-written file where the user's old one was; a file that was there lends the
// new one its permission bits (a private 0600 file stays private). `shown` is the path as the page
// sent it, for the error texts.
std::string write_whole(const std::filesystem::path& target, const std::string& shown, const std::string& bytes) {
  remove_unfinished_partials(target.parent_path());
  std::filesystem::path tmp;
  const int fd = open_partial(target, tmp);
  if (fd < 0) return "failed to open file at path: " + shown + " with error: " + std::strerror(errno);
  int failure = write_all(fd, bytes) ? 0 : errno;
  struct stat old {};
  if (failure == 0 && ::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
      ::fchmod(fd, old.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID)) != 0) {
    failure = errno;
  }
  // The bytes on the disk before the old file goes: a late write error keeps the old file.
  if (failure == 0 && ::fsync(fd) != 0) failure = errno;
  if (failure == 0 && tmp.empty() && !name_partial(fd, target, tmp)) failure = errno;
  std::error_code ec;
  if (failure == 0 && ::rename(tmp.c_str(), target.c_str()) != 0) failure = errno;
  if (failure != 0 && !tmp.empty()) std::filesystem::remove(tmp, ec);
  // Closed last: the lock keeps the partial file from being taken for an unfinished one.
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure != 0) return "failed to write file at path: " + shown + " with error: " + std::strerror(failure);
  return {};
}

}  // namespace

bool FsPlugin::handle(std::string_view command, shell::Request& request, shell::Respond& respond) {
  if (command != "write_file") return false;
  auto header = request.headers.find("path");
  if (header == request.headers.end() || header->second.empty()) {
    respond(shell::Result::failure("missing file path in the request header `path`"));
    return true;
  }
  const std::filesystem::path path = shell::percent_decode(header->second);
  std::string why = "no save dialog has answered";
  const auto target = scope_ ? scope_->target(path, why) : std::nullopt;
  if (!target) {
    respond(shell::Result::failure("forbidden path: " + path.string() + " (" + why + ")"));
    return true;
  }
  auto bytes = std::make_shared<std::string>(std::move(request.body));
  runtime::spawn([target = *target, shown = path.string(), bytes, respond]() {
    const std::string error = write_whole(target, shown, *bytes);
    respond(error.empty() ? shell::Result::success(nullptr) : shell::Result::failure(error));
  });
  return true;
}

}  // namespace lark::fs
