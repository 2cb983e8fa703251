#pragma once
// The SQL access layer as a shell plugin: "load", "select", "execute", "close" on SQLite files
// kept in the app's per-user configuration folder, with numbered migrations per database URL;
// and "batch" {db, statements: [{query, values}...]}, which runs several writes in one
// transaction on one connection, all or nothing, and answers [rows changed, last row id] for
// each. Within a batch a value {"last_insert_id_of": K} is the row id that statement K inserted.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "larkspan/shell/plugin.hpp"

namespace lark::sql {

struct Migration {
  std::int64_t version;
  std::string description;
  std::string sql;
};

// Database URL ("sqlite:larkspan.db") → its migrations, in version order.
using MigrationMap = std::map<std::string, std::vector<Migration>>;

// Limits of the connection pool kept for each loaded database.
struct PoolOptions {
  std::size_t max_connections = 10;
  std::chrono::milliseconds acquire_timeout{30'000};  // a call waits this long for a free connection
  std::chrono::milliseconds idle_timeout{600'000};    // an unused connection is closed after this
  std::chrono::milliseconds max_lifetime{1'800'000};  // any connection is replaced after this
};

// The name of the table in each database file that records the applied migrations.
inline constexpr const char* MIGRATION_HISTORY_TABLE = "_lark_migrations";

class SqlPlugin : public shell::Plugin {
 public:
  explicit SqlPlugin(MigrationMap migrations);
  SqlPlugin(MigrationMap migrations, PoolOptions options);
  ~SqlPlugin() override;

  std::string_view name() const override { return "sql"; }
  void setup(shell::Services& services) override;
  // Gives the page `window.__LARKSPAN_DATA_FOLDER__`, the folder that holds the database files.
  std::string page_script() const override;
  bool handle(std::string_view command, shell::Request& request, shell::Respond& respond) override;
  void on_exit() override;

  // How many connections the pool of `db` holds open right now (in use or idle); 0 when the
  // URL is not loaded.
  std::size_t open_connections(const std::string& db) const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace lark::sql
