#pragma once
// What a shell plugin is: a name, an optional page script, commands, and set-up/exit hooks.

#include <memory>
#include <string>
#include <string_view>

#include "larkspan/shell/ipc.hpp"
#include "larkspan/shell/services.hpp"

namespace lark::shell {

class Plugin {
 public:
  virtual ~Plugin() = default;

  // The name in command identifiers: "plugin:<name>|<command>".
  virtual std::string_view name() const = 0;

  // Called once when the app starts, in registration order, before the window opens.
  // Throwing here ends start-up.
  virtual void setup(Services& services) { (void)services; }

  // JavaScript injected into every page before the page's own scripts run. Empty for none.
  virtual std::string page_script() const { return {}; }

  // `command` is the part after "|". Returns false when the plugin has no such command;
  // otherwise it answers through `respond`, now or later, exactly once.
  virtual bool handle(std::string_view command, Request& request, Respond& respond) = 0;

  // The app is exiting (the window closed).
  virtual void on_exit() {}
};

using PluginPtr = std::unique_ptr<Plugin>;

}  // namespace lark::shell
