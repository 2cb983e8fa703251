#pragma once
// Rows written straight as the JSON text of the answer, without building a JSON value first.
// The text is byte for byte what dumping the decoded rows gives (compact, non-ASCII as it is,
// control characters escaped): the page's answers must not change with the way they are made.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3_stmt;

namespace lark::sql {

// Appends `text` as a quoted JSON string. Checks the bytes for UTF-8 while it escapes them;
// answers false, leaving `out` with part of the text, when they are not valid UTF-8 (overlong
// forms, surrogates and code points beyond U+10FFFF included).
bool append_json_text(std::string& out, std::string_view text);

// Appends a REAL as the JSON serializer does: the shortest text that reads back to the same
// number, "null" for NaN and the infinities.
void append_json_real(std::string& out, double value);

// Writes the rows of one or more statements as a JSON list of objects keyed by column name.
// Each value goes by its storage class in that row; a name that comes twice in a row keeps its
// first place and its last column's value.
class RowsText {
 public:
  // Appends "[" to `out`; rows follow, then finish() appends "]".
  explicit RowsText(std::string& out);
  // Appends the statement's current row. Throws Error on text that is not valid UTF-8.
  void row(sqlite3_stmt* stmt);
  void finish();

 private:
  struct Slot {
    std::string key;  // the name as JSON, with its colon
    int column;       // the column whose value the name takes
  };
  void plan(sqlite3_stmt* stmt);
  bool planned_for(sqlite3_stmt* stmt) const;

  std::string& out_;
  bool first_row_ = true;
  std::vector<std::string> names_;  // the columns' names, to see that a row belongs to the plan
  std::vector<Slot> slots_;
  bool shadowed_ = false;  // some name comes twice
};

}  // namespace lark::sql
