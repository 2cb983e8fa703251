#pragma once
// What the SQL layer's tests share: a throwaway folder, a plugin set up on it, calls that wait
// for their answer, and a plain SQLite handle for looking at the file from outside the layer.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include "temp_dir.hpp"

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "larkspan/shell/services.hpp"
#include "larkspan/shell/wire.hpp"
#include "larkspan/sql/sql_plugin.hpp"

namespace lark::sql::testing {

using json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// Long enough for any call on a loaded machine; a call that never answers fails the test.
inline constexpr auto ANSWER_DEADLINE = std::chrono::seconds(60);

// Folders named after the area, so a leftover one says whose it is.
struct TempDir : lark::testing::TempDir {
  TempDir() : lark::testing::TempDir("lark-sql") {}
};

// An answer that has not come yet.
class Pending {
 public:
  explicit Pending(std::future<shell::Result> f) : future_(std::move(f)) {}
  bool ready() const { return future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  shell::Result get() {
    if (future_.wait_for(ANSWER_DEADLINE) != std::future_status::ready) {
      ADD_FAILURE() << "the call was not answered";
      return shell::Result::failure("<no answer>");
    }
    return future_.get();
  }

 private:
  std::future<shell::Result> future_;
};

// Waits, up to the answer deadline, until `pred` holds.
template <class Pred>
bool eventually(Pred pred) {
  const auto deadline = std::chrono::steady_clock::now() + ANSWER_DEADLINE;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

inline Pending start(shell::Plugin& plugin, const std::string& command, json args) {
  auto promise = std::make_shared<std::promise<shell::Result>>();
  auto answers = std::make_shared<int>(0);
  Pending pending(promise->get_future());
  shell::Request request;
  request.command = "plugin:sql|" + command;
  request.args = std::move(args);
  shell::Respond respond = [promise, answers](shell::Result r) {
    // A select answers with its text written; the tests look at the value the page reads from it.
    if (!r.text.empty()) r.value = shell::answer_value(r);
    // A second answer would be a fault of the layer.
    if ((*answers)++ == 0) promise->set_value(std::move(r));
    else ADD_FAILURE() << "answered twice";
  };
  EXPECT_TRUE(plugin.handle(command, request, respond)) << command;
  return pending;
}

inline shell::Result call(shell::Plugin& plugin, const std::string& command, json args) {
  return start(plugin, command, std::move(args)).get();
}

// A plugin whose database folder is `dir`, set up as the shell does.
inline std::unique_ptr<SqlPlugin> make_plugin(const fs::path& dir, MigrationMap migrations, PoolOptions options = {}) {
  auto plugin = std::make_unique<SqlPlugin>(std::move(migrations), options);
  shell::Services services;
  services.identifier = "com.larkspan.app";
  services.app_config_dir = dir;
  plugin->setup(services);
  return plugin;
}

// Direct access to a database file, bypassing the layer.
class RawDb {
 public:
  explicit RawDb(const fs::path& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << file << ": " << sqlite3_errmsg(db_);
    }
    sqlite3_busy_timeout(db_, 5000);
  }
  ~RawDb() { sqlite3_close_v2(db_); }
  sqlite3* handle() const { return db_; }

  void exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << (err ? err : "?");
    }
    sqlite3_free(err);
  }
  // Every value of every row as text (NULL as "NULL").
  std::vector<std::vector<std::string>> rows(const std::string& sql) {
    std::vector<std::vector<std::string>> out;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return out;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        const auto* t = sqlite3_column_text(stmt, c);
        row.push_back(
            t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(stmt, c)))
              : "NULL");
      }
      out.push_back(row);
    }
    sqlite3_finalize(stmt);
    return out;
  }
  std::string scalar(const std::string& sql) {
    auto r = rows(sql);
    return r.empty() || r[0].empty() ? "<none>" : r[0][0];
  }
  std::vector<std::string> column(const std::string& sql) {
    std::vector<std::string> out;
    for (auto& r : rows(sql)) out.push_back(r.at(0));
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace lark::sql::testing
