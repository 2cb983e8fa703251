#pragma once
// Everything the shell is started with: identity, windows, content-security policy, permissions,
// icon and the embedded interface. Built once before the event loop and never changed.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "larkspan/shell/assets.hpp"

namespace lark::shell {

struct SemanticVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;    // empty: none
  std::string build;  // empty: none
};
// Parses "MAJOR.MINOR.PATCH[-pre][+build]"; throws std::invalid_argument when it is not one.
SemanticVersion parse_semver(const std::string& text);

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;  // reverse-domain; names the per-user folders
  std::string description;
  std::string package_name;
};

struct Size {
  int width = 0, height = 0;
};

struct WindowSettings {
  std::string label;
  std::string page;  // asset path of the first page
  bool create = true;
  std::string title;
  Size inner_size;
  std::optional<Size> min_inner_size;
  std::optional<Size> max_inner_size;
  bool center = false;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true, visible = true, focus = true, fullscreen = false, maximized = false;
  bool always_on_top = false;
};

struct CommandGrant {
  bool local = true;            // pages served from the embedded assets
  std::string window = "main";  // window-label pattern ("*" matches any run of characters)
};

struct UrlScope {
  std::vector<std::string> allow;  // patterns such as "https://*"
  std::vector<std::string> deny;
};

struct PermissionTable {
  std::map<std::string, std::vector<CommandGrant>> allowed;
  std::map<std::string, std::vector<CommandGrant>> denied;
  UrlScope opener_scope;      // the opener's global scope, key `url`
  UrlScope fs_scope;          // the file plugin's global scope (paths)
  bool app_manifest = false;  // whether the app defines permissions of its own
};

struct Icon {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // row by row from the top left
};

struct ApplicationContext {
  Identity identity;
  PackageInfo package;
  std::vector<WindowSettings> windows;
  std::string content_security_policy;
  bool freeze_prototype = false;
  bool dangerous_disable_asset_csp_modification = false;
  AssetTable assets;
  Icon default_icon;
  PermissionTable permissions;
};

// Glob match with "*" for any run of characters (used for window labels and URL scopes).
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace lark::shell
