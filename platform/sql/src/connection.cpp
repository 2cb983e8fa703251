#include "connection.hpp"

#include <charconv>
#include <string_view>

#include <sqlite3.h>

#include "file_watch.hpp"
#include "rows_text.hpp"
#include "write_turns.hpp"

namespace lark::sql {

namespace {

bool only_whitespace(const char* p, const char* end) {
  for (; p < end; ++p) {
    if (*p != ' ' && *p != '\n' && *p != '\r' && *p != '\t' && *p != '\f' && *p != '\v') return false;
  }
  return true;
}

bool valid_utf8(const unsigned char* s, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    std::size_t len;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}

void bind_value(sqlite3_stmt* stmt, int index, const json& value) {
  int rc;
  switch (value.type()) {
    case json::value_t::null: rc = sqlite3_bind_null(stmt, index); break;
    case json::value_t::string: {
      const auto& s = value.get_ref<const std::string&>();
      rc = sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      // Every number is a 64-bit float; column affinity turns integral values into integers.
      rc = sqlite3_bind_double(stmt, index, value.get<double>());
      break;
    default: {
      // true, false, lists and objects travel as their JSON text.
      const std::string s = value.dump();
      rc = sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
  }
  if (rc != SQLITE_OK) throw Error(database_error_text(sqlite3_db_handle(stmt)));
}

// Binds `values` to the parameters of `stmt`: "$N", "?N" (and ":N", "@N") take the N-th value;
// beyond the list is NULL. Bare "?" were numbered by number_bare_parameters, so a slot without a
// name is one that no parameter uses.
void bind_all(sqlite3_stmt* stmt, const json& values) {
  const int count = sqlite3_bind_parameter_count(stmt);
  for (int i = 1; i <= count; ++i) {
    const char* raw = sqlite3_bind_parameter_name(stmt, i);
    if (raw == nullptr) continue;
    const std::string_view name(raw);
    const std::string_view digits = name.substr(1);
    bool numeric = !digits.empty();
    for (char c : digits) numeric = numeric && c >= '0' && c <= '9';
    if (!numeric) throw Error("parameters with non-integer names are not currently supported: " + std::string(name));
    std::uint64_t position = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), position);
    if (ec != std::errc()) continue;  // too large: no such value, stays NULL
    (void)end;
    if (position >= 1 && position <= values.size()) bind_value(stmt, i, values[static_cast<std::size_t>(position - 1)]);
  }
}

// The characters SQLite allows in identifiers and parameter names.
bool id_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c >= 0x80;
}

bool sql_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Where the token at `i` ends, for the tokens inside which a "?" is not a parameter: quoted
// texts and names, comments and named parameters. Gives `i` for any other token.
std::size_t skip_opaque(std::string_view sql, std::size_t i) {
  const std::size_t n = sql.size();
  const char c = sql[i];
  if (c == '\'' || c == '"' || c == '`') {
    // A doubled quote stands for itself; an unclosed quote runs to the end.
    for (std::size_t j = i + 1; j < n; ++j) {
      if (sql[j] != c) continue;
      if (j + 1 < n && sql[j + 1] == c) {
        ++j;
        continue;
      }
      return j + 1;
    }
    return n;
  }
  if (c == '[') {
    const auto close = sql.find(']', i + 1);
    return close == std::string_view::npos ? n : close + 1;
  }
  if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
    const auto eol = sql.find('\n', i + 2);
    return eol == std::string_view::npos ? n : eol + 1;
  }
  if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
    const auto close = sql.find("*/", i + 2);
    return close == std::string_view::npos ? n : close + 2;
  }
  if (c == '$' || c == '@' || c == ':' || c == '#') {
    // A named parameter, with the Tcl forms "$a::b" and "$a(any text)".
    std::size_t j = i + 1;
    std::size_t name = 0;
    while (j < n) {
      const auto d = static_cast<unsigned char>(sql[j]);
      if (id_char(d)) {
        ++name, ++j;
      } else if (d == '(' && name > 0) {
        ++j;
        while (j < n && !sql_space(static_cast<unsigned char>(sql[j])) && sql[j] != ')') ++j;
        if (j < n && sql[j] == ')') ++j;
        break;
      } else if (d == ':' && j + 1 < n && sql[j + 1] == ':') {
        j += 2;
      } else {
        break;
      }
    }
    return j;
  }
  if (id_char(static_cast<unsigned char>(c))) {
    // A word or number, "$" included: "a$b" is one name, not "a" and a parameter.
    std::size_t j = i + 1;
    while (j < n && id_char(static_cast<unsigned char>(sql[j]))) ++j;
    return j;
  }
  return i;
}

