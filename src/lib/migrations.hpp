#pragma once
// The database this app keeps, and the migrations that build its schema.

#include <vector>

#include "larkspan/sql/sql_plugin.hpp"

namespace lark::app {

inline constexpr const char* DATABASE_URL = "sqlite:larkspan.db";

// The ten migrations, in version order. Their texts never change once released: files in use
// record a checksum of each.
const std::vector<sql::Migration>& schema_migrations();

}  // namespace lark::app
