#pragma once
// The desktop app: one GTK window per configured window, each holding a WebKit web view that
// shows the embedded interface from the app's own URI scheme.

#include <functional>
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

// Benchmark builds only: follows the window's start-up step by step (bench/app.sh prints where its
// time goes). Every call comes on the main loop, as the step happens.
struct StartupObserver {
  // A step of the host: "window shown", "page load committed", "page loaded", "asset PATH asked",
  // "asset PATH served", "call COMMAND asked", "call COMMAND answered".
  std::function<void(const std::string& step)> step;
  // The body of an async script function run in the page once it has loaded (empty: none); the
  // JSON text of what it answers, or of its failure, goes to `page_answer`.
  std::string page_script;
  std::function<void(const std::string& answer)> page_answer;
};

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
  // Benchmark builds only: tells `observer` of the start-up's steps.
  Builder& observe_startup(StartupObserver observer);

  // Runs until the last window closes; every plugin then sees the exit. Throws RunError.
  void run(ApplicationContext context);

 private:
  std::vector<PluginPtr> plugins_;
  CommandHandler handler_;
  std::set<std::string> held_commands_;
  bool automation_ = false;
  StartupObserver observer_;
};

}  // namespace lark::shell
