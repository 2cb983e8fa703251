#pragma once
// The web engine's set-up: the context (data folders, sandbox, cache model) and the view's
// settings. The window uses it, and so does the start-up benchmark's bare window, so the
// benchmark's floor runs on exactly the engine the app runs on.

#include <webkit2/webkit2.h>

#include <string>

namespace lark::shell::gtk {

// A web context whose storage lives in the user's data and cache folders under `identifier`.
WebKitWebContext* new_web_context(const std::string& identifier);

// The view's settings: no hardware acceleration (it costs a forms app ~90 MB), no window
// opening by script, no gestures, no developer tools.
WebKitSettings* new_web_settings();

}  // namespace lark::shell::gtk
