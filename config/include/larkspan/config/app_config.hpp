#pragma once
// The application configuration Larkspan is built with. Nothing here changes while it runs.

#include <string_view>

#include "larkspan/shell/context.hpp"

namespace lark::config {

inline constexpr std::string_view PRODUCT_NAME = "Larkspan";
inline constexpr std::string_view VERSION = "0.1.0";
inline constexpr std::string_view IDENTIFIER = "com.larkspan.app";
inline constexpr std::string_view DESCRIPTION = "Invoicing for freelance live event professionals";
inline constexpr std::string_view PACKAGE_NAME = "larkspan";

// The shell's IPC scheme and its HTTP form; the hosted account service's origins.
inline constexpr std::string_view IPC_HTTP_ORIGIN = "http://ipc.localhost";
inline constexpr std::string_view HOSTED_SERVICE_ORIGIN = "https://*.supabase.co";

// The one policy line, five directives.
extern const std::string_view CONTENT_SECURITY_POLICY;

// Every value of the configuration, with the asset table moved in. Reads no file and no
// environment; throws only when a constant fails to parse.
shell::ApplicationContext build_app_context(shell::AssetTable assets);

shell::PermissionTable permission_table();

// The 16 × 16 RGBA default window icon.
shell::Icon default_icon();

}  // namespace lark::config
