#pragma once
// The desktop app: one GTK window per configured window, each holding a WebKit web view that
// shows the embedded interface from the app's own URI scheme.

#include <set>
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
  // Calls of `command` hold the window open until they are answered: closing the window, or
  // SIGTERM, SIGHUP or SIGINT, waits for them, and for the page to say it has recorded their
  // outcome (an e-mail send, and the invoice then marked as sent).
  Builder& hold_window_for(std::string command);
  // Test builds only: let WebKitWebDriver drive the window instead of opening it at start.
  Builder& allow_automation(bool allow);

  // Runs until the last window closes; every plugin then sees the exit. Throws RunError.
  void run(ApplicationContext context);

 private:
  std::vector<PluginPtr> plugins_;
  CommandHandler handler_;
  std::set<std::string> held_commands_;
  bool automation_ = false;
};

}  // namespace lark::shell
