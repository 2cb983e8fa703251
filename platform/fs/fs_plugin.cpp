#include "larkspan/fs/fs_plugin.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "larkspan/runtime/runtime.hpp"
#include "larkspan/shell/assets.hpp"

namespace lark::fs {

namespace {

// Creates a new temporary file beside `target`: never an existing file, never through a link.
int open_temporary(const std::filesystem::path& target, std::filesystem::path& tmp) {
  std::random_device rd;
  for (int attempt = 0; attempt < 16; ++attempt) {
    tmp = target;
    tmp += ".partial-" + std::to_string(rd());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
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

// Writes to a temporary file beside the target, then renames it over the target, so a failed
// write never leaves a half-written file where the user's old one was. `shown` is the path as
// the page sent it, for the error texts.
std::string write_whole(const std::filesystem::path& target, const std::string& shown, const std::string& bytes) {
  std::filesystem::path tmp;
  const int fd = open_temporary(target, tmp);
  if (fd < 0) return "failed to open file at path: " + shown + " with error: " + std::strerror(errno);
  int failure = write_all(fd, bytes) ? 0 : errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  std::error_code ec;
  if (failure != 0) {
    std::filesystem::remove(tmp, ec);
    return "failed to write file at path: " + shown + " with error: " + std::strerror(failure);
  }
  std::filesystem::rename(tmp, target, ec);
  if (ec) {
    std::error_code ignore;
    std::filesystem::remove(tmp, ignore);
    return "failed to write file at path: " + shown + " with error: " + ec.message();
  }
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
