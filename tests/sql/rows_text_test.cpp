// A select's answer text, written straight from the rows, against the answer the JSON value path
// gives (the rows decoded into a JSON value, then dumped as every answer is): the same bytes for
// every storage class under every kind of declared type, and the same error where a row cannot
// be answered. Both run on the same real database file.
#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "connection.hpp"
#include "larkspan/shell/wire.hpp"
#include "rows_text.hpp"
#include "support.hpp"

namespace lark::sql::testing {
namespace {

// What the page is answered, by each path: the text of the whole answer, or of its failure.
std::string through_value(Connection& db, const std::string& sql) {
  try {
    return shell::answer_json(shell::Result::success(db.select(sql, json::array())));
  } catch (const std::exception& e) {
    return shell::answer_json(shell::Result::failure(e.what()));
  }
}

std::string written(Connection& db, const std::string& sql) {
  try {
    std::string answer(shell::ANSWER_OPEN);
    db.select_text(sql, json::array(), answer);
    answer.push_back('}');
    return shell::answer_json(shell::Result::written(std::move(answer)));
  } catch (const std::exception& e) {
    return shell::answer_json(shell::Result::failure(e.what()));
  }
}

// One stored value, bound with its storage class as it is (the layer's own binding would turn
// every number into a REAL).
struct Stored {
  std::string what;
  std::function<int(sqlite3_stmt*, int)> bind;
};

Stored integer(std::int64_t v) {
  return {"integer " + std::to_string(v), [v](sqlite3_stmt* s, int i) { return sqlite3_bind_int64(s, i, v); }};
}
Stored real(const std::string& what, double v) {
  return {"real " + what, [v](sqlite3_stmt* s, int i) { return sqlite3_bind_double(s, i, v); }};
}
Stored text(const std::string& what, std::string v) {
  return {"text " + what, [v = std::move(v)](sqlite3_stmt* s, int i) {
            return sqlite3_bind_text64(s, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
          }};
}
Stored blob(const std::string& what, std::string v) {
  return {"blob " + what, [v = std::move(v)](sqlite3_stmt* s, int i) {
            return sqlite3_bind_blob64(s, i, v.data(), v.size(), SQLITE_TRANSIENT);
          }};
}

std::string every_byte() {
  std::string s;
  for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(b));
  return s;
}

std::string control_characters() {
  std::string s;
  for (int c = 0; c < 0x20; ++c) s.push_back(static_cast<char>(c));
  return s + "\x7f";
}

// The character `c` at every offset of a longer text, so it falls in and across every 8-byte word.
std::string at_every_offset(const std::string& c) {
  std::string s;
  for (int k = 0; k < 24; ++k) s += std::string(static_cast<std::size_t>(k), 'a') + c;
  return s;
}

std::vector<Stored> stored_values() {
  const double inf = std::numeric_limits<double>::infinity();
  return {
      {"null", [](sqlite3_stmt* s, int i) { return sqlite3_bind_null(s, i); }},
      integer(0),
      integer(1),
      integer(-1),
      integer(9007199254740993),  // beyond a double's exact integers
      integer(-9007199254740993),
      integer(std::numeric_limits<std::int64_t>::max()),
      integer(std::numeric_limits<std::int64_t>::min()),
      real("0.1", 0.1),
      real("-0", -0.0),
      real("3 (integral)", 3.0),
      real("-2.5", -2.5),
      real("1e308", 1e308),
      real("max", std::numeric_limits<double>::max()),
      real("subnormal", std::numeric_limits<double>::denorm_min()),
      real("smallest normal", std::numeric_limits<double>::min()),
      real("1.5e-7", 1.5e-7),
      real("1e21", 1e21),
      real("123456789.123456789", 123456789.123456789),
      real("NaN", std::nan("")),  // the engine keeps NaN as NULL
      real("infinity", inf),
      real("-infinity", -inf),
      text("empty", ""),
      text("plain", "Acme Live Productions"),
      text("digits", "12"),  // numeric affinity turns it into a number
      text("decimal", "3.50"),
      text("JSON", R"({"a":[1,2,{"b":"c"}]})"),
      text("true", "true"),
      text("date", "2026-03-01 09:30:00"),
      text("NUL inside", std::string("a\0b\0", 4)),
      text("control characters", control_characters()),
      text("quotes and backslashes", R"(say "hi" \ \\ \" \u0041 / </script>)"),
      text("U+2028 and U+2029", "line\xe2\x80\xa8para\xe2\x80\xa9"),
      text("non-BMP", "\xf0\x9f\x8e\xb8 \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf"),
      text("two- and three-byte", "Caf\xc3\xa9 \xe2\x82\xac \xef\xbf\xbd \xef\xbb\xbf"),
      text("quote at every offset", at_every_offset("\"")),
      text("newline at every offset", at_every_offset("\n")),
      text("non-ASCII at every offset", at_every_offset("\xc3\xa9")),
      text("non-BMP at every offset", at_every_offset("\xf0\x9f\x8e\xb8")),
      text("long ASCII", std::string(100000, 'x') + "\"" + std::string(7, 'y')),
      text("invalid: lone continuation", "ok \x80 no"),
      text("invalid: 0xFF", "\xff"),
      text("invalid: overlong slash", "\xc0\xaf"),
      text("invalid: overlong NUL", "\xc0\x80"),
      text("invalid: overlong three-byte", "\xe0\x80\xaf"),
      text("invalid: truncated at the end", "abc\xe2\x82"),
      text("invalid: truncated inside", "\xe2\x82 abc"),
      text("invalid: lone high surrogate (CESU/WTF-8)", "x\xed\xa0\x80y"),
      text("invalid: lone low surrogate", "\xed\xbf\xbf"),
      text("invalid: surrogate pair as CESU-8", "\xed\xa0\xbd\xed\xb8\x80"),
      text("invalid: beyond U+10FFFF", "\xf4\x90\x80\x80"),
      text("invalid: five-byte form", "\xf8\x88\x80\x80\x80"),
      text("invalid: after a long valid run", std::string(4096, 'v') + "\xfe"),
      blob("empty", ""),
      blob("every byte", every_byte()),
      blob("large", std::string(70000, '\xab')),
  };
}

// Declared types of every kind: the engine's five affinities and the names the schema uses.
const std::vector<std::pair<std::string, std::string>> DECLARED = {
    {"c_none", ""},
    {"c_integer", "INTEGER"},
    {"c_int", "INT"},
    {"c_bigint", "BIGINT"},
    {"c_real", "REAL"},
    {"c_double", "DOUBLE PRECISION"},
    {"c_float", "FLOAT"},
    {"c_numeric", "NUMERIC"},
    {"c_decimal", "DECIMAL(10,2)"},
    {"c_boolean", "BOOLEAN"},
    {"c_date", "DATE"},
    {"c_datetime", "DATETIME"},
    {"c_timestamp", "TIMESTAMP"},
    {"c_text", "TEXT"},
    {"c_varchar", "VARCHAR(20)"},
    {"c_json", "JSON"},
    {"c_uuid", "UUID"},
    {"c_blob", "BLOB"},
    {"c_bytea", "BYTEA"},
};

class RowsTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db = std::make_unique<Connection>(tmp.path() / "rows.db", true, tmp.path());
    std::string create = "CREATE TABLE t (id INTEGER PRIMARY KEY";
    std::string insert = "INSERT INTO t VALUES (?1";
    for (const auto& [name, type] : DECLARED) {
      create += ", " + name + " " + type;
      insert += ", ?2";
    }
    db->run_script(create + ")");
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db->handle(), (insert + ")").c_str(), -1, &stmt, nullptr), SQLITE_OK);
    values = stored_values();
    for (std::size_t i = 0; i < values.size(); ++i) {
      sqlite3_bind_int64(stmt, 1, static_cast<std::int64_t>(i + 1));
      ASSERT_EQ(values[i].bind(stmt, 2), SQLITE_OK) << values[i].what;
      ASSERT_EQ(sqlite3_step(stmt), SQLITE_DONE) << values[i].what << ": " << sqlite3_errmsg(db->handle());
      sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
  }

  void same_answer(const std::string& sql) {
    SCOPED_TRACE(sql.size() > 300 ? sql.substr(0, 300) + "..." : sql);
    const std::string reference = through_value(*db, sql);
    const std::string mine = written(*db, sql);
    if (mine != reference) {
      // Only where they part: the answers run to megabytes.
      std::size_t at = 0;
      while (at < mine.size() && at < reference.size() && mine[at] == reference[at]) ++at;
      const std::size_t from = at < 80 ? 0 : at - 80;
      ADD_FAILURE() << "the answers differ at byte " << at << " of " << reference.size()
                    << ":\n  written: " << mine.substr(from, 160) << "\n  value path: " << reference.substr(from, 160);
    }
    // What the page parses: a written answer is JSON and reads back to the same value.
    EXPECT_EQ(shell::read_json(mine), shell::read_json(reference));
  }

  TempDir tmp;
  std::unique_ptr<Connection> db;
  std::vector<Stored> values;
};

