// The SQL layer's parameters: numbering bare "?" in the statement text, then preparing, binding
// and running it on a private in-memory database, alone and as a batch of writes (with a
// reference to an earlier statement's row id). Input: the SQL text, then optionally a NUL and
// the values as JSON (any other text there is bound as one text value).
// Checks: nothing crashes; a text without "?" is left as it is; numbering is idempotent; a batch
// leaves no transaction open, and one that fails leaves the database byte for byte as it was.
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "connection.hpp"
#include "larkspan/shell/wire.hpp"

namespace {

// Statements stop after this much work, so a recursive query cannot hang the run.
int stop_runaway(void* steps) { return ++*static_cast<int*>(steps) > 200; }

const std::filesystem::path& folder() {
  // A folder of its own: statements may write database files only here.
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "lark-fuzz-sql-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return std::filesystem::path(pattern);
  }();
  return dir;
}

// The main database's whole image.
std::string image(sqlite3* db) {
  sqlite3_int64 size = 0;
  unsigned char* bytes = sqlite3_serialize(db, "main", &size, 0);
  std::string out(reinterpret_cast<const char*>(bytes), bytes ? static_cast<std::size_t>(size) : 0);
  sqlite3_free(bytes);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const auto split = in.find('\0');
  const std::string sql(in.substr(0, split));
  lark::sql::json values = lark::sql::json::array();
  if (split != std::string_view::npos) {
    const auto rest = in.substr(split + 1);
    try {
      values = lark::shell::read_json(rest);
    } catch (const std::exception&) {
      values = lark::sql::json::array({std::string(rest)});
    }
    if (!values.is_array()) values = lark::sql::json::array({values});
  }

  const std::string numbered = lark::sql::number_bare_parameters(sql);
  if (sql.find('?') == std::string::npos && numbered != sql) std::abort();
  if (lark::sql::number_bare_parameters(numbered) != numbered) std::abort();

  lark::sql::Connection connection(":memory:", true, folder());
  sqlite3* db = connection.handle();
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 1 << 20);
  sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, 1 << 16);
  int steps = 0;
  sqlite3_progress_handler(db, 1000, &stop_runaway, &steps);
  // The second select takes the cached statement. Failures are answers, as in the layer.
  for (int round = 0; round < 3; ++round) {
    steps = 0;
    try {
      if (round < 2) connection.select(sql, values);
      else connection.execute(sql, values);
    } catch (const std::exception&) {
    }
    connection.end_open_transaction();
  }

  lark::sql::json referring = values;
  referring.push_back({{"last_insert_id_of", size % 3}});  // 0 and 1 are earlier statements, 2 is not
  const std::string before = image(db);
  bool failed = false;
  steps = 0;
  try {
    connection.batch({{sql, values}, {sql, referring}});
  } catch (const std::exception&) {
    failed = true;
  }
  if (!sqlite3_get_autocommit(db)) std::abort();
  if (failed && image(db) != before) std::abort();
  return 0;
}
