#pragma once
// The running app without its window: the context, the plugins in registration order, the
// services they share, and the router. The desktop window and the test host each own one.

#include <memory>
#include <string>
#include <vector>

#include "larkspan/shell/context.hpp"
#include "larkspan/shell/plugin.hpp"
#include "larkspan/shell/router.hpp"

namespace lark::shell {

class Core {
 public:
  Core(ApplicationContext context, std::vector<PluginPtr> plugins, CommandHandler handler, NativeUi* ui,
       std::filesystem::path app_config_dir);
  ~Core();

  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // Every plugin's setup, in registration order. Throws when one fails.
  void setup();
  // Every plugin sees the exit once, in registration order; then the task runtime stops.
  void exit();

  void dispatch(Request request, Respond respond) { router_.dispatch(std::move(request), std::move(respond)); }

  // The shell's own script (the page's IPC object) followed by every plugin's page script.
  std::string page_scripts(const std::string& ipc_script) const;

  const ApplicationContext& context() const { return context_; }
  Services& services() { return services_; }

 private:
  ApplicationContext context_;
  std::vector<PluginPtr> plugins_;
  FileScope file_scope_;
  Services services_;
  Router router_;
  bool exited_ = false;
};

// Adds a plugin, replacing an earlier one of the same name (keeps the earlier position).
void add_plugin(std::vector<PluginPtr>& plugins, PluginPtr plugin);

}  // namespace lark::shell