// Whether `stmt` is a BEGIN: one of its forms takes the write lock at once, and every
// transaction's reads must see what its writes will build on.
bool begins_transaction(sqlite3_stmt* stmt) {
  const char* text = sqlite3_sql(stmt);
  if (text == nullptr) return false;
  const std::string_view sql(text);
  std::size_t i = 0;
  while (i < sql.size()) {
    if (sql_space(static_cast<unsigned char>(sql[i]))) {
      ++i;
    } else if (sql[i] == '-' || sql[i] == '/') {
      const std::size_t end = skip_opaque(sql, i);
      if (end == i) return false;
      i = end;
    } else {
      break;
    }
  }
  const std::string_view word = sql.substr(i, 5);
  return word.size() == 5 && sqlite3_strnicmp(word.data(), "BEGIN", 5) == 0 &&
         (i + 5 == sql.size() || !id_char(static_cast<unsigned char>(sql[i + 5])));
}

}  // namespace

json decode_row(sqlite3_stmt* stmt) {
  json row = json::object();
  const int columns = sqlite3_column_count(stmt);
  for (int c = 0; c < columns; ++c) {
    const char* name_raw = sqlite3_column_name(stmt, c);
    const std::string name = name_raw ? name_raw : "";
    switch (sqlite3_column_type(stmt, c)) {
      case SQLITE_INTEGER: row[name] = static_cast<std::int64_t>(sqlite3_column_int64(stmt, c)); break;
      case SQLITE_FLOAT: row[name] = sqlite3_column_double(stmt, c); break;
      case SQLITE_TEXT: {
        const unsigned char* text = sqlite3_column_text(stmt, c);
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, c));
        // The page can only be handed valid UTF-8; say which value is broken instead.
        if (!valid_utf8(text, size)) throw Error("column " + name + " holds text that is not valid UTF-8");
        row[name] = std::string(reinterpret_cast<const char*>(text), size);
        break;
      }
      case SQLITE_BLOB: {
        const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, c));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, c));
        json list = json::array();
        for (std::size_t k = 0; k < size; ++k) list.push_back(static_cast<int>(bytes[k]));
        row[name] = std::move(list);
        break;
      }
      default: row[name] = nullptr; break;
    }
  }
  return row;
}

namespace {

// Steps `stmt` to its end, handing each row to `on_row`. Returns the rows the statement changed.
template <class OnRow>
std::int64_t step_all(sqlite3* db, sqlite3_stmt* stmt, OnRow& on_row) {
  const auto before = sqlite3_total_changes64(db);
  for (;;) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
      on_row(stmt);
      continue;
    }
    if (rc == SQLITE_DONE) break;
    throw Error(database_error_text(db));
  }
  // sqlite3_changes keeps the count of the last data change, so it only speaks for this
  // statement when the connection's running total moved during it.
  return sqlite3_total_changes64(db) == before ? 0 : sqlite3_changes64(db);
}

// A batch statement that does not change the database, refused before it runs: BEGIN, COMMIT,
// ROLLBACK, SAVEPOINT and RELEASE count as read-only, so this also keeps a batch's transaction whole.
void refuse_read_only(sqlite3_stmt* stmt) {
  if (sqlite3_stmt_readonly(stmt)) {
    throw Error("a batch holds only statements that change the database");
  }
}

