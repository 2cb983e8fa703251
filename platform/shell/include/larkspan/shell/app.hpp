#pragma once
// The desktop app: one GTK window per configured window, each holding a WebKit web view that
// shows the embedded interface from the app's own URI scheme.

#include <stdexcept>
#include <string>
#include <vector>

#include "larkspan/shell/context.hpp"
#include "larkspan/shell/ipc.hpp"
#include "larkspan/shell/plugin.hpp"

namespace lark::shell {

// Building or running the app failed (no display, a plugin's setup, the web view).
struct RunError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The scheme the interface is served from, and the page's origin.
inline constexpr const char* APP_SCHEME = "larkspan";
inline constexpr const char* APP_ORIGIN = "larkspan://localhost";

class Builder {
 public:
  Builder() = default;
  // Registers a plugin; one with the same name replaces the earlier one.
  Builder& plugin(PluginPtr plugin);
  Builder& invoke_handler(CommandHandler handler);
  // Test builds only: let WebKitWebDriver drive the window instead of opening it at start.
  Builder& allow_automation(bool allow);

  // Runs until the last window closes; every plugin then sees the exit. Throws RunError.
  void run(ApplicationContext context);

 private:
  std::vector<PluginPtr> plugins_;
  CommandHandler handler_;
  bool automation_ = false;
};

}  // namespace lark::shell
