#pragma once
// The one path every call from the page takes: the permission check, then a plugin or the
// host's own command handler. The desktop window and the test host both use it.

#include <memory>
#include <string>
#include <vector>

#include "larkspan/shell/context.hpp"
#include "larkspan/shell/ipc.hpp"
#include "larkspan/shell/plugin.hpp"

namespace lark::shell {

class Router {
 public:
  Router(const PermissionTable& permissions, std::vector<PluginPtr>& plugins, CommandHandler handler);

  // Answers every call exactly once through `respond`.
  void dispatch(Request request, Respond respond);

  // The text a refused call is rejected with.
  static std::string not_allowed_text(const std::string& command);

 private:
  bool granted(const Request& request) const;

  const PermissionTable& permissions_;
  std::vector<PluginPtr>& plugins_;
  CommandHandler handler_;
};

// The policy an HTML asset is served with: the configured directives, with "'self'" (when
// missing) and the script hashes added to script-src.
std::string page_policy(const std::string& configured, const AssetTable& table, const std::string& page_key);

}  // namespace lark::shell