TEST_F(RowsTextTest, EveryStoredValueUnderEveryDeclaredTypeAnswersAsTheValuePathDoes) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(values[i].what);
    const std::string id = std::to_string(i + 1);
    for (const auto& [name, type] : DECLARED) {
      same_answer("SELECT " + name + " FROM t WHERE id = " + id);
      // The storage class as read, and the value forced into each other one.
      same_answer("SELECT typeof(" + name + ") AS class, CAST(" + name + " AS TEXT) AS as_text, CAST(" + name +
                  " AS BLOB) AS as_blob, CAST(" + name + " AS INTEGER) AS as_int, CAST(" + name +
                  " AS REAL) AS as_real FROM t WHERE id = " + id);
    }
    same_answer("SELECT * FROM t WHERE id = " + id);
  }
}

TEST_F(RowsTextTest, WholeTablesAndShapesOfRowsAnswerAsTheValuePathDoes) {
  const std::vector<std::string> queries = {
      // Every row: the rows that cannot be answered fail the whole select with the first such column.
      "SELECT * FROM t",
      "SELECT * FROM t WHERE typeof(c_text) <> 'text' OR c_text NOT LIKE '%invalid%'",
      "SELECT * FROM t WHERE id < 0",  // no rows
      // A name twice: its first place, its last value; a shadowed column's broken text still fails.
      "SELECT 1 AS a, 2 AS b, 3 AS a",
      "SELECT 'x' AS a, x'00ff' AS a, NULL AS a, 2.5 AS a",
      "SELECT CAST(x'c0af' AS TEXT) AS a, 1 AS a",
      "SELECT 1 AS a, CAST(x'c0af' AS TEXT) AS b, CAST(x'ff' AS TEXT) AS a",
      "SELECT c_text AS v, c_blob AS v, c_real AS w, c_integer AS v FROM t",
      // Names the page could not read unless escaped, or that are not UTF-8 themselves.
      std::string("SELECT 1 AS \"\", 2 AS \"a\"\"b\", 3 AS \"tab\there\", 4 AS \"line\nbreak\", ") +
          "5 AS \"caf\xc3\xa9\", 6 AS \"\xff\xfe\", 7 AS \"\xed\xa0\x80\", 8 AS \"\\\"",
      "SELECT c_text, count(*), sum(c_integer), max(c_blob) FROM t GROUP BY typeof(c_text)",
      // Several statements in one text: the rows of each, one list.
      "SELECT 1 AS a; SELECT 'two' AS b, 3 AS c; SELECT c_json FROM t WHERE id <= 3",
      "SELECT 1 AS a; SELECT 2 AS a, 3 AS a",
      "SELECT c_text FROM t WHERE id = 1; SELECT CAST(x'ff' AS TEXT) AS bad",
      // Expressions with no declared type at all.
      std::string("SELECT 9223372036854775807 + 0 AS big, -9223372036854775808 AS small, 1e999 AS inf, ") +
          "-1e999 AS ninf, 0.0 * -1 AS nzero, 4.9e-324 AS sub, 1.7976931348623157e308 AS max, " +
          "json('[1,2]') AS j, x'' AS e, zeroblob(3) AS z, char(0, 8232, 65533, 128512) AS chars",
      std::string("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) ") +
          "SELECT i, i * 0.5 AS half, printf('row %d \"%s\"', i, hex(i)) AS label, zeroblob(0) AS none FROM n",
  };
  for (const auto& q : queries) same_answer(q);
}