// The values of a batch statement with every {"last_insert_id_of": K} replaced by the row id
// that statement K of the batch left.
json resolve_references(const json& values, const std::vector<std::pair<std::int64_t, std::int64_t>>& done) {
  json out = json::array();
  for (const auto& v : values) {
    if (v.is_object() && v.size() == 1 && v.contains("last_insert_id_of")) {
      const auto& k = v["last_insert_id_of"];
      if (!k.is_number_unsigned() && !(k.is_number_integer() && k.get<std::int64_t>() >= 0)) {
        throw Error("last_insert_id_of must name an earlier statement of the batch by its position");
      }
      const auto index = k.get<std::uint64_t>();
      if (index >= done.size()) {
        throw Error("last_insert_id_of " + std::to_string(index) + " names no earlier statement of the batch");
      }
      out.push_back(done[static_cast<std::size_t>(index)].second);
    } else {
      out.push_back(v);
    }
  }
  return out;
}

struct Finalizer {
  sqlite3_stmt* stmt;
  ~Finalizer() { sqlite3_finalize(stmt); }
};

struct Resetter {
  sqlite3_stmt* stmt;
  ~Resetter() {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  }
};

}  // namespace

std::string number_bare_parameters(std::string_view sql) {
  if (sql.find('?') == std::string_view::npos) return std::string(sql);
  std::string out;
  out.reserve(sql.size() + 16);
  std::size_t bare = 0;
  std::size_t i = 0;
  while (i < sql.size()) {
    if (sql[i] == '?') {
      std::size_t j = i + 1;
      while (j < sql.size() && sql[j] >= '0' && sql[j] <= '9') ++j;
      out += sql.substr(i, j - i);
      if (j == i + 1) out += std::to_string(++bare);
      i = j;
      continue;
    }
    const std::size_t end = skip_opaque(sql, i);
    const std::size_t next = end > i ? end : i + 1;
    out += sql.substr(i, next - i);
    i = next;
  }
  return out;
}

std::string database_error_text(sqlite3* db) {
  return "error returned from database: (code: " + std::to_string(sqlite3_extended_errcode(db)) + ") " +
         sqlite3_errmsg(db);
}

std::string database_error_text(int code) {
  return "error returned from database: (code: " + std::to_string(code) + ") " + sqlite3_errstr(code);
}

Connection::Connection(const std::filesystem::path& file, bool create, const std::filesystem::path& folder)
    : turns_(WriteTurns::for_file(file)),
      watch_(FileWatch::for_file(file)),
      opened_at_(std::chrono::steady_clock::now()) {
  std::error_code ec;
  folder_ = std::filesystem::weakly_canonical(folder, ec);
  if (ec) throw Error("cannot resolve the folder " + folder.string() + ": " + ec.message());
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (create) flags |= SQLITE_OPEN_CREATE;
  watch_->opening();
  const int rc = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string text = db_ ? database_error_text(db_) : "error returned from database: (code: 7) out of memory";
    watch_->close(db_);
    db_ = nullptr;
    throw Error(text);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, BUSY_TIMEOUT_MS);
  sqlite3_set_authorizer(db_, &Connection::authorize, this);
  // The main file is written only by the checkpoint that ends each write turn (file_watch.hpp).
  sqlite3_wal_autocheckpoint(db_, 0);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  try {
    // The schema's cascades and references rely on this on every connection.
    run_script("PRAGMA foreign_keys = ON;");
  } catch (...) {
    watch_->close(db_);
    db_ = nullptr;
    throw;
  }
}

int Connection::authorize(void* self_ptr, int action, const char* a, const char* b, const char*, const char*) {
  auto* self = static_cast<Connection*>(self_ptr);
  std::string why;
  if (action == SQLITE_ATTACH) {
    // VACUUM INTO attaches its target this way too.
    why = self->refusal(a);
  } else if (action == SQLITE_PRAGMA && a && b &&
             (sqlite3_stricmp(a, "temp_store_directory") == 0 || sqlite3_stricmp(a, "data_store_directory") == 0)) {
    why = std::string("the folder of temporary database files cannot be changed");
  }
  if (why.empty()) return SQLITE_OK;
  self->refused_ = std::move(why);
  return SQLITE_DENY;
}

