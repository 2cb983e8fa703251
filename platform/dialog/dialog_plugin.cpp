/*
 * Answers the page's dialog commands: "message" shows a native box, "confirm" asks yes or no, and
 * "save" runs the save dialog. setup must run before handle, because it copies the native UI and
 * the file scope from the shared services. When the UI is null, each command answers with a fixed
 * fallback instead of showing anything. A path chosen in the save dialog is admitted to the file
 * scope, which is what lets a later file write to that path be accepted.
 */
#include "larkspan/dialog/dialog_plugin.hpp"

#include <memory>

#include "larkspan/shell/args.hpp"

namespace lark::dialog {

namespace {

// Returns nothing when `obj` is not an object, lacks the key or holds a non-string there; for
// example, {"title": 3} gives no title.
std::optional<std::string> optional_text(const shell::json& obj, const char* key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

void DialogPlugin::setup(shell::Services& services) {
  ui_ = services.ui;
  scope_ = services.file_scope;
}

// alert returns before the box closes and discards any rejection, while the page's confirm now
// returns a promise instead of a boolean.
std::string DialogPlugin::page_script() const {
  // confirm answers a promise: every caller awaits it before acting.
  return R"JS((function () {
  var ipc = window.__LARKSPAN_IPC__;
  window.alert = function (message) {
    ipc.invoke('plugin:dialog|message', { message: String(message) }).catch(function () {});
  };
  window.confirm = function (message) {
    return ipc.invoke('plugin:dialog|confirm', { message: String(message) });
  };
})();
)JS";
}

// Returns false only for unknown commands. For the others, respond is called either directly or
// later from a UI callback that holds it.
bool DialogPlugin::handle(std::string_view command, shell::Request& request, shell::Respond& respond) {
  const auto& args = request.args;
  if (command == "message") {
    auto text = optional_text(args, "message");
    if (!text) {
      respond(shell::Result::failure(shell::missing_key_text("message", command)));
      return true;
    }
    if (ui_) ui_->message(*text, optional_text(args, "title"));
    respond(shell::Result::success(nullptr));
    return true;
  }
  if (command == "confirm") {
    auto text = optional_text(args, "message");
    if (!text) {
      respond(shell::Result::failure(shell::missing_key_text("message", command)));
      return true;
    }
    // Without a native UI the answer is "no", so a page that awaits confirm never goes ahead as if
    // the user had confirmed.
    if (!ui_) {
      respond(shell::Result::success(false));
      return true;
    }
    // The UI callback can run after handle returns, so respond is moved into shared ownership that
    // the lambda copies; the caller's respond is empty after this line.
    auto shared = std::make_shared<shell::Respond>(std::move(respond));
    ui_->confirm(*text, optional_text(args, "title"), [shared](bool yes) { (*shared)(shell::Result::success(yes)); });
    return true;
  }
  if (command == "save") {
    shell::SaveDialogOptions options;
    // A missing "options" becomes an empty object; a non-object value still gives defaults,
    // because optional_text and the is_object checks reject it.
    const shell::json opts = args.contains("options") ? args["options"] : shell::json::object();
    options.title = optional_text(opts, "title");
    options.default_path = optional_text(opts, "defaultPath");
    if (opts.is_object() && opts.contains("filters") && opts["filters"].is_array()) {
      for (const auto& f : opts["filters"]) {
        shell::FileFilter filter;
        if (auto n = optional_text(f, "name")) filter.name = *n;
        if (f.is_object() && f.contains("extensions") && f["extensions"].is_array()) {
          for (const auto& e : f["extensions"]) {
            if (e.is_string()) filter.extensions.push_back(e.get<std::string>());
          }
        }
        // A filter with no name or no string extensions is still added, with those fields left
        // empty.
        options.filters.push_back(filter);
      }
    }
    if (!ui_) {
      respond(shell::Result::success(nullptr));
      return true;
    }
    auto shared = std::make_shared<shell::Respond>(std::move(respond));
    shell::FileScope* scope = scope_;
    ui_->save_file(options, [shared, scope](std::optional<std::filesystem::path> chosen) {
      // A cancelled dialog answers null and admits no path.
      if (!chosen) return (*shared)(shell::Result::success(nullptr));
      // The user picked this path just now: the page may write it.
      if (scope) scope->admit(*chosen);
      (*shared)(shell::Result::success(chosen->string()));
    });
    return true;
  }
  return false;
}

}  // namespace lark::dialog
