#pragma once
// What the shell offers its plugins: the per-user folders, the native user-interface pieces
// (dialogs, URL launcher) and the file-write scope. The desktop app backs them with GTK; the
// test host backs them with scripted answers.

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lark::shell {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot: "pdf"
};

struct SaveDialogOptions {
  std::optional<std::string> title;
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;
};

// Native user interface. Every callback is invoked exactly once; implementations may call
// back on any thread.
class NativeUi {
 public:
  virtual ~NativeUi() = default;
  virtual void message(const std::string& text, const std::optional<std::string>& title) = 0;
  virtual void confirm(const std::string& text, const std::optional<std::string>& title,
                       std::function<void(bool)> done) = 0;
  virtual void save_file(const SaveDialogOptions& options,
                         std::function<void(std::optional<std::filesystem::path>)> done) = 0;
  // Hands an address to the desktop's default handler. Returns an error text, or empty.
  virtual std::string open_url(const std::string& url) = 0;
};

// Paths the page may write to: only those the user picked in a save dialog during this run.
// A path is compared by the real file it reaches: its folder with every link and ".." resolved,
// and its last part, which must not itself be a link.
class FileScope {
 public:
  void admit(const std::filesystem::path& p);

  // The real file a write to `p` reaches, when the user picked that file; otherwise gives
  // nothing and says why in `why`.
  std::optional<std::filesystem::path> target(const std::filesystem::path& p, std::string& why) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::filesystem::path> admitted_;
};

struct Services {
  std::string identifier;                // the application identifier
  std::filesystem::path app_config_dir;  // per-user configuration folder for this app
  NativeUi* ui = nullptr;                // owned by the shell
  FileScope* file_scope = nullptr;       // owned by the shell
};

}  // namespace lark::shell
