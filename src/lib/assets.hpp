#pragma once
// The interface's files, generated at build time from the built interface folder.

#include "larkspan/shell/assets.hpp"

namespace lark::app {

shell::AssetTable embedded_assets();

}  // namespace lark::app
