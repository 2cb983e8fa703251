#pragma once
// Brings a database file up to date with a list of migrations, recording each applied one.

#include <string>
#include <vector>

#include "connection.hpp"
#include "larkspan/sql/sql_plugin.hpp"

namespace lark::sql {

// SHA-384 of `text` (48 bytes).
std::string sha384(const std::string& text);

// Applies the migrations of `list` that the history lacks, in version order, each in its own
// transaction. Throws Error with the text the page is given; what applied before stays.
void run_migrations(Connection& connection, const std::vector<Migration>& list);

}  // namespace lark::sql
