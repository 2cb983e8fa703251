/*
 * Opens addresses for the page through the native UI, but only those the URL scope admits. The
 * page script turns new-window link clicks into open_url commands, and handle checks every
 * requested address with admits before passing it on, whatever its protocol.
 */
#include "larkspan/opener/opener_plugin.hpp"

#include "larkspan/shell/args.hpp"

namespace lark::opener {

OpenerPlugin::OpenerPlugin(shell::UrlScope scope) : scope_(std::move(scope)) {}

bool OpenerPlugin::admits(const std::string& url) const {
  for (const auto& p : scope_.deny) {
    if (shell::glob_match(p, url)) return false;
  }
  for (const auto& p : scope_.allow) {
    if (shell::glob_match(p, url)) return true;
  }
  return false;
}

// composedPath finds the anchor even when a child of the link, or an element inside a shadow root,
// received the click. Only plain left clicks are considered: meta and alt clicks are ignored.
std::string OpenerPlugin::page_script() const {
  // New-window links with a web, mail or telephone address leave the app for the system's handler.
  return R"JS((function () {
  var protocols = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', function (e) {
    if (e.button !== 0 || e.metaKey || e.altKey || e.defaultPrevented) return;
    var path = e.composedPath ? e.composedPath() : [];
    var a = null;
    for (var i = 0; i < path.length; i++) {
      var el = path[i];
      if (el && el.tagName && el.tagName.toUpperCase() === 'A') { a = el; break; }
    }
    if (!a || !a.href) return;
    if (!(a.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    var url;
    try { url = new URL(a.href); } catch (err) { return; }
    if (protocols.indexOf(url.protocol) < 0) return;
    e.preventDefault();
    window.__LARKSPAN_IPC__.invoke('plugin:opener|open_url', { url: url.href }).catch(function () {});
  });
})();
)JS";
}

bool OpenerPlugin::handle(std::string_view command, shell::Request& request, shell::Respond& respond) {
  if (command != "open_url") return false;
  const auto it = request.args.find("url");
  if (it == request.args.end() || !it->is_string()) {
    respond(shell::Result::failure(shell::missing_key_text("url", command)));
    return true;
  }
  const std::string url = it->get<std::string>();
  if (!admits(url)) {
    respond(shell::Result::failure("Not allowed to open url " + url));
    return true;
  }
  // open_url reports failure as text; an empty string means the address was handed off.
  const std::string error = ui_ ? ui_->open_url(url) : "no desktop handler available";
  respond(error.empty() ? shell::Result::success(nullptr) : shell::Result::failure(error));
  return true;
}

}  // namespace lark::opener
