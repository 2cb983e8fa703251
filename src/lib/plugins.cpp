/*
 * Builds a fresh plugin list on each call: the opener limited to the configured scope, the SQL
 * layer with this app's migrations keyed by its database URL, then dialogs and files.
 */
#include "plugins.hpp"

#include "larkspan/config/app_config.hpp"
#include "larkspan/dialog/dialog_plugin.hpp"
#include "larkspan/fs/fs_plugin.hpp"
#include "larkspan/opener/opener_plugin.hpp"
#include "migrations.hpp"

namespace lark::app {

std::vector<shell::PluginPtr> registered_plugins() {
  std::vector<shell::PluginPtr> plugins;
  plugins.push_back(std::make_unique<opener::OpenerPlugin>(config::permission_table().opener_scope));
  plugins.push_back(std::make_unique<sql::SqlPlugin>(sql::MigrationMap{{DATABASE_URL, schema_migrations()}}));
  plugins.push_back(std::make_unique<dialog::DialogPlugin>());
  plugins.push_back(std::make_unique<fs::FsPlugin>());
  return plugins;
}

}  // namespace lark::app
