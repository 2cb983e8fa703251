#include "larkspan/config/app_config.hpp"

#include <string>

#ifndef LARKSPAN_EXTRA_CONNECT_SRC
#define LARKSPAN_EXTRA_CONNECT_SRC ""
#endif

namespace lark::config {

// A test build may admit one more origin for a stand-in of the hosted service on loopback.
const std::string_view CONTENT_SECURITY_POLICY =
    "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
    "connect-src 'self' ipc: http://ipc.localhost https://*.supabase.co" LARKSPAN_EXTRA_CONNECT_SRC
    "; ipc-src ipc: http://ipc.localhost";

namespace {

// The union of the shell core's default set, the dialogs' default set plus confirm, the file
// plugin's default set plus allow-write-file, the opener's default set and the SQL layer's
// default set plus allow-execute and allow-batch (the data store's writes of several statements,
// all or nothing).
constexpr std::string_view ALLOWED_COMMANDS[] = {
    // application
    "plugin:app|bundle_type", "plugin:app|identifier", "plugin:app|name", "plugin:app|register_listener",
    "plugin:app|remove_listener", "plugin:app|supports_multiple_windows", "plugin:app|version",
    "plugin:app|shell_version",
    // events
    "plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten",
    // images
    "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|new", "plugin:image|rgba", "plugin:image|size",
    // menus
    "plugin:menu|append", "plugin:menu|create_default", "plugin:menu|get", "plugin:menu|insert",
    "plugin:menu|is_checked", "plugin:menu|is_enabled", "plugin:menu|items", "plugin:menu|new", "plugin:menu|popup",
    "plugin:menu|prepend", "plugin:menu|remove", "plugin:menu|remove_at", "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu", "plugin:menu|set_as_help_menu_for_nsapp", "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:menu|set_checked", "plugin:menu|set_enabled",
    "plugin:menu|set_icon", "plugin:menu|set_text", "plugin:menu|text",
    // paths
    "plugin:path|basename", "plugin:path|dirname", "plugin:path|extname", "plugin:path|is_absolute",
    "plugin:path|join", "plugin:path|normalize", "plugin:path|resolve", "plugin:path|resolve_directory",
    // resources
    "plugin:resources|close",
    // tray
    "plugin:tray|get_by_id", "plugin:tray|new", "plugin:tray|remove_by_id", "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template", "plugin:tray|set_icon_with_as_template", "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click", "plugin:tray|set_temp_dir_path", "plugin:tray|set_title",
    "plugin:tray|set_tooltip", "plugin:tray|set_visible",
    // webviews
    "plugin:webview|get_all_webviews", "plugin:webview|internal_toggle_devtools", "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    // windows
    "plugin:window|activity_name", "plugin:window|available_monitors", "plugin:window|current_monitor",
    "plugin:window|cursor_position", "plugin:window|get_all_windows", "plugin:window|inner_position",
    "plugin:window|inner_size", "plugin:window|internal_toggle_maximize", "plugin:window|is_always_on_top",
    "plugin:window|is_closable", "plugin:window|is_decorated", "plugin:window|is_enabled", "plugin:window|is_focused",
    "plugin:window|is_fullscreen", "plugin:window|is_maximizable", "plugin:window|is_maximized",
    "plugin:window|is_minimizable", "plugin:window|is_minimized", "plugin:window|is_resizable",
    "plugin:window|is_visible", "plugin:window|monitor_from_point", "plugin:window|outer_position",
    "plugin:window|outer_size", "plugin:window|primary_monitor", "plugin:window|scale_factor",
    "plugin:window|scene_identifier", "plugin:window|theme", "plugin:window|title",
    // dialogs
    "plugin:dialog|message", "plugin:dialog|open", "plugin:dialog|save", "plugin:dialog|confirm",
    // files: default set (the two scope names answer no command)
    "plugin:fs|exists", "plugin:fs|mkdir", "plugin:fs|read_dir", "plugin:fs|read_file", "plugin:fs|read_text_file",
    "plugin:fs|read_text_file_lines", "plugin:fs|read_text_file_lines_next", "plugin:fs|scope-app-index",
    "plugin:fs|scope-app-recursive",
    // files: allow-write-file
    "plugin:fs|open", "plugin:fs|write", "plugin:fs|write_file",
    // opener
    "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir",
    // SQL layer: default set, allow-execute, allow-batch
    "plugin:sql|close", "plugin:sql|load", "plugin:sql|select", "plugin:sql|execute", "plugin:sql|batch",
};

}  // namespace

shell::PermissionTable permission_table() {
  shell::PermissionTable table;
  const shell::CommandGrant grant{true, "main"};
  for (std::string_view id : ALLOWED_COMMANDS) table.allowed[std::string(id)].push_back(grant);
  // The opener's default set and the opener's URL scope both grant open_url.
  table.allowed["plugin:opener|open_url"].push_back(grant);
  table.opener_scope.allow = {"mailto:*", "tel:*", "http://*", "https://*"};
  table.app_manifest = false;
  return table;
}

shell::Icon default_icon() {
  // A 16 × 16 amber square with a dark "L", drawn in code so no file is read at start.
  shell::Icon icon{16, 16, std::vector<std::uint8_t>(16 * 16 * 4)};
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const bool letter = (x >= 5 && x <= 6 && y >= 3 && y <= 12) || (y >= 11 && y <= 12 && x >= 5 && x <= 11);
      std::uint8_t* p = &icon.rgba[(static_cast<size_t>(y) * 16 + static_cast<size_t>(x)) * 4];
      p[0] = letter ? 0x14 : 0xf5;
      p[1] = letter ? 0x16 : 0xa6;
      p[2] = letter ? 0x1b : 0x23;
      p[3] = 0xff;
    }
  }
  return icon;
}

shell::ApplicationContext build_app_context(shell::AssetTable assets) {
  shell::ApplicationContext ctx;
  ctx.identity = {std::string(PRODUCT_NAME), std::string(VERSION), std::string(IDENTIFIER), std::string(DESCRIPTION),
                  std::string(PACKAGE_NAME)};
  ctx.package = {std::string(PRODUCT_NAME), shell::parse_semver(std::string(VERSION)), "Larkspan",
                 std::string(DESCRIPTION), std::string(PACKAGE_NAME)};

  shell::WindowSettings main;
  main.label = "main";
  main.page = "index.html";
  main.title = std::string(PRODUCT_NAME);
  main.inner_size = {1280, 820};
  main.min_inner_size = shell::Size{980, 640};
  ctx.windows.push_back(main);

  ctx.content_security_policy = std::string(CONTENT_SECURITY_POLICY);
  ctx.assets = std::move(assets);
  ctx.default_icon = default_icon();
  ctx.permissions = permission_table();
  return ctx;
}

}  // namespace lark::config
