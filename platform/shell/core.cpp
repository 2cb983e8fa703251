/*
 * Owns the plugins and the services handed to them, and drives their lifecycle. setup passes the
 * services to each plugin. exit calls each plugin's on_exit once and then stops the task runtime,
 * and the destructor calls exit, so an earlier explicit exit is not repeated.
 */
#include "larkspan/shell/core.hpp"

#include "larkspan/runtime/runtime.hpp"

namespace lark::shell {

Core::Core(ApplicationContext context, std::vector<PluginPtr> plugins, CommandHandler handler, NativeUi* ui,
           std::filesystem::path app_config_dir)
    : context_(std::move(context)),
      plugins_(std::move(plugins)),
      services_{context_.identity.identifier, std::move(app_config_dir), ui, &file_scope_},
      router_(context_.permissions, plugins_, std::move(handler)) {}

Core::~Core() { exit(); }

void Core::setup() {
  for (auto& plugin : plugins_) plugin->setup(services_);
}

void Core::exit() {
  if (exited_) return;
  exited_ = true;
  for (auto& plugin : plugins_) plugin->on_exit();
  runtime::shutdown();
}

// The given IPC script comes first, then each plugin's non-empty script in plugin order, each on
// its own line.
std::string Core::page_scripts(const std::string& ipc_script) const {
  std::string out = ipc_script;
  for (const auto& plugin : plugins_) {
    const std::string script = plugin->page_script();
    if (!script.empty()) out += "\n" + script;
  }
  return out;
}

// A plugin whose name is already in the list replaces that entry in its place, so the order is
// kept; otherwise it is appended.
void add_plugin(std::vector<PluginPtr>& plugins, PluginPtr plugin) {
  for (auto& existing : plugins) {
    if (existing->name() == plugin->name()) {
      existing = std::move(plugin);
      return;
    }
  }
  plugins.push_back(std::move(plugin));
}

}  // namespace lark::shell
