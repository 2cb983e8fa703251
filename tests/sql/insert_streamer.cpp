// Streams inserts through the SQL layer until it is killed. Prints "ready" once the database is
// loaded, then the number of every insert the layer has answered as done, one per line.
// Usage: lark_sql_insert_streamer FOLDER

#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <future>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "larkspan/shell/services.hpp"
#include "larkspan/sql/sql_plugin.hpp"

using lark::shell::json;

namespace {

lark::shell::Result call(lark::sql::SqlPlugin& plugin, const std::string& command, json args) {
  std::promise<lark::shell::Result> promise;
  auto future = promise.get_future();
  lark::shell::Request request;
  request.command = "plugin:sql|" + command;
  request.args = std::move(args);
  lark::shell::Respond respond = [&promise](lark::shell::Result r) { promise.set_value(std::move(r)); };
  plugin.handle(command, request, respond);
  return future.get();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " FOLDER\n";
    return 2;
  }
  const std::string url = "sqlite:stream.db";
  lark::sql::SqlPlugin plugin({{url,
                                {{1, "items",
                                  "CREATE TABLE items (n INTEGER PRIMARY KEY, writer INTEGER NOT NULL, "
                                  "payload TEXT NOT NULL);\nCREATE INDEX items_writer ON items(writer);"}}}});
  lark::shell::Services services;
  services.app_config_dir = argv[1];
  plugin.setup(services);
  if (auto r = call(plugin, "load", {{"db", url}}); !r.ok) {
    std::cerr << r.error << "\n";
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);

  std::atomic<long> next{1};
  std::mutex out;
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&, w] {
      const std::string payload(300, static_cast<char>('a' + w));
      for (;;) {
        const long n = next++;
        auto r = call(plugin, "execute",
                      {{"db", url},
                       {"query", "INSERT INTO items (n, writer, payload) VALUES ($1, $2, $3)"},
                       {"values", {n, w, payload}}});
        if (!r.ok) {
          std::lock_guard lock(out);
          // End at once so the watching test sees the stream stop instead of waiting on it.
          std::fprintf(stderr, "insert %ld failed: %s\n", n, r.error.c_str());
          std::fflush(stderr);
          _exit(1);
        }
        std::lock_guard lock(out);
        std::printf("%ld\n", n);
        std::fflush(stdout);
      }
    });
  }
  for (auto& t : writers) t.join();
}
