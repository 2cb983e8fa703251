// Prints the time of a one-row "plugin:sql|select" through the router (permission check, worker
// thread, pool, binding, decoding, answer) next to the same statement on the plain SQLite C API,
// and the same for a one-row UPDATE;
// then, for answers of about 100 kB, 1 MB and 7 MB (a show's expenses with receipt images, as
// "listExpenses" reads them), the host's whole share of such an answer (router, rows, the answer's
// text) and its two parts, beside reading the same rows on the C API and copying the answer's
// bytes once; and on one thread, the rows as a JSON value then dumped beside the rows written
// straight as text.
// Usage: sql_roundtrip [ROUNDS] [--json]   (default 1000; --json: one line of medians in
// microseconds, for bench/page/roundtrip.mjs)

#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "connection.hpp"
#include "larkspan/shell/wire.hpp"
#include "local_db.hpp"
#include "rows_text.hpp"

namespace fs = std::filesystem;
using lark::shell::json;
using Clock = std::chrono::steady_clock;

namespace {

const char* QUERY = "SELECT id, company, email, city, archived, created_at FROM clients WHERE id = $1";
const char* WRITE_QUERY = "UPDATE clients SET city = $1 WHERE id = 1";

struct Figures {
  double median, p90, p99, mean;
};

Figures measure(int rounds, const std::function<void()>& once) {
  for (int i = 0; i < rounds / 10 + 1; ++i) once();  // warm caches and the pool
  std::vector<double> us;
  us.reserve(static_cast<size_t>(rounds));
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = Clock::now();
    once();
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  std::vector<double> sorted = us;
  std::sort(sorted.begin(), sorted.end());
  auto at = [&](double q) { return sorted[static_cast<size_t>(q * static_cast<double>(sorted.size() - 1))]; };
  double sum = 0;
  for (double v : us) sum += v;
  return {at(0.5), at(0.9), at(0.99), sum / static_cast<double>(us.size())};
}

// The receipts of one show: `rows` expenses whose receipt texts together make about `bytes`.
struct AnswerSize {
  const char* name;
  int rows;
  int bytes;
};
constexpr AnswerSize ANSWER_SIZES[] = {{"100 kB", 1, 100'000}, {"1 MB", 3, 1'000'000}, {"7 MB", 20, 7'200'000}};
const char* EXPENSES_QUERY = "SELECT * FROM expenses WHERE show_id=$1 ORDER BY expense_date, id";

void print(const char* what, const Figures& f) {
  std::printf("%-44s median %8.1f us   p90 %8.1f us   p99 %8.1f us   mean %8.1f us\n", what, f.median, f.p90, f.p99,
              f.mean);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 1000;
  bool as_json = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--json") as_json = true;
    else rounds = std::max(1, std::atoi(argv[i]));
  }
  std::string pattern = (fs::temp_directory_path() / "lark-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const fs::path dir = pattern;
  const std::string url = lark::app::DATABASE_URL;

  auto local = std::make_unique<lark::bench::LocalDb>(dir);
  const auto t0 = Clock::now();
  auto loaded = local->call("plugin:sql|load", {{"db", url}});
  const double load_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  if (!loaded.ok) {
    std::fprintf(stderr, "load failed: %s\n", loaded.error.c_str());
    return 1;
  }
  local->sql("execute", "INSERT INTO clients (company, email, city) VALUES ($1, $2, $3)",
             {"Acme Live Productions", "ap@acme.test", "Nashville"});

  const json select_args = {{"db", url}, {"query", QUERY}, {"values", {1}}};
  if (lark::shell::answer_value(local->call("plugin:sql|select", select_args)).size() != 1) std::abort();
  const Figures routed = measure(rounds, [&] {
    if (!local->call("plugin:sql|select", select_args).ok) std::abort();
  });

  sqlite3* db = nullptr;
  sqlite3_open_v2((dir / "larkspan.db").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
  auto read_row = [](sqlite3_stmt* stmt) {
    int rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        if (sqlite3_column_type(stmt, c) == SQLITE_TEXT) (void)sqlite3_column_text(stmt, c);
        else (void)sqlite3_column_int64(stmt, c);
      }
      ++rows;
    }
    if (rows != 1) std::abort();
  };
  sqlite3_stmt* kept = nullptr;
  sqlite3_prepare_v2(db, QUERY, -1, &kept, nullptr);
  const Figures raw_kept = measure(rounds, [&] {
    sqlite3_bind_double(kept, 1, 1.0);
    read_row(kept);
    sqlite3_reset(kept);
  });
  const Figures raw_fresh = measure(rounds, [&] {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, QUERY, -1, &stmt, nullptr);
    sqlite3_bind_double(stmt, 1, 1.0);
    read_row(stmt);
    sqlite3_finalize(stmt);
  });
  sqlite3_finalize(kept);

  // A one-row write: through the router (its write turn, the file check and the checkpoint that
  // ends the turn) beside the same statement on the C API with SQLite's own checkpointing.
  const json write_args = {{"db", url}, {"query", WRITE_QUERY}, {"values", {"Nashville"}}};
  const Figures routed_write = measure(rounds, [&] {
    if (!local->call("plugin:sql|execute", write_args).ok) std::abort();
  });
  // On a file of its own: a write from outside the layer into the layer's file would end its use.
  sqlite3* raw_db = nullptr;
  sqlite3_open_v2((dir / "raw-write.db").c_str(), &raw_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  sqlite3_exec(raw_db,
               "PRAGMA journal_mode = WAL; CREATE TABLE clients (id INTEGER PRIMARY KEY, city TEXT NOT NULL);"
               "INSERT INTO clients (id, city) VALUES (1, '')",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* write = nullptr;
  sqlite3_prepare_v2(raw_db, WRITE_QUERY, -1, &write, nullptr);
  const Figures raw_write = measure(rounds, [&] {
    sqlite3_bind_text(write, 1, "Nashville", -1, SQLITE_STATIC);
    if (sqlite3_step(write) != SQLITE_DONE) std::abort();
    sqlite3_reset(write);
  });
  sqlite3_finalize(write);
  sqlite3_close_v2(raw_db);

  // Large answers: one show per size.
  struct Answer {
    std::size_t bytes;
    Figures whole, rows, text, floor_read, floor_copy, on_thread_tree, on_thread_text;
  };
  std::vector<Answer> answers;
  const int big_rounds = std::max(5, rounds / 50);
  for (const auto& size : ANSWER_SIZES) {
    auto show = local->sql("execute", "INSERT INTO shows (client_id, name) VALUES (1, $1)", {size.name});
    const auto show_id = lark::shell::answer_value(show)[1].get<std::int64_t>();
    const int receipt = size.bytes / size.rows - 200;  // the row's other columns and its JSON
    for (int r = 0; r < size.rows; ++r) {
      local->sql("execute",
                 "INSERT INTO expenses (show_id, category, note, amount, expense_date, receipt_data) "
                 "VALUES ($1, 'meals', 'Receipt', 12.5, '2026-03-0' || $2, "
                 "'data:image/jpeg;base64,' || substr(hex(randomblob($3)), 1, $4))",
                 {show_id, r % 9 + 1, receipt / 2 + 1, receipt - 23});
    }
    const json args = {{"db", url}, {"query", EXPENSES_QUERY}, {"values", {show_id}}};
    Answer a{};
    a.bytes = lark::shell::answer_json(local->call("plugin:sql|select", args)).size();
    a.whole = measure(big_rounds, [&] {
      if (lark::shell::answer_json(local->call("plugin:sql|select", args)).size() != a.bytes) std::abort();
    });
    a.rows = measure(big_rounds, [&] {
      if (!local->call("plugin:sql|select", args).ok) std::abort();
    });
    lark::shell::Result kept_result = local->call("plugin:sql|select", args);
    a.text = measure(big_rounds, [&] {
      if (lark::shell::answer_json(kept_result).size() != a.bytes) std::abort();
    });
    // The floor: the same rows read on the C API, and the answer's bytes copied once.
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, EXPENSES_QUERY, -1, &stmt, nullptr);
    a.floor_read = measure(big_rounds, [&] {
      sqlite3_bind_int64(stmt, 1, show_id);
      std::size_t seen = 0;
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
          (void)sqlite3_column_text(stmt, c);
          seen += static_cast<std::size_t>(sqlite3_column_bytes(stmt, c));
        }
      }
      sqlite3_reset(stmt);
      if (seen == 0) std::abort();
    });
    // On this thread alone, no hop to a worker: the rows as a JSON value then dumped, and as text.
    a.on_thread_tree = measure(big_rounds, [&] {
      sqlite3_bind_int64(stmt, 1, show_id);
      json rows = json::array();
      while (sqlite3_step(stmt) == SQLITE_ROW) rows.push_back(lark::sql::decode_row(stmt));
      sqlite3_reset(stmt);
      if (lark::shell::answer_json(lark::shell::Result::success(std::move(rows))).size() != a.bytes) std::abort();
    });
    a.on_thread_text = measure(big_rounds, [&] {
      sqlite3_bind_int64(stmt, 1, show_id);
      std::string text(lark::shell::ANSWER_OPEN);
      lark::sql::RowsText rows(text);
      while (sqlite3_step(stmt) == SQLITE_ROW) rows.row(stmt);
      sqlite3_reset(stmt);
      rows.finish();
      text.push_back('}');
      if (text.size() != a.bytes) std::abort();
    });
    sqlite3_finalize(stmt);
    const std::string sample(a.bytes, 'x');
    a.floor_copy = measure(big_rounds, [&] {
      std::string copy = sample;
      asm volatile("" : : "r"(copy.data()) : "memory");  // the copy is made, not optimized away
    });
    answers.push_back(a);
  }
  sqlite3_close_v2(db);

