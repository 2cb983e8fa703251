// Placeholder until the SQL access layer lands: knows its commands, answers none of them.
#include "larkspan/sql/sql_plugin.hpp"

namespace lark::sql {

struct SqlPlugin::Impl {
  MigrationMap migrations;
};

SqlPlugin::SqlPlugin(MigrationMap migrations) : impl_(std::make_unique<Impl>()) {
  impl_->migrations = std::move(migrations);
}
SqlPlugin::~SqlPlugin() = default;
void SqlPlugin::setup(shell::Services&) {}
bool SqlPlugin::handle(std::string_view, shell::Request&, shell::Respond& respond) {
  respond(shell::Result::failure("the SQL access layer is not built yet"));
  return true;
}
void SqlPlugin::on_exit() {}

}  // namespace lark::sql