std::string Connection::refusal(const char* name) const {
  if (name == nullptr) return "the database file must be named by a literal text";
  const std::string_view n(name);
  if (n.empty() || n == ":memory:") return {};  // private databases that keep no file
  if (n.size() >= 5 && sqlite3_strnicmp(name, "file:", 5) == 0) return "a database file cannot be named by a URI";
  std::error_code ec;
  const auto full = std::filesystem::absolute(std::filesystem::path(n), ec);
  const auto real = ec ? full : std::filesystem::weakly_canonical(full, ec);
  if (!ec) {
    const auto inside = real.lexically_relative(folder_);
    if (!inside.empty() && *inside.begin() != ".." && inside != ".") return {};
  }
  return "the database file " + std::string(n) + " is outside the app's folder " + folder_.string();
}

template <class F>
auto Connection::explained(F f) {
  refused_.clear();
  try {
    return f();
  } catch (const Error&) {
    if (refused_.empty()) throw;
    throw Error(database_error_text(db_) + ": " + refused_);
  }
}

Connection::~Connection() {
  for (auto& entry : lru_) sqlite3_finalize(entry.second);
  sqlite3_finalize(journal_mode_);
  watch_->close(db_);
  if (has_turn_) turns_->give_back();
}

template <class OnRow>
std::int64_t Connection::step(sqlite3_stmt* stmt, OnRow& on_row) {
  // Reads outside a transaction need no turn: WAL lets them run beside the writer.
  if (!has_turn_ && (!sqlite3_stmt_readonly(stmt) || !sqlite3_get_autocommit(db_) || begins_transaction(stmt))) {
    turns_->take();
    try {
      watch_->begin_write();
    } catch (...) {
      turns_->give_back();
      throw;
    }
    has_turn_ = true;
  } else if (!has_turn_) {
    watch_->check_read();
  }
  std::int64_t changes = 0;
  try {
    changes = step_all(db_, stmt, on_row);
  } catch (...) {
    sqlite3_reset(stmt);  // a statement stopped half-way holds its locks until reset
    // A failed statement committed nothing; and the caller still reads the engine's error from
    // the connection, which another statement or a checkpoint would replace.
    give_back_turn_unless_in_transaction(false);
    throw;
  }
  // What it wrote went into the log of a file no longer at the path: it never reaches the file.
  if (!give_back_turn_unless_in_transaction(true)) throw Error(watch_->lost_text());
  return changes;
}

bool Connection::give_back_turn_unless_in_transaction(bool checkpoint) {
  if (has_turn_ && sqlite3_get_autocommit(db_)) return end_turn(checkpoint);
  return true;
}

bool Connection::end_turn(bool checkpoint) {
  has_turn_ = false;
  if (checkpoint) wal_ = in_wal_mode();
  const bool kept = watch_->end_write(db_, wal_, checkpoint);
  turns_->give_back();
  return kept;
}

bool Connection::in_wal_mode() {
  if (journal_mode_ == nullptr && sqlite3_prepare_v3(db_, "PRAGMA main.journal_mode", -1, SQLITE_PREPARE_PERSISTENT,
                                                     &journal_mode_, nullptr) != SQLITE_OK) {
    return false;
  }
  const bool wal = sqlite3_step(journal_mode_) == SQLITE_ROW &&
                   sqlite3_stricmp(reinterpret_cast<const char*>(sqlite3_column_text(journal_mode_, 0)), "wal") == 0;
  sqlite3_reset(journal_mode_);
  return wal;
}

sqlite3_stmt* Connection::cached(const std::string& sql) {
  auto it = cache_.find(sql);
  if (it == cache_.end()) return nullptr;
  lru_.splice(lru_.begin(), lru_, it->second);
  return it->second->second;
}

void Connection::remember(const std::string& sql, sqlite3_stmt* stmt) {
  lru_.emplace_front(sql, stmt);
  cache_[sql] = lru_.begin();
  if (lru_.size() > STATEMENT_CACHE_SIZE) {
    auto& last = lru_.back();
    sqlite3_finalize(last.second);
    cache_.erase(last.first);
    lru_.pop_back();
  }
}

