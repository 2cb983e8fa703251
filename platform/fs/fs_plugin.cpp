#include "larkspan/fs/fs_plugin.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "larkspan/runtime/runtime.hpp"
#include "larkspan/shell/assets.hpp"

namespace lark::fs {

namespace {

// Writes to a temporary file beside the target, then renames it over the target, so a failed
// write never leaves a half-written file where the user's old one was.
std::string write_whole(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::path tmp = path;
  tmp += ".partial";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return "failed to open file at path: " + path.string() + " with error: " + std::strerror(errno);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      std::error_code ec;
      std::filesystem::remove(tmp, ec);
      return "failed to write file at path: " + path.string();
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    return "failed to write file at path: " + path.string() + " with error: " + ec.message();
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
  if (!path.is_absolute() || !scope_ || !scope_->admits(path)) {
    respond(shell::Result::failure("forbidden path: " + path.string() +
                                   " (only a path chosen in the save dialog can be written)"));
    return true;
  }
  auto bytes = std::make_shared<std::string>(std::move(request.body));
  runtime::spawn([path, bytes, respond]() {
    const std::string error = write_whole(path, *bytes);
    respond(error.empty() ? shell::Result::success(nullptr) : shell::Result::failure(error));
  });
  return true;
}

}  // namespace lark::fs
