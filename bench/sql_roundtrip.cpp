// Prints the time of a one-row "plugin:sql|select" through the router (permission check, worker
// thread, pool, binding, decoding, answer) next to the same statement on the plain SQLite C API.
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

#include "local_db.hpp"

namespace fs = std::filesystem;
using lark::shell::json;
using Clock = std::chrono::steady_clock;

namespace {

const char* QUERY = "SELECT id, company, email, city, archived, created_at FROM clients WHERE id = $1";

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
  const Figures routed = measure(rounds, [&] {
    auto r = local->call("plugin:sql|select", select_args);
    if (!r.ok || r.value.size() != 1) std::abort();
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
  sqlite3_close_v2(db);

  local.reset();  // closes the pool before its files go
  fs::remove_all(dir);

  if (as_json) {
    std::printf("{\"rounds\":%d,\"routed_median_us\":%.2f,\"raw_kept_median_us\":%.2f,\"raw_fresh_median_us\":%.2f}\n",
                rounds, routed.median, raw_kept.median, raw_fresh.median);
    return 0;
  }
  std::printf("one-row select, %d rounds each (SQLite %s)\n", rounds, sqlite3_libversion());
  std::printf("first load (create file, ten migrations): %.1f ms\n", load_ms);
  print("router round trip (plugin:sql|select)", routed);
  print("raw C API, prepared statement reused", raw_kept);
  print("raw C API, prepared each time", raw_fresh);
  std::printf("router overhead over the reused raw statement (median): %.1f us\n", routed.median - raw_kept.median);
  return 0;
}
