#pragma once
// The SQL access layer as a shell plugin: "load", "select", "execute", "close" on SQLite files
// kept in the app's per-user configuration folder, with numbered migrations per database URL.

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

class SqlPlugin : public shell::Plugin {
 public:
  explicit SqlPlugin(MigrationMap migrations);
  ~SqlPlugin() override;

  std::string_view name() const override { return "sql"; }
  void setup(shell::Services& services) override;
  bool handle(std::string_view command, shell::Request& request, shell::Respond& respond) override;
  void on_exit() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lark::sql