template <class OnRow>
std::int64_t Connection::run(const std::string& sql, const json& values, OnRow on_row, bool writes_only) {
  if (sqlite3_stmt* stmt = cached(sql)) {
    Resetter reset{stmt};
    if (writes_only) refuse_read_only(stmt);
    bind_all(stmt, values);
    return step(stmt, on_row);
  }
  const std::string text = number_bare_parameters(sql);
  const char* p = text.data();
  const char* end = text.data() + text.size();
  std::int64_t changes = 0;
  bool first = true;
  while (p < end) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    // Later statements of a text are prepared only once the earlier ones ran: they may use
    // what those created.
    if (sqlite3_prepare_v3(db_, p, static_cast<int>(end - p), SQLITE_PREPARE_PERSISTENT, &stmt, &tail) != SQLITE_OK) {
      throw Error(database_error_text(db_));
    }
    if (stmt == nullptr) break;  // only whitespace or comments left
    if (first && only_whitespace(tail, end)) {
      // A single statement: keep it prepared for the next call with the same text.
      remember(sql, stmt);
      Resetter reset{stmt};
      if (writes_only) refuse_read_only(stmt);
      bind_all(stmt, values);
      return step(stmt, on_row);
    }
    first = false;
    Finalizer finalize{stmt};
    if (writes_only) refuse_read_only(stmt);
    bind_all(stmt, values);
    changes += step(stmt, on_row);
    p = tail;
  }
  return changes;
}

json Connection::select(const std::string& sql, const json& values) {
  return explained([&] {
    json rows = json::array();
    run(sql, values, [&](sqlite3_stmt* stmt) { rows.push_back(decode_row(stmt)); });
    return rows;
  });
}

void Connection::select_text(const std::string& sql, const json& values, std::string& out) {
  explained([&] {
    RowsText rows(out);
    run(sql, values, [&](sqlite3_stmt* stmt) { rows.row(stmt); });
    rows.finish();
  });
}

std::pair<std::int64_t, std::int64_t> Connection::execute(const std::string& sql, const json& values) {
  return explained([&] {
    const std::int64_t changes = run(sql, values, [](sqlite3_stmt*) {});
    return std::make_pair(changes, static_cast<std::int64_t>(sqlite3_last_insert_rowid(db_)));
  });
}

std::vector<std::pair<std::int64_t, std::int64_t>> Connection::batch(const std::vector<BatchStatement>& statements) {
  std::vector<std::pair<std::int64_t, std::int64_t>> done;
  done.reserve(statements.size());
  // The write lock from the start: a batch never waits for it half-way, with work undone behind it.
  explained([&] { run_script("BEGIN IMMEDIATE"); });
  try {
    explained([&] {
      for (const auto& s : statements) {
        const std::int64_t changes = run(
            s.query, resolve_references(s.values, done), [](sqlite3_stmt*) {}, true);
        done.emplace_back(changes, static_cast<std::int64_t>(sqlite3_last_insert_rowid(db_)));
      }
    });
    // An engine error can end the transaction by itself (a full disk, say); then nothing may be committed.
    if (sqlite3_get_autocommit(db_)) throw Error("the batch's transaction ended before it was complete");
    explained([&] { run_script("COMMIT"); });
  } catch (...) {
    end_open_transaction();
    throw;
  }
  return done;
}

void Connection::run_script(const std::string& sql) {
  const char* p = sql.data();
  const char* end = sql.data() + sql.size();
  auto ignore = [](sqlite3_stmt*) {};
  while (p < end) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, p, static_cast<int>(end - p), &stmt, &tail) != SQLITE_OK) {
      throw Error(database_error_text(db_));
    }
    if (stmt == nullptr) break;
    Finalizer finalize{stmt};
    step(stmt, ignore);
    p = tail;
  }
}

void Connection::end_open_transaction() {
  if (db_ && !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  // Even if the rollback failed: a turn kept by an idle connection would stop every writer.
  if (has_turn_) end_turn(true);
}

}  // namespace lark::sql
