// A select's answer text written straight from the rows (rows_text), against the rows decoded
// into a JSON value and dumped, on rows made from the input: columns with names of any bytes
// (repeats included) and values of every storage class with any payload. Input: a byte of the
// column count and one of the row count, then per column a name (a byte picking a common name,
// or a length and bytes), a storage class byte and its payload (8 bytes for numbers, a length
// byte and bytes for texts and blobs).
// Checks: nothing crashes or leaks; both give the same text, or fail with the same error; the
// written text reads back as JSON.
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "connection.hpp"
#include "larkspan/shell/wire.hpp"
#include "rows_text.hpp"

namespace {

using lark::sql::json;

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
  std::uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
  std::string bytes(std::size_t n) {
    n = std::min(n, static_cast<std::size_t>(end_ - p_));
    std::string out(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return out;
  }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

struct Value {
  int type;
  std::int64_t integer = 0;
  double real = 0;
  std::string bytes;
};

sqlite3* database() {
  static sqlite3* db = [] {
    sqlite3* d = nullptr;
    if (sqlite3_open(":memory:", &d) != SQLITE_OK) std::abort();
    return d;
  }();
  return db;
}

// Each path's answer to the statement, or its failure.
template <class Rows>
std::string answer(sqlite3_stmt* stmt, Rows rows) {
  sqlite3_reset(stmt);
  try {
    return rows(stmt);
  } catch (const lark::sql::Error& e) {
    return lark::shell::answer_json(lark::shell::Result::failure(e.what()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const int columns = in.byte() % 8 + 1;
  const int rows = in.byte() % 4;
  static const char* const COMMON[] = {"id", "a", "", "receipt_data", "caf\xc3\xa9"};
  std::string sql = "WITH r(i) AS (VALUES (1), (2), (3)) SELECT ";
  std::vector<Value> values;
  for (int c = 0; c < columns; ++c) {
    const std::uint8_t pick = in.byte();
    std::string name = pick < 160 ? COMMON[pick % 5] : in.bytes(pick % 16);
    std::string quoted;
    for (char ch : name) {
      if (ch == '\0') continue;  // the statement's text ends at a NUL
      if (ch == '"') quoted += '"';
      quoted += ch;
    }
    sql += (c ? ", ?" : "?") + std::to_string(c + 1) + " AS \"" + quoted + "\"";
    Value v{in.byte() % 5};
    if (v.type == 1 || v.type == 2) {
      const std::string raw = in.bytes(8) + std::string(8, '\0');
      std::memcpy(v.type == 1 ? static_cast<void*>(&v.integer) : static_cast<void*>(&v.real), raw.data(), 8);
    } else if (v.type == 3 || v.type == 4) {
      v.bytes = in.bytes(in.byte());
    }
    values.push_back(std::move(v));
  }
  sql += " FROM r LIMIT " + std::to_string(rows);

  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(database(), sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return 0;
  }
  for (int c = 0; c < columns; ++c) {
    const Value& v = values[static_cast<std::size_t>(c)];
    switch (v.type) {
      case 1: sqlite3_bind_int64(stmt, c + 1, v.integer); break;
      case 2: sqlite3_bind_double(stmt, c + 1, v.real); break;
      case 3: sqlite3_bind_text64(stmt, c + 1, v.bytes.data(), v.bytes.size(), SQLITE_STATIC, SQLITE_UTF8); break;
      case 4: sqlite3_bind_blob64(stmt, c + 1, v.bytes.data(), v.bytes.size(), SQLITE_STATIC); break;
      default: sqlite3_bind_null(stmt, c + 1); break;
    }
  }

  const std::string reference = answer(stmt, [](sqlite3_stmt* s) {
    json list = json::array();
    while (sqlite3_step(s) == SQLITE_ROW) list.push_back(lark::sql::decode_row(s));
    return lark::shell::answer_json(lark::shell::Result::success(std::move(list)));
  });
  const std::string written = answer(stmt, [](sqlite3_stmt* s) {
    std::string text(lark::shell::ANSWER_OPEN);
    lark::sql::RowsText list(text);
    while (sqlite3_step(s) == SQLITE_ROW) list.row(s);
    list.finish();
    text.push_back('}');
    return lark::shell::answer_json(lark::shell::Result::written(std::move(text)));
  });
  sqlite3_finalize(stmt);

  if (written != reference) std::abort();
  (void)lark::shell::read_json(written);  // throws, and so fails the run, on text that is not JSON
  return 0;
}
