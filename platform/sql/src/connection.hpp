#pragma once
// One SQLite connection with the settings every connection of the layer runs with, its cache of
// prepared statements, and the binding of JSON values and decoding of rows.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

struct sqlite3;
struct sqlite3_stmt;

namespace lark::sql {

class FileWatch;
class WriteTurns;

using json = nlohmann::ordered_json;  // rows keep their column order

// A failure with the text the page is given.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How long a statement waits for a lock held by another connection.
inline constexpr int BUSY_TIMEOUT_MS = 5000;

// "error returned from database: (code: N) message" for the last failure on `db`.
std::string database_error_text(sqlite3* db);
// The same for the engine's result code `code`, with the engine's message for it.
std::string database_error_text(int code);

// The text with each bare "?" numbered: the k-th becomes "?k", so that it takes the k-th value
// (SQLite itself would give it one more than the highest number used before it). Quoted texts,
// quoted names, comments and named parameters are left as they are.
std::string number_bare_parameters(std::string_view sql);

// The statement's current row as a JSON object keyed by column name, each value by its storage
// class; a name that comes twice keeps its first place and its last value. Throws Error on text
// that is not valid UTF-8. ("select" writes its answers' text directly, see rows_text.hpp; this
// is the value that text stands for.)
json decode_row(sqlite3_stmt* stmt);

// One statement of a batch. A value of the form {"last_insert_id_of": K} takes the row id last
// inserted when statement K (counted from 0) of the same batch had run; every other value binds
// as in "execute".
struct BatchStatement {
  std::string query;
  json values;
};

class Connection {
 public:
  static constexpr std::size_t STATEMENT_CACHE_SIZE = 100;

  // Opens `file`; `create` lets it create a missing file. Statements may attach or write other
  // database files only inside `folder` (the app's own). Throws Error.
  Connection(const std::filesystem::path& file, bool create, const std::filesystem::path& folder);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Rows of every statement in `sql`, as objects keyed by column name.
  json select(const std::string& sql, const json& values);
  // The same rows appended to `out` as their JSON text, written as they are read (the text
  // `select`'s value dumps to). On a failure `out` holds part of the text.
  void select_text(const std::string& sql, const json& values, std::string& out);
  // [rows changed, last inserted row id].
  std::pair<std::int64_t, std::int64_t> execute(const std::string& sql, const json& values);
  // Runs the statements in order inside one transaction on this connection: all of them take
  // effect, or, when one fails, none. Answers [rows changed, last inserted row id] per statement.
  // Only statements that write may take part, so none can end the transaction early.
  std::vector<std::pair<std::int64_t, std::int64_t>> batch(const std::vector<BatchStatement>& statements);
  // Runs every statement of `sql` in order, with no parameters and without caching them.
  void run_script(const std::string& sql);
  // Rolls back a transaction that a call left open, so the next call starts clean.
  void end_open_transaction();

  sqlite3* handle() const { return db_; }
  std::chrono::steady_clock::time_point opened_at() const { return opened_at_; }
  std::size_t cached_statements() const { return cache_.size(); }

 private:
  // `writes_only` refuses a statement that would only read or control the transaction.
  template <class OnRow>
  std::int64_t run(const std::string& sql, const json& values, OnRow on_row, bool writes_only = false);
  // Steps `stmt` to its end, in this connection's write turn when it may write.
  template <class OnRow>
  std::int64_t step(sqlite3_stmt* stmt, OnRow& on_row);
  // Ends the write turn unless a transaction is open. False when the turn found the file lost.
  bool give_back_turn_unless_in_transaction(bool checkpoint);
  // The end of this connection's write turn: the log folded back into the file (when
  // `checkpoint`), the files recorded as left, the turn given back.
  bool end_turn(bool checkpoint);
  bool in_wal_mode();
  // Runs `f`; a failure that the authorizer caused says why.
  template <class F>
  auto explained(F f);
  static int authorize(void* self, int action, const char* a, const char* b, const char* db, const char* trigger);
  // Why a statement may not open the database file `name` (null when not a literal); empty when it may.
  std::string refusal(const char* name) const;
  sqlite3_stmt* cached(const std::string& sql);
  void remember(const std::string& sql, sqlite3_stmt* stmt);

  sqlite3* db_ = nullptr;
  std::filesystem::path folder_;  // resolved: links and ".." taken out
  std::string refused_;           // why the authorizer refused the statement being run
  std::shared_ptr<WriteTurns> turns_;
  std::shared_ptr<FileWatch> watch_;
  sqlite3_stmt* journal_mode_ = nullptr;
  bool wal_ = false;  // the journal mode as the last write turn found it
  bool has_turn_ = false;
  std::chrono::steady_clock::time_point opened_at_;
  // Most recently used first.
  std::list<std::pair<std::string, sqlite3_stmt*>> lru_;
  std::unordered_map<std::string, std::list<std::pair<std::string, sqlite3_stmt*>>::iterator> cache_;
};

}  // namespace lark::sql