// The writer's pieces against the serializer on values no stored row holds in this form.
TEST(RowsTextPieces, RealsAndTextsAsTheSerializerWritesThem) {
  const std::vector<double> reals = {0.0,
                                     -0.0,
                                     1.0,
                                     -1.0,
                                     0.5,
                                     1e-5,
                                     1e-7,
                                     1e15,
                                     1e16,
                                     1e17,
                                     1e21,
                                     1e22,
                                     1e-308,
                                     5e-324,
                                     2.2250738585072014e-308,
                                     1e308,
                                     -1e308,
                                     0.1 + 0.2,
                                     100.0,
                                     123.456,
                                     6.02214076e23,
                                     std::numeric_limits<double>::quiet_NaN(),
                                     std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity()};
  for (double v : reals) {
    std::string mine;
    append_json_real(mine, v);
    EXPECT_EQ(mine, json(v).dump()) << v;
  }
  for (const std::string& t : {std::string(), std::string("\x01\x1f\x7f"), std::string("\xe2\x80\xa8"),
                               std::string("12345678\"12345678\\"), every_byte().substr(0, 128)}) {
    std::string mine;
    ASSERT_TRUE(append_json_text(mine, t));
    EXPECT_EQ(mine, json(t).dump());
  }
  std::string broken;
  EXPECT_FALSE(append_json_text(broken, "\xed\xa0\x80"));
}

}  // namespace
}  // namespace lark::sql::testing
