#pragma once
// The page's IPC object, `window.__LARKSPAN_IPC__.invoke(cmd, args, options)`, injected before
// any page script runs. JSON calls go over the web view's message channel; raw bytes go as a
// POST body to the app's own scheme at RAW_CALL_PREFIX + the URL-encoded command.

#include <string>

namespace lark::shell {

inline constexpr const char* RAW_CALL_PREFIX = "/__ipc__/";

std::string ipc_script();

}  // namespace lark::shell
