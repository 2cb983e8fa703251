// Writers of one process contending for the file's single write lock: while other calls keep it
// busy back to back, a writing call still gets its turn instead of failing with "database is
// locked" (SQLite's busy handler only polls, so a writer that keeps coming back first can shut
// out the others for the whole busy timeout; a read that turns into a write is refused at once).

#include <atomic>
#include <mutex>
#include <thread>

#include "support.hpp"

namespace lark::sql::testing {
namespace {

const std::string URL = "sqlite:contention.db";

// Holds the write lock for the time of a computation, with almost nothing to write: the
// statement's transaction starts before its subquery runs.
const std::string HOG =
    "UPDATE busy SET v = (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 200000) "
    "SELECT sum(x) FROM c)";

// Two writers that ask again as soon as they are answered, so that the lock is almost never
// free when a waiting writer looks.
struct Hogs {
  std::atomic<bool> stopping{false};
  std::atomic<int> calls{0};
  std::mutex mutex;
  std::vector<std::string> failures;
  std::vector<std::thread> threads;

  explicit Hogs(SqlPlugin& plugin) {
    for (int h = 0; h < 2; ++h) {
      threads.emplace_back([this, &plugin] {
        while (!stopping) {
          auto r = call(plugin, "execute", {{"db", URL}, {"query", HOG}});
          if (!r.ok) {
            std::lock_guard lock(mutex);
            failures.push_back(r.error);
          }
          ++calls;
        }
      });
    }
  }
  void stop() {
    stopping = true;
    for (auto& t : threads) t.join();
    threads.clear();
  }
  ~Hogs() { stop(); }
};

struct Probe {
  const char* name;
  const char* command;
  json (*args)(int n);
};

json query_args(const char* query, int n) { return {{"db", URL}, {"query", query}, {"values", {n}}}; }

TEST(Contention, EveryWriterGetsItsTurnWhileOthersKeepTheWriteLockBusy) {
  const Probe probes[] = {
      {"an insert", "execute", [](int n) { return query_args("INSERT INTO items (n) VALUES ($1)", n); }},
      {"a select that writes", "select",
       [](int n) { return query_args("INSERT INTO items (n) VALUES ($1) RETURNING n", n); }},
      // Its read snapshot is taken before it asks for the write lock.
      {"a read that turns into a write", "execute",
       [](int n) {
         return query_args("BEGIN; SELECT count(*) FROM items; INSERT INTO items (n) VALUES ($1); COMMIT", n);
       }},
      {"a batch", "batch",
       [](int n) {
         return json{{"db", URL}, {"statements", {{{"query", "INSERT INTO items (n) VALUES ($1)"}, {"values", {n}}}}}};
       }},
  };
  constexpr int WRITERS = 3;
  constexpr int WRITES = 8;
  for (const Probe& probe : probes) {
    SCOPED_TRACE(probe.name);
    TempDir tmp;
    auto plugin = make_plugin(tmp.path(), {{URL,
                                            {{1, "tables",
                                              "CREATE TABLE busy (v INTEGER);\nINSERT INTO busy VALUES (0);\n"
                                              "CREATE TABLE items (n INTEGER PRIMARY KEY);"}}}});
    ASSERT_TRUE(call(*plugin, "load", {{"db", URL}}).ok);

    {
      Hogs hogs(*plugin);
      // Both are answered and asking again: from now on the lock is theirs but for moments.
      ASSERT_TRUE(eventually([&] { return hogs.calls >= 4; }));
      std::mutex mutex;
      std::vector<std::string> failures;
      std::vector<std::thread> writers;
      for (int w = 0; w < WRITERS; ++w) {
        writers.emplace_back([&, w] {
          for (int k = 1; k <= WRITES; ++k) {
            const int n = w * 100 + k;
            auto r = call(*plugin, probe.command, probe.args(n));
            if (!r.ok) {
              std::lock_guard lock(mutex);
              failures.push_back("write " + std::to_string(n) + ": " + r.error);
            }
          }
        });
      }
      for (auto& t : writers) t.join();
      hogs.stop();
      EXPECT_TRUE(failures.empty()) << failures.size() << " writes failed, the first: " << failures.front();
      EXPECT_TRUE(hogs.failures.empty()) << hogs.failures.size()
                                         << " busy writes failed, the first: " << hogs.failures.front();
    }
    plugin->on_exit();
    EXPECT_EQ(RawDb(tmp.path() / "contention.db").scalar("SELECT count(*) FROM items"),
              std::to_string(WRITERS * WRITES));
  }
}

}  // namespace
}  // namespace lark::sql::testing
