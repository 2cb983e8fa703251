/*
 * Brings a database up to date from a list of migrations. It makes the history table, then refuses
 * to go on when a recorded migration failed, is no longer in the list or has changed text, and
 * applies each missing one in version order inside its own transaction. A change is detected by
 * comparing the raw SHA-384 of the migration's SQL with the blob stored in the history. Reads of
 * the history and the insert of its row go to the raw handle. Scripts, the transaction's start and
 * end, and the timing update go through the Connection.
 */
#include "migrate.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>

#include <glib.h>
#include <sqlite3.h>

namespace lark::sql {

namespace {

const std::string HISTORY = MIGRATION_HISTORY_TABLE;

// Prepares one statement on the raw handle and finalizes it when the scope ends, so an exception
// thrown while stepping never leaves it open. A prepare failure throws Error with the engine's
// text.
struct Statement {
  sqlite3_stmt* stmt = nullptr;
  Statement(sqlite3* db, const std::string& sql) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) throw Error(database_error_text(db));
  }
  ~Statement() { sqlite3_finalize(stmt); }
  // True for each row and false once done; any other result code throws, with the message taken
  // from the statement's own handle.
  bool step() {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw Error(database_error_text(sqlite3_db_handle(stmt)));
  }
};

struct Applied {
  std::string checksum;
};

}  // namespace

// GLib's digest, not OpenSSL's: the first EVP digest sets up OpenSSL's provider machinery, about
// 6 ms and 3 MiB of the app's start-up, while GLib is loaded and running in the app already.
std::string sha384(const std::string& text) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA384);
  if (!checksum) throw Error("could not compute a migration checksum");
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
  // The buffer is sized to SHA-384's 48 bytes up front. The result is the raw digest, not hex, the
  // same form as the blob kept in the checksum column.
  std::string digest(48, '\0');
  gsize size = digest.size();
  g_checksum_get_digest(checksum, reinterpret_cast<guint8*>(digest.data()), &size);
  g_checksum_free(checksum);
  return digest;
}

void run_migrations(Connection& connection, const std::vector<Migration>& list) {
  sqlite3* db = connection.handle();
  connection.run_script("CREATE TABLE IF NOT EXISTS " + HISTORY +
                        " (\n"
                        "    version BIGINT PRIMARY KEY,\n"
                        "    description TEXT NOT NULL,\n"
                        "    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
                        "    success BOOLEAN NOT NULL,\n"
                        "    checksum BLOB NOT NULL,\n"
                        "    execution_time BIGINT NOT NULL\n"
                        ");");
  {
    // A row left with success false stops everything before any new migration runs; only the
    // lowest such version is named.
    Statement dirty(db, "SELECT version FROM " + HISTORY + " WHERE NOT success ORDER BY version LIMIT 1");
    if (dirty.step()) {
      throw Error("migration " + std::to_string(sqlite3_column_int64(dirty.stmt, 0)) +
                  " is partially applied; fix and remove row from `" + HISTORY + "` table");
    }
  }
  std::map<std::int64_t, Applied> applied;
  {
    Statement rows(db, "SELECT version, checksum FROM " + HISTORY + " ORDER BY version");
    while (rows.step()) {
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(rows.stmt, 1));
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(rows.stmt, 1));
      // A NULL checksum gives a null pointer and size 0, so it is kept as an empty string, which
      // never equals a 48-byte digest and is then reported as modified.
      applied[sqlite3_column_int64(rows.stmt, 0)] = Applied{std::string(bytes ? bytes : "", size)};
    }
  }
  std::vector<const Migration*> ordered;
  for (const auto& m : list) ordered.push_back(&m);
  // Stable, so migrations with the same version keep their list order.
  std::stable_sort(ordered.begin(), ordered.end(), [](auto* a, auto* b) { return a->version < b->version; });

  // Every version in the history must still be in the list. For example, history {1, 2} with list
  // {1, 3} fails on 2 before anything is applied.
  for (const auto& [version, row] : applied) {
    const bool known = std::any_of(ordered.begin(), ordered.end(), [v = version](auto* m) { return m->version == v; });
    if (!known) {
      throw Error("migration " + std::to_string(version) +
                  " was previously applied but is missing in the resolved migrations");
    }
  }

  for (const Migration* m : ordered) {
    const std::string checksum = sha384(m->sql);
    // A migration already applied is only checked, never run again.
    if (auto it = applied.find(m->version); it != applied.end()) {
      if (it->second.checksum != checksum) {
        throw Error("migration " + std::to_string(m->version) + " was previously applied but has been modified");
      }
      continue;
    }
    const auto started = std::chrono::steady_clock::now();
    // The script, its history row and the COMMIT share this transaction, so a migration and its
    // record land together or not at all.
    connection.run_script("BEGIN");
    try {
      try {
        connection.run_script(m->sql);
      } catch (const Error& e) {
        throw Error("while executing migration " + std::to_string(m->version) + ": " + e.what());
      }
      // execution_time starts at -1 and is filled in only after the commit, by the update below.
      Statement record(db,
                       "INSERT INTO " + HISTORY +
                           " (version, description, success, checksum, execution_time) VALUES (?1, ?2, TRUE, ?3, -1)");
      sqlite3_bind_int64(record.stmt, 1, m->version);
      sqlite3_bind_text64(record.stmt, 2, m->description.data(), m->description.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      sqlite3_bind_blob64(record.stmt, 3, checksum.data(), checksum.size(), SQLITE_TRANSIENT);
      record.step();
      connection.run_script("COMMIT");
    } catch (...) {
      // Any failure, including one of COMMIT, rolls back what the migration did, so no history row
      // is left without its changes.
      connection.end_open_transaction();
      throw;
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count();
    // A write of its own, so through the connection: it waits for its turn like any other.
    connection.execute("UPDATE " + HISTORY + " SET execution_time = ?1 WHERE version = ?2",
                       json::array({static_cast<std::int64_t>(elapsed), m->version}));
  }
}

}  // namespace lark::sql
