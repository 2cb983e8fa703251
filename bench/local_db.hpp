#pragma once
// The app's SQL layer on a folder of the benchmark's choosing, reached through the app's own
// router and permission table, with calls answered synchronously. For benchmark programs only.

#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "larkspan/config/app_config.hpp"
#include "larkspan/runtime/runtime.hpp"
#include "larkspan/shell/router.hpp"
#include "larkspan/sql/sql_plugin.hpp"
#include "migrations.hpp"

namespace lark::bench {

class LocalDb {
 public:
  // The database file is `dir`/larkspan.db; it is created (and migrated) by the first "load".
  explicit LocalDb(const std::filesystem::path& dir) : permissions_(config::permission_table()) {
    plugins_.push_back(
        std::make_unique<sql::SqlPlugin>(sql::MigrationMap{{app::DATABASE_URL, app::schema_migrations()}}));
    services_.app_config_dir = dir;
    plugins_[0]->setup(services_);
    router_ = std::make_unique<shell::Router>(permissions_, plugins_, nullptr);
  }
  ~LocalDb() {
    for (auto& p : plugins_) p->on_exit();
    runtime::shutdown();
  }
  LocalDb(const LocalDb&) = delete;
  LocalDb& operator=(const LocalDb&) = delete;

  shell::Result call(const std::string& command, shell::json args) {
    std::promise<shell::Result> promise;
    auto future = promise.get_future();
    shell::Request request;
    request.command = command;
    request.args = std::move(args);
    router_->dispatch(std::move(request), [&promise](shell::Result r) { promise.set_value(std::move(r)); });
    return future.get();
  }

  // "plugin:sql|<what>" on the app's database with positional values.
  shell::Result sql(const std::string& what, const std::string& query, shell::json values = shell::json::array()) {
    return call("plugin:sql|" + what, {{"db", app::DATABASE_URL}, {"query", query}, {"values", std::move(values)}});
  }

 private:
  shell::PermissionTable permissions_;
  std::vector<shell::PluginPtr> plugins_;
  shell::Services services_;
  std::unique_ptr<shell::Router> router_;
};

}  // namespace lark::bench
