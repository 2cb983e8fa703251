// The SQL layer's commands as the page sends them: a few calls handed over one after another
// without waiting, as the page's first reads follow the load, then all answers awaited. Input:
// lines of "command<TAB>arguments as JSON". A `query` text (also in a batch's statements) picks
// one of a few fixed statements by its length, so the arguments' shape is what varies and no
// statement can run away; the SQL text itself is the sql_params target's.
// Checks: nothing crashes; every call is answered exactly once, within the time limit, whatever
// was loaded, failed to load or was still loading when it arrived.
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "larkspan/shell/services.hpp"
#include "larkspan/shell/wire.hpp"
#include "larkspan/sql/sql_plugin.hpp"

using lark::shell::json;

namespace {

const char* const QUERIES[] = {
    "SELECT 1 AS one",
    "SELECT v FROM t WHERE v > $1",
    "INSERT INTO t (v) VALUES ($1)",
    "UPDATE t SET v = v + 1 WHERE v = ?",
    "DELETE FROM t",
    "SELECT * FROM missing_table",
    "BEGIN",
};

void fix_queries(json& args) {
  if (!args.is_object()) return;
  if (auto it = args.find("query"); it != args.end() && it->is_string()) {
    *it = QUERIES[it->get_ref<const std::string&>().size() % std::size(QUERIES)];
  }
  if (auto it = args.find("statements"); it != args.end() && it->is_array()) {
    for (auto& statement : *it) fix_queries(statement);
  }
}

std::filesystem::path fresh_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "lark-fuzz-calls-XXXXXX").string();
  if (!mkdtemp(pattern.data())) std::abort();
  return pattern;
}

struct Answers {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> count;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  std::vector<std::pair<std::string, json>> calls;
  for (std::size_t at = 0; at < in.size() && calls.size() < 8;) {
    auto end = in.find('\n', at);
    if (end == std::string_view::npos) end = in.size();
    const auto line = in.substr(at, end - at);
    at = end + 1;
    const auto tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    json args;
    try {
      args = lark::shell::read_json(line.substr(tab + 1));
    } catch (const std::exception&) {
      continue;
    }
    fix_queries(args);
    calls.emplace_back(std::string(line.substr(0, tab)), std::move(args));
  }
  if (calls.empty()) return 0;

  const auto folder = fresh_folder();
  {
    lark::sql::MigrationMap migrations = {
        {"sqlite:a.db", {{1, "t", "CREATE TABLE t (v INTEGER);"}}},
        {"sqlite:broken.db", {{1, "broken", "CREATE TABLE broken (;"}}},
    };
    lark::sql::SqlPlugin plugin(std::move(migrations));
    lark::shell::Services services;
    services.identifier = "com.larkspan.fuzz";
    services.app_config_dir = folder;
    plugin.setup(services);

    auto answers = std::make_shared<Answers>();
    answers->count.assign(calls.size(), 0);
    std::vector<bool> taken(calls.size(), false);
    for (std::size_t i = 0; i < calls.size(); ++i) {
      lark::shell::Request request;
      request.command = "plugin:sql|" + calls[i].first;
      request.args = calls[i].second;
      lark::shell::Respond respond = [answers, i](const lark::shell::Result&) {
        std::lock_guard lock(answers->mutex);
        ++answers->count[i];
        answers->changed.notify_all();
      };
      taken[i] = plugin.handle(calls[i].first, request, respond);
    }
    std::unique_lock lock(answers->mutex);
    const bool all = answers->changed.wait_for(lock, std::chrono::seconds(8), [&] {
      for (std::size_t i = 0; i < calls.size(); ++i) {
        if (taken[i] && answers->count[i] == 0) return false;
      }
      return true;
    });
    if (!all) std::abort();  // a call never answered
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (answers->count[i] != (taken[i] ? 1 : 0)) std::abort();
    }
    lock.unlock();
    plugin.on_exit();
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return 0;
}
