#pragma once
#include <vector>

#include "larkspan/shell/plugin.hpp"

namespace lark::app {

// The plugins the app registers, in order: opener, SQL layer (with the migrations), dialogs, files.
std::vector<shell::PluginPtr> registered_plugins();

}  // namespace lark::app
