/*
 * Routes each call from the page. Commands that begin with "plugin:" need a grant in the
 * permission table and go to the plugin named between that prefix and "|". Other commands go to
 * the host's handler; they pass with a grant, or, for local callers, when the app has no manifest.
 * Every path calls respond, and a thrown exception becomes a failure. page_policy rebuilds a
 * content-security-policy string with the script hashes added.
 */
#include "larkspan/shell/router.hpp"

#include <algorithm>
#include <sstream>

namespace lark::shell {

Router::Router(const PermissionTable& permissions, std::vector<PluginPtr>& plugins, CommandHandler handler)
    : permissions_(permissions), plugins_(plugins), handler_(std::move(handler)) {}

std::string Router::not_allowed_text(const std::string& command) {
  return command + " not allowed. Command not found in the permissions granted to this window";
}

// A matching deny beats any allow. A grant matches when its local flag equals the caller's and its
// window glob matches the caller's window. A command absent from both maps is refused.
bool Router::granted(const Request& request) const {
  auto applies = [&](const std::vector<CommandGrant>& grants) {
    for (const auto& g : grants) {
      if (g.local == request.caller.local && glob_match(g.window, request.caller.window)) return true;
    }
    return false;
  };
  if (auto d = permissions_.denied.find(request.command); d != permissions_.denied.end() && applies(d->second)) {
    return false;
  }
  auto a = permissions_.allowed.find(request.command);
  return a != permissions_.allowed.end() && applies(a->second);
}

void Router::dispatch(Request request, Respond respond) {
  const std::string command = request.command;
  try {
    if (command.rfind("plugin:", 0) == 0) {
      if (!granted(request)) return respond(Result::failure(not_allowed_text(command)));
      const auto bar = command.find('|');
      if (bar != std::string::npos) {
        // 7 is the length of "plugin:". For example, "plugin:dialog|save" gives plugin "dialog"
        // and command "save". A call with no "|", or naming no such plugin, falls through to the
        // not-found failure.
        const std::string_view plugin_name = std::string_view(command).substr(7, bar - 7);
        const std::string_view sub = std::string_view(command).substr(bar + 1);
        for (auto& plugin : plugins_) {
          if (plugin->name() == plugin_name) {
            // Only the first plugin with that name is tried. When it returns false, it has not
            // answered, so the not-found failure below answers instead.
            if (plugin->handle(sub, request, respond)) return;
            break;
          }
        }
      }
      return respond(Result::failure("Command " + command + " not found"));
    }
    // The app defines no permissions of its own, so its commands pass for the app's own pages.
    const bool allowed = granted(request) || (request.caller.local && !permissions_.app_manifest);
    if (!allowed) return respond(Result::failure(not_allowed_text(command)));
    // A handler that returns true has taken on the answer.
    if (handler_ && handler_(request, respond)) return;
    respond(Result::failure("Command " + command + " not found"));
  } catch (const std::exception& e) {
    // A throw from the permission check, a plugin or the handler still ends in a respond call
    // here.
    respond(Result::failure(e.what()));
  }
}

std::string page_policy(const std::string& configured, const AssetTable& table, const std::string& page_key) {
  // Directive order is kept; script-src is created at the end when missing.
  std::vector<std::pair<std::string, std::vector<std::string>>> directives;
  std::istringstream in(configured);
  std::string part;
  // The text is split on ';' and then on whitespace, and empty parts are dropped. For example,
  // "default-src 'self';; img-src *" keeps two directives.
  while (std::getline(in, part, ';')) {
    std::istringstream words(part);
    std::string name, source;
    if (!(words >> name)) continue;
    std::vector<std::string> sources;
    while (words >> source) sources.push_back(source);
    directives.emplace_back(name, sources);
  }
  // Global hashes come before the page's own. With no hashes at all, the policy passes through
  // with only its spacing changed.
  std::vector<std::string> hashes = table.global_script_hashes;
  if (auto it = table.page_script_hashes.find(page_key); it != table.page_script_hashes.end()) {
    hashes.insert(hashes.end(), it->second.begin(), it->second.end());
  }
  if (!hashes.empty()) {
    auto it = std::find_if(directives.begin(), directives.end(), [](auto& d) { return d.first == "script-src"; });
    if (it == directives.end()) {
      directives.emplace_back("script-src", std::vector<std::string>{});
      it = std::prev(directives.end());
    }
    // For example, "default-src 'none'" with hashes becomes "default-src 'none'; script-src 'self'
    // <hashes>". An existing script-src keeps its sources, with the hashes appended.
    if (std::find(it->second.begin(), it->second.end(), "'self'") == it->second.end()) it->second.push_back("'self'");
    for (const auto& h : hashes) it->second.push_back(h);
  }
  // The directives are joined back as "name src src; name ...", so the configured text's spacing
  // is normalised.
  std::string out;
  for (const auto& [name, sources] : directives) {
    if (!out.empty()) out += "; ";
    out += name;
    for (const auto& s : sources) out += " " + s;
  }
  return out;
}

}  // namespace lark::shell
