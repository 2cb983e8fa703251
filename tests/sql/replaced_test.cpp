// The database file replaced or removed while the layer has it open: a backup copied over it (the
// same inode rewritten), another file moved over it, or the file deleted, each with and without its
// -wal and -shm. The next select and execute fail with the layer's text, nothing is written into
// whatever is at the path, that is a sound database, and a fresh start opens it.

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

#include "migrations.hpp"
#include "support.hpp"

namespace lark::sql::testing {
namespace {

const std::string URL = app::DATABASE_URL;
const std::vector<std::string> COMPANIONS = {"", "-wal", "-shm"};

std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// As cp does: the bytes written into the file that is there, not a new one.
void copy_in_place(const fs::path& from, const fs::path& to) {
  const std::string bytes = read_bytes(from);
  std::ofstream out(to, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
  ASSERT_TRUE(out) << to;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

ino_t inode(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The files at `file`'s path and its companions, by suffix, with their bytes.
std::map<std::string, std::string> files_at(const fs::path& file) {
  std::map<std::string, std::string> out;
  for (const auto& suffix : COMPANIONS) {
    const fs::path p = file.string() + suffix;
    if (fs::exists(p)) out[suffix] = read_bytes(p);
  }
  return out;
}

class Replaced : public ::testing::Test {
 public:
  TempDir tmp;
  fs::path dir = tmp.path() / "com.larkspan.app";
  fs::path file = dir / "larkspan.db";
  fs::path backup = tmp.path() / "backup" / "larkspan.db";

  static shell::Result execute(SqlPlugin& p, const std::string& q) {
    return call(p, "execute", {{"db", URL}, {"query", q}, {"values", json::array()}});
  }
  static shell::Result select(SqlPlugin& p, const std::string& q) {
    return call(p, "select", {{"db", URL}, {"query", q}, {"values", json::array()}});
  }
  static std::string count_of_clients(SqlPlugin& p) {
    auto r = select(p, "SELECT count(*) AS n FROM clients");
    return r.ok ? r.value.at(0).at("n").dump() : r.error;
  }

  // A backup of the records made earlier: fewer pages than the file in use, and, when
  // `with_log`, its newest client only in its -wal, as a copy taken while it was open has it.
  void make_backup(bool with_log) {
    fs::create_directories(backup.parent_path());
    {
      auto p = make_plugin(backup.parent_path(), {{URL, app::schema_migrations()}});
      ASSERT_TRUE(call(*p, "load", {{"db", URL}}).ok);
      ASSERT_TRUE(execute(*p, "INSERT INTO clients (company) VALUES ('Backup 1'), ('Backup 2')").ok);
      p->on_exit();
    }
    if (!with_log) return;
    RawDb held(backup);  // keeps the log from being folded back when the writer closes
    held.scalar("SELECT count(*) FROM clients");
    {
      RawDb writer(backup);
      writer.exec("PRAGMA wal_autocheckpoint = 0");
      writer.exec("INSERT INTO clients (company) VALUES ('Backup 3, in the log')");
    }
    ASSERT_GT(fs::file_size(backup.string() + "-wal"), 0u);
    const auto copy = tmp.path() / "backup-with-log";
    fs::create_directories(copy);
    for (const auto& suffix : COMPANIONS)
      fs::copy_file(backup.string() + suffix, copy.string() + "/larkspan.db" + suffix);
    backup = copy / "larkspan.db";
  }
};

TEST_F(Replaced, TheLayerStopsAndLeavesWhatIsAtThePathAsItIs) {
  struct Case {
    const char* name;
    bool with_log;  // the -wal and -shm go with the file
    std::function<void(Replaced&)> replace;
    std::string clients_after_restart;  // what a fresh start finds
  };
  const Case cases[] = {
      {"a backup copied over it", false,
       [](Replaced& t) {
         const ino_t before = inode(t.file);
         copy_in_place(t.backup, t.file);
         ASSERT_EQ(inode(t.file), before) << "cp rewrites the same file";
       },
       "2"},
      {"a backup copied over it with its -wal and -shm", true,
       [](Replaced& t) {
         for (const auto& suffix : COMPANIONS) copy_in_place(t.backup.string() + suffix, t.file.string() + suffix);
       },
       "3"},
      {"another file moved over it", false,
       [](Replaced& t) {
         fs::copy_file(t.backup, t.dir / "incoming.db");
         fs::rename(t.dir / "incoming.db", t.file);
       },
       "2"},
      {"another file moved over it with its -wal and -shm", true,
       [](Replaced& t) {
         for (const auto& suffix : COMPANIONS) {
           fs::copy_file(t.backup.string() + suffix, t.dir / ("incoming" + suffix));
           fs::rename(t.dir / ("incoming" + suffix), t.file.string() + suffix);
         }
       },
       "3"},
      {"deleted", false, [](Replaced& t) { fs::remove(t.file); }, "0"},
      {"deleted with its -wal and -shm", true,
       [](Replaced& t) {
         for (const auto& suffix : COMPANIONS) fs::remove(t.file.string() + suffix);
       },
       "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(tmp.path());
    fs::create_directories(tmp.path());
    backup = tmp.path() / "backup" / "larkspan.db";
    make_backup(c.with_log);

    auto plugin = make_plugin(dir, {{URL, app::schema_migrations()}});
    ASSERT_TRUE(call(*plugin, "load", {{"db", URL}}).ok);
    ASSERT_TRUE(execute(*plugin,
                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                        "INSERT INTO clients (company, notes) SELECT 'In use ' || i, printf('%.400c', 'x') FROM n")
                    .ok);
    // Two connections of the pool are open when the file is replaced.
    auto reading = start(*plugin, "select", {{"db", URL}, {"query", "SELECT company FROM clients"}});
    ASSERT_EQ(count_of_clients(*plugin), "200");
    ASSERT_TRUE(reading.get().ok);

    c.replace(*this);
    const auto replacement = files_at(file);

    const std::string lost = "the database file " + fs::weakly_canonical(file).string() +
                             " was replaced or removed while it was open; nothing more is read from it or written "
                             "to it until the program is started again";
    EXPECT_EQ(execute(*plugin, "INSERT INTO clients (company) VALUES ('After')").error, lost);
    EXPECT_EQ(select(*plugin, "SELECT count(*) FROM clients").error, lost);
    EXPECT_EQ(call(*plugin, "batch",
                   {{"db", URL},
                    {"statements", json::array({{{"query", "INSERT INTO clients (company) VALUES ('Batch')"}}})}})
                  .error,
              lost);
    // Asking to open it again in the same run meets the same text.
    EXPECT_EQ(call(*plugin, "load", {{"db", URL}}).error, lost);
    plugin->on_exit();
    plugin.reset();
    EXPECT_TRUE(files_at(file) == replacement) << "something was written at the path";

    if (fs::exists(file)) {
      EXPECT_EQ(RawDb(file).scalar("PRAGMA integrity_check"), "ok");
    }
    // A fresh start opens the file that is there (a new one where it was deleted).
    auto restarted = make_plugin(dir, {{URL, app::schema_migrations()}});
    auto loaded = call(*restarted, "load", {{"db", URL}});
    ASSERT_TRUE(loaded.ok) << loaded.error;
    EXPECT_EQ(count_of_clients(*restarted), c.clients_after_restart);
    EXPECT_TRUE(execute(*restarted, "INSERT INTO clients (company) VALUES ('After the restart')").ok);
    restarted->on_exit();
    EXPECT_EQ(RawDb(file).scalar("PRAGMA integrity_check"), "ok");
  }
}

// Between write turns the file holds every write and its log is empty, so a copy of the file alone
// is a whole backup, and a file copied over it never meets this run's log at the next start.
TEST_F(Replaced, EachWriteLeavesTheFileWholeAndTheLogEmpty) {
  auto plugin = make_plugin(dir, {{URL, app::schema_migrations()}});
  ASSERT_TRUE(call(*plugin, "load", {{"db", URL}}).ok);
  ASSERT_TRUE(execute(*plugin, "INSERT INTO clients (company) VALUES ('Saved')").ok);
  EXPECT_EQ(fs::file_size(file.string() + "-wal"), 0u);
  const auto copy = tmp.path() / "copy";
  fs::create_directories(copy);
  fs::copy_file(file, copy / "larkspan.db");
  EXPECT_EQ(RawDb(copy / "larkspan.db").scalar("SELECT company FROM clients"), "Saved");
  // The files are the layer's own as long as nobody else touches them: reads and writes go on.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(execute(*plugin, "INSERT INTO clients (company) VALUES ('More')").ok);
    EXPECT_EQ(count_of_clients(*plugin), std::to_string(i + 2));
  }
  plugin->on_exit();
  EXPECT_FALSE(fs::exists(file.string() + "-wal"));
  EXPECT_FALSE(fs::exists(file.string() + "-shm"));
}

// Reads and writes at once, from many threads, on a file nobody else touches: a read that looked
// at the files just before another connection's write turn recorded them must not take that write
// for a replacement. (A read preempted between its look and its comparison did, on a busy machine.)
TEST_F(Replaced, ReadsDuringOtherConnectionsWritesNeverTakeThemForAReplacement) {
  auto plugin = make_plugin(dir, {{URL, app::schema_migrations()}});
  ASSERT_TRUE(call(*plugin, "load", {{"db", URL}}).ok);
  constexpr int ROUNDS = 300;
  std::atomic<bool> writing{true};
  std::atomic<int> failures{0};
  std::string first_failure;
  std::mutex failure_mutex;
  const auto failed = [&](const shell::Result& r) {
    if (r.ok) return;
    std::lock_guard lock(failure_mutex);
    if (failures++ == 0) first_failure = r.error;
  };
  std::vector<std::thread> readers;
  for (int t = 0; t < 6; ++t) {
    readers.emplace_back([&] {
      while (writing && failures == 0) failed(select(*plugin, "SELECT count(*) AS n FROM clients"));
    });
  }
  for (int i = 0; i < ROUNDS && failures == 0; ++i)
    failed(execute(*plugin, "INSERT INTO clients (company) VALUES ('W')"));
  writing = false;
  for (auto& t : readers) t.join();
  EXPECT_EQ(failures, 0) << first_failure;
  plugin->on_exit();
}

// Idle connections are closed (the last one folding back and removing the log as SQLite does), and
// new ones make a new log: the layer goes on as before, and still knows the file it left.
TEST_F(Replaced, AFileReplacedWhileNoConnectionIsOpenIsNoticedToo) {
  make_backup(false);
  PoolOptions quick;
  quick.idle_timeout = std::chrono::milliseconds(20);
  auto plugin = make_plugin(dir, {{URL, app::schema_migrations()}}, quick);
  ASSERT_TRUE(call(*plugin, "load", {{"db", URL}}).ok);
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(execute(*plugin, "INSERT INTO clients (company) VALUES ('In use')").ok);
    // The last close removes the log once it has found the file as it was left.
    ASSERT_TRUE(eventually([&] { return !fs::exists(file.string() + "-wal"); }));
  }
  EXPECT_EQ(count_of_clients(*plugin), "2");

  ASSERT_TRUE(eventually([&] { return !fs::exists(file.string() + "-wal"); }));
  copy_in_place(backup, file);
  const auto replacement = files_at(file);
  EXPECT_NE(select(*plugin, "SELECT count(*) FROM clients").error.find("was replaced or removed while it was open"),
            std::string::npos);
  plugin->on_exit();
  EXPECT_TRUE(files_at(file) == replacement) << "something was written at the path";
}

}  // namespace
}  // namespace lark::sql::testing
