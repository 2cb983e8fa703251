/*
 * Keeps the set of files that the page may write. admit records a path the user picked, and target
 * accepts a later path only if it resolves to a recorded file. Both resolve paths through
 * real_file, so another spelling of the same folder still matches. The mutex guards the set,
 * because admit runs in a dialog callback while target runs when a write command arrives.
 */
#include <sys/stat.h>

#include "larkspan/shell/services.hpp"

namespace lark::shell {

namespace {

// The file `p` names once its folder is resolved, or nothing (with the reason) when it names
// no plain file in an existing folder.
std::optional<std::filesystem::path> real_file(const std::filesystem::path& p, std::string& why) {
  if (p.native().find('\0') != std::string::npos) {
    why = "the path holds a NUL character";
    return std::nullopt;
  }
  if (!p.is_absolute()) {
    why = "the path is not absolute";
    return std::nullopt;
  }
  const auto name = p.filename();
  if (name.empty() || name == "." || name == "..") {
    why = "the path does not end in a file name";
    return std::nullopt;
  }
  std::error_code ec;
  // Only the folder is made canonical, so the file itself need not exist yet; for example,
  // "/home/u/../u/out.pdf" becomes "/home/u/out.pdf".
  const auto folder = std::filesystem::canonical(p.parent_path(), ec);
  if (ec) {
    why = "its folder cannot be resolved: " + ec.message();
    return std::nullopt;
  }
  auto file = folder / name;
  struct stat st {};
  // A file that does not exist yet passes; an existing symbolic link is refused, so writing cannot
  // follow it somewhere else.
  if (::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    why = "the file is a symbolic link";
    return std::nullopt;
  }
  return file;
}

}  // namespace

void FileScope::admit(const std::filesystem::path& p) {
  std::string ignored;
  // A path that real_file rejects is dropped without a reason.
  if (auto file = real_file(p, ignored)) {
    std::lock_guard lock(mutex_);
    admitted_.insert(std::move(*file));
  }
}

std::optional<std::filesystem::path> FileScope::target(const std::filesystem::path& p, std::string& why) const {
  auto file = real_file(p, why);
  if (!file) return std::nullopt;
  std::lock_guard lock(mutex_);
  if (admitted_.count(*file) == 0) {
    why = "only a path chosen in the save dialog can be written";
    return std::nullopt;
  }
  return file;
}

}  // namespace lark::shell
