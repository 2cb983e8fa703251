// Database files the app cannot use: "load" refuses each one with the layer's text and leaves the
// file and its folder exactly as they were. And the file left empty by a first start on a full
// disk, which is made in WAL mode like a new one.

#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>

#include "migrations.hpp"
#include "support.hpp"

namespace lark::sql::testing {
namespace {

// The fixture's file path assumes this URL names larkspan.db inside the folder handed to
// make_plugin; every case checks that path.
const std::string URL = app::DATABASE_URL;
// Cases forge or alter rows of this table by hand to stand for histories the layer did not write
// itself.
const std::string HISTORY = MIGRATION_HISTORY_TABLE;

// If the file cannot be opened, both iterators are at end at once, so the result is an empty
// string.
std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates first, so writing an empty string leaves a zero-length file, as
// EmptyFileIsMadeInWalModeBeforeTheSchema needs.
void write_bytes(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A set compares equal whatever order the directory is walked in, so before and after differ only
// if a name was added or removed, such as a -wal, -shm or journal file.
std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// The app folder sits one level below the temporary folder, so a case can delete and rebuild it,
// or take away its permissions, without touching the TempDir itself.
class DamagedFile : public ::testing::Test {
 public:
  TempDir tmp;
  fs::path dir = tmp.path() / "com.larkspan.app";
  fs::path file = dir / "larkspan.db";

  // Each call builds its own plugin and ends it with on_exit, so no connection is left holding the
  // file when the test reads or damages it afterwards.
  shell::Result load() {
    auto plugin = make_plugin(dir, {{URL, app::schema_migrations()}});
    auto r = call(*plugin, "load", {{"db", URL}});
    plugin->on_exit();
    return r;
  }

  // A file as a user's machine has it: the whole schema, a profile and enough clients that the
  // records fill many pages past the schema's.
  void make_used_file() {
    // The first load creates the folder and the file and runs every migration; RawDb then writes
    // straight to the file the plugin has already let go of.
    ASSERT_TRUE(load().ok);
    RawDb raw(file);
    raw.exec("INSERT INTO company_profile (id, business_name) VALUES (1, 'Stagehand LLC')");
    // 300 rows, each with 400 characters of notes (printf's '%.400c' repeats 'x' 400 times), come
    // to about 120 KB, so the records spread across many 4096-byte pages beyond the schema's.
    raw.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
             "INSERT INTO clients (company, notes) SELECT 'Client ' || i, printf('%.400c', 'x') FROM n");
  }
};

TEST_F(DamagedFile, LoadRefusesEachAndChangesNothing) {
  struct Case {
    const char* name;
    std::function<void(DamagedFile&)> damage;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"garbage pages after the first",
       [](DamagedFile& t) {
         std::string bytes = read_bytes(t.file);
         // A fixed seed gives the same garbage on every run. Bytes from offset 4096 on are
         // overwritten, so the first 4096 bytes, which hold the header, stay whole.
         std::mt19937 random(25);
         for (std::size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(random());
         write_bytes(t.file, bytes);
       },
       "error returned from database: (code: 11) database disk image is malformed"},
      {"garbage header",
       [](DamagedFile& t) {
         std::string bytes = read_bytes(t.file);
         const std::string junk = "not a database, whatever it once was";
         // Only the first 36 bytes are replaced, enough to wipe out the header's opening, while
         // the size and every later page stay as they were.
         bytes.replace(0, junk.size(), junk);
         write_bytes(t.file, bytes);
       },
       "error returned from database: (code: 26) file is not a database"},
      {"cut short to half", [](DamagedFile& t) { fs::resize_file(t.file, fs::file_size(t.file) / 2 / 4096 * 4096); },
       "error returned from database: (code: 11) database disk image is malformed"},
      {"cut short by its last page", [](DamagedFile& t) { fs::resize_file(t.file, fs::file_size(t.file) - 4096); },
       "error returned from database: (code: 11) database disk image is malformed"},
      {"cut short inside its first page", [](DamagedFile& t) { fs::resize_file(t.file, 1000); },
       "error returned from database: (code: 11) database disk image is malformed"},
      {"a folder in its place",
       [](DamagedFile& t) {
         // The directory takes the file's exact name, so the open fails even though the folder
         // around it is fine.
         fs::remove(t.file);
         fs::create_directory(t.file);
       },
       "error returned from database: (code: 14) unable to open database file"},
      {"a migration from a newer version",
       [](DamagedFile& t) {
         // Version 11 is one past anything the app's migrations resolve, so the history names a
         // migration the layer has never heard of.
         RawDb(t.file).exec("INSERT INTO " + HISTORY +
                            " (version, description, success, checksum, execution_time)"
                            " VALUES (11, 'from_a_newer_larkspan', TRUE, x'00', 1)");
       },
       "migration 11 was previously applied but is missing in the resolved migrations"},
      {"a migration marked failed",
       [](DamagedFile& t) { RawDb(t.file).exec("UPDATE " + HISTORY + " SET success = FALSE WHERE version = 7"); },
       "migration 7 is partially applied; fix and remove row from `" + HISTORY + "` table"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a freshly built file, because the previous case's damage would
    // otherwise carry over.
    fs::remove_all(dir);
    make_used_file();
    c.damage(*this);
    const auto before = listing(dir);
    // In the folder case there is no regular file to read, so an empty string stands in and the
    // byte comparison further down is skipped.
    const std::string bytes = fs::is_regular_file(file) ? read_bytes(file) : "";

    // This plugin is kept across two load calls, unlike load(), so the second call can show that
    // the refusal repeats on the same instance.
    auto plugin = make_plugin(dir, {{URL, app::schema_migrations()}});
    auto r = call(*plugin, "load", {{"db", URL}});
    EXPECT_FALSE(r.ok);
    // Only the first c.error.size() characters are compared, so any text the layer adds after the
    // database's message still passes.
    EXPECT_EQ(r.error.substr(0, c.error.size()), c.error) << r.error;
    // A refused load must leave no pooled connection open, or a later call could see a pool for a
    // file it never loaded.
    EXPECT_EQ(plugin->open_connections(URL), 0u);
    // Asking again meets the same refusal.
    EXPECT_EQ(call(*plugin, "load", {{"db", URL}}).error, r.error);
    plugin->on_exit();

    EXPECT_EQ(listing(dir), before);  // no -wal or -shm left behind
    if (fs::is_regular_file(file)) {
      EXPECT_TRUE(read_bytes(file) == bytes) << "the file was changed";
    }
  }
}

// Whether this process may read and write any file whatever its permissions (root's
// CAP_DAC_OVERRIDE or CAP_DAC_READ_SEARCH in its effective set).
bool overrides_file_permissions() {
  // On systems without /proc the stream fails, the loop does not run and the answer is false, so
  // the permission cases run in-process.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // rfind at position 0 is a prefix test. substr(7) drops "CapEff:", stoull skips the tab and
    // reads hex, and the mask 0b110 tests bits 1 and 2, the two DAC capabilities named above.
    if (line.rfind("CapEff:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) & 0b110) != 0;
  }
  return false;
}

// The cases where the file's permissions decide. Under root they run only in the copy of this
// binary that UnderFilePermissions starts without root's override (as an ordinary user would be).
TEST_F(DamagedFile, FilePermissionsRefusedAndNothingChanged) {
  if (overrides_file_permissions()) GTEST_SKIP() << "run by DamagedFile.UnderFilePermissions";
  struct Case {
    const char* name;
    std::function<void(DamagedFile&)> damage;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a file that can be read but not written",
       [](DamagedFile& t) { fs::permissions(t.file, fs::perms::owner_read | fs::perms::group_read); },
       "error returned from database: (code: 8) attempt to write a readonly database"},
      {"a file that cannot be read", [](DamagedFile& t) { fs::permissions(t.file, fs::perms::none); },
       "error returned from database: (code: 14) unable to open database file"},
      {"a folder that cannot be written",
       [](DamagedFile& t) {
         // replace leaves only r-x for the owner, so the file can still be opened but no -wal or
         // -shm file can be created beside it. 1544 is an extended code whose low byte is 8, the
         // same read-only class as the first case.
         fs::permissions(t.dir, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
       },
       "error returned from database: (code: 1544) attempt to write a readonly database"},
      {"a folder that cannot be written, without the file",
       [](DamagedFile& t) {
         fs::remove(t.file);
         fs::permissions(t.dir, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
       },
       "error returned from database: (code: 14) unable to open database file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case may have left the folder without write permission, and remove_all cannot
    // delete entries from a folder it cannot write, so owner rights come back first.
    if (fs::exists(dir)) fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir);
    make_used_file();
    c.damage(*this);
    const auto before = listing(dir);
    struct stat was {};
    // The file may be unreadable, so its size and modification time from stat stand in for
    // comparing its bytes.
    const bool had_file = ::stat(file.c_str(), &was) == 0;

    auto r = load();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);

    EXPECT_EQ(listing(dir), before);
    struct stat is {};
    // Whether the file exists must be the same as before the load; when it does, its size and
    // modification time to the nanosecond must be unchanged.
    ASSERT_EQ(::stat(file.c_str(), &is) == 0, had_file);
    if (had_file) {
      EXPECT_EQ(is.st_size, was.st_size);
      EXPECT_EQ(is.st_mtim.tv_sec, was.st_mtim.tv_sec);
      EXPECT_EQ(is.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
    }
  }
  // Restores owner rights, so the TempDir can delete the folder and the file when the test ends.
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
  if (fs::exists(file)) fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(DamagedFileAsRoot, UnderFilePermissions) {
  if (!overrides_file_permissions()) GTEST_SKIP() << "file permissions hold for this process already";
  // The child is the same test binary, found through /proc, so it carries exactly the cases this
  // process has.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  // setpriv removes the two capabilities from the bounding set before exec, so the child, though
  // root, has no override. There overrides_file_permissions returns false, and the filter runs
  // just the permission test. 2>&1 gathers stderr into the output read here.
  const std::string command = "setpriv --bounding-set=-dac_override,-dac_read_search -- '" + self +
                              "' --gtest_filter=DamagedFile.FilePermissionsRefusedAndNothingChanged 2>&1";
  FILE* child = ::popen(command.c_str(), "r");
  ASSERT_NE(child, nullptr);
  std::string output;
  char chunk[4096];
  while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, child)) output.append(chunk, n);
  // pclose returns the child's wait status, which WIFEXITED and WEXITSTATUS decode.
  const int status = ::pclose(child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  // It ran, rather than skipping again.
  EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
  // A child that skipped would also exit 0, so the output must show one passed test and no
  // SKIPPED.
  EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;
}

TEST_F(DamagedFile, CutShortIsAllowedWhileTheWriteAheadLogHoldsTheRest) {
  // After a crash the newest pages may live only in the write-ahead log: that file is whole.
  make_used_file();
  {
    // While this connection is open, closing writer is not the last close, so the log is not
    // checkpointed into the main file.
    RawDb held(file);  // keeps the log from being folded back at the end
    RawDb writer(file);
    // Without this, SQLite would fold the log back into the main file by itself once it grew past
    // its default size during the 300-row insert.
    writer.exec("PRAGMA wal_autocheckpoint = 0");
    writer.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                "INSERT INTO clients (company, notes) SELECT 'Later ' || i, printf('%.400c', 'y') FROM n");
    ASSERT_GT(fs::file_size(dir / "larkspan.db-wal"), 0u);
    // The copy is taken while both connections are still open: its main file lacks the newest
    // pages, and only the copied log holds them. No -shm file is copied.
    const auto copy = tmp.path() / "copy";
    fs::create_directories(copy);
    fs::copy_file(file, copy / "larkspan.db");
    fs::copy_file(dir / "larkspan.db-wal", copy / "larkspan.db-wal");
    // Pointing the fixture at the copy makes load() open the copy instead of the originals, which
    // are still held.
    dir = copy;
    file = copy / "larkspan.db";
  }
  auto r = load();
  ASSERT_TRUE(r.ok) << r.error;
  // 300 clients from make_used_file plus 300 that lived only in the log gives 600, proving the log
  // was replayed.
  EXPECT_EQ(RawDb(file).scalar("SELECT count(*) FROM clients"), "600");
}

TEST_F(DamagedFile, EmptyFileIsMadeInWalModeBeforeTheSchema) {
  fs::create_directories(dir);
  // A zero-length file, as a first start on a full disk leaves it.
  write_bytes(file, "");
  auto r = load();
  ASSERT_TRUE(r.ok) << r.error;
  RawDb raw(file);
  // The journal mode is stored in the file's header, so a new connection reads back "wal" only if
  // the load switched modes before writing the schema.
  EXPECT_EQ(raw.scalar("PRAGMA journal_mode"), "wal");
  // Ten successful history rows means every migration in app::schema_migrations ran on the empty
  // file.
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM " + HISTORY + " WHERE success"), "10");
}

}  // namespace
}  // namespace lark::sql::testing