  local.reset();  // closes the pool before its files go
  fs::remove_all(dir);

  if (as_json) {
    std::printf("{\"rounds\":%d,\"routed_median_us\":%.2f,\"raw_kept_median_us\":%.2f,\"raw_fresh_median_us\":%.2f,"
                "\"answers\":[",
                rounds, routed.median, raw_kept.median, raw_fresh.median);
    for (std::size_t i = 0; i < answers.size(); ++i) {
      const auto& a = answers[i];
      std::printf("%s{\"bytes\":%zu,\"host_median_us\":%.1f,\"floor_median_us\":%.1f}", i ? "," : "", a.bytes,
                  a.whole.median, a.floor_read.median + a.floor_copy.median);
    }
    std::printf("]}\n");
    return 0;
  }
  std::printf("one-row select, %d rounds each (SQLite %s)\n", rounds, sqlite3_libversion());
  std::printf("first load (create file, ten migrations): %.1f ms\n", load_ms);
  print("router round trip (plugin:sql|select)", routed);
  print("raw C API, prepared statement reused", raw_kept);
  print("raw C API, prepared each time", raw_fresh);
  std::printf("router overhead over the reused raw statement (median): %.1f us\n", routed.median - raw_kept.median);
  std::printf("\none-row write (UPDATE), %d rounds each\n", rounds);
  print("router round trip (plugin:sql|execute)", routed_write);
  print("raw C API, prepared statement reused", raw_write);
  std::printf("write ratio to the raw statement (median): %.2fx\n", routed_write.median / raw_write.median);
  std::printf("\nlarge answers (\"listExpenses\" of a show with receipts), %d rounds each, medians:\n", big_rounds);
  for (std::size_t i = 0; i < answers.size(); ++i) {
    const auto& a = answers[i];
    const double floor = a.floor_read.median + a.floor_copy.median;
    std::printf(
        "%-7s %8.2f MB  host %7.2f ms (rows %7.2f ms, answer text %7.2f ms)   floor %7.2f ms (C API rows %6.2f ms, "
        "one copy %6.2f ms)   ratio %5.2fx\n",
        ANSWER_SIZES[i].name, static_cast<double>(a.bytes) / 1e6, a.whole.median / 1000, a.rows.median / 1000,
        a.text.median / 1000, floor / 1000, a.floor_read.median / 1000, a.floor_copy.median / 1000,
        a.whole.median / floor);
    std::printf(
        "        on one thread: rows as a JSON value, dumped %7.2f ms; rows written as text %7.2f ms (%5.2fx the "
        "floor)\n",
        a.on_thread_tree.median / 1000, a.on_thread_text.median / 1000, a.on_thread_text.median / floor);
  }
  return 0;
}
