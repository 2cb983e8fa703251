#include "migrations.hpp"

namespace lark::app {

const std::vector<sql::Migration>& schema_migrations() {
  static const std::vector<sql::Migration> list;
  return list;
}

}  // namespace lark::app
