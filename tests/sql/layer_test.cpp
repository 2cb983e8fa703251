// The layer's commands on a real file: binding and decoding, parameters, error texts, the
// schema's rules, the pool's limits, where the work runs, and the permission path.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

#include "larkspan/config/app_config.hpp"
#include "larkspan/shell/router.hpp"
#include "migrations.hpp"
#include "support.hpp"

namespace lark::sql::testing {
namespace {

// The app's own URL, so the fixture's schema is the full app schema, with settings, clients, shows
// and the rest.
const std::string URL = app::DATABASE_URL;

// Each test gets a new temporary folder and a plugin built with it. SetUp loads the database, so
// every test starts migrated, and TearDown's on_exit closes the pools before the folder goes away.
class Layer : public ::testing::Test {
 protected:
  TempDir tmp;
  // The file path assumes the URL names larkspan.db inside the plugin's folder; tests that read
  // through RawDb depend on it.
  fs::path file = tmp.path() / "larkspan.db";
  std::unique_ptr<SqlPlugin> plugin = make_plugin(tmp.path(), {{URL, app::schema_migrations()}});

  void SetUp() override {
    auto r = call(*plugin, "load", {{"db", URL}});
    ASSERT_TRUE(r.ok) << r.error;
  }
  void TearDown() override { plugin->on_exit(); }

  // values defaults to an empty array, so statements without parameters need no third argument.
  shell::Result select(const std::string& q, json values = json::array()) {
    return call(*plugin, "select", {{"db", URL}, {"query", q}, {"values", std::move(values)}});
  }
  shell::Result execute(const std::string& q, json values = json::array()) {
    return call(*plugin, "execute", {{"db", URL}, {"query", q}, {"values", std::move(values)}});
  }
  // These use EXPECT, not ASSERT, so a failed call is reported and the test goes on with whatever
  // value the call returned.
  json ok_select(const std::string& q, json values = json::array()) {
    auto r = select(q, std::move(values));
    EXPECT_TRUE(r.ok) << q << ": " << r.error;
    return r.value;
  }
  json ok_execute(const std::string& q, json values = json::array()) {
    auto r = execute(q, std::move(values));
    EXPECT_TRUE(r.ok) << q << ": " << r.error;
    return r.value;
  }
};

TEST_F(Layer, BindsEveryNumberAsFloatAndDecodesByStorageClass) {
  ok_execute("CREATE TABLE t (i INTEGER, r REAL, s TEXT, b BLOB, n)");
  struct Case {
    const char* column;
    json value;
    json expected;       // what "select" answers
    const char* stored;  // the storage class in the file
  };
  // Every JSON number is bound as a 64-bit float. 9007199254740993, which is 2^53+1, has no exact
  // double, rounds to 9007199254740992, and INTEGER affinity stores that. A text value goes
  // through affinity as text, so "42" becomes integer 42 while "abc" stays text.
  const Case cases[] = {
      {"i", 3, 3, "integer"},  // integral float into INTEGER: affinity makes it an integer
      {"i", 2.5, 2.5, "real"},
      {"i", "42", 42, "integer"},
      {"i", "abc", "abc", "text"},  // the declared type plays no part in decoding
      {"r", 10, 10.0, "real"},
      {"s", 3, "3.0", "text"},  // a number in a TEXT column is the text of a float
      {"s", true, "true", "text"},
      {"s", false, "false", "text"},
      {"s", json::array({1, "a"}), R"([1,"a"])", "text"},
      {"s", json::object({{"k", 1}}), R"({"k":1})", "text"},
      {"s", nullptr, nullptr, "null"},
      {"s", "héllo ✓", "héllo ✓", "text"},
      {"n", 3, 3.0, "real"},                                     // no affinity: the float stays a float
      {"i", 9007199254740993LL, 9007199254740992LL, "integer"},  // through a 64-bit float
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " <- " + c.value.dump());
    // Each case leaves exactly one row, so rows[0] is the row it just wrote.
    ok_execute("DELETE FROM t");
    ok_execute(std::string("INSERT INTO t (") + c.column + ") VALUES ($1)", json::array({c.value}));
    // typeof returns the storage class SQLite actually holds, which the stored column of the case
    // checks.
    auto rows = ok_select(std::string("SELECT ") + c.column + " AS v, typeof(" + c.column + ") AS k FROM t");
    ASSERT_EQ(rows.size(), 1u);
    // JSON equality counts 3 and 3.0 as equal, so the dump and float-kind checks after it are what
    // tell an integer answer from a float one.
    EXPECT_EQ(rows[0]["v"], c.expected);
    // As the page gets it: 3 and 3.0 are different texts (in-process the answer is read back from its text,
    // where a whole number carries no sign type).
    EXPECT_EQ(rows[0]["v"].dump(), c.expected.dump());
    EXPECT_EQ(rows[0]["v"].is_number_float(), c.expected.is_number_float());
    EXPECT_EQ(rows[0]["k"], c.stored);
  }
  // BLOBs come back as byte values; a number never equals a text.
  EXPECT_EQ(ok_select("SELECT X'00FF10' AS b, x'' AS e"), json::parse(R"([{"b":[0,255,16],"e":[]}])"));
  // The bound 3 arrives as the float 3.0, and a bare parameter compared with a text literal gets
  // no affinity conversion, so the comparison fails and no row comes back; the text "3" does
  // match.
  EXPECT_EQ(ok_select("SELECT 1 AS hit WHERE $1 = '3'", {3}), json::array());
  EXPECT_EQ(ok_select("SELECT 1 AS hit WHERE $1 = '3'", {"3"}), json::parse(R"([{"hit":1}])"));
}

TEST_F(Layer, RowsAreObjectsKeyedByColumnName) {
  ok_execute("CREATE TABLE t (a INTEGER, b TEXT)");
  ok_execute("INSERT INTO t VALUES (1, 'x'), (2, 'y')");
  EXPECT_EQ(ok_select("SELECT a, b, a * 2 AS twice FROM t ORDER BY a"),
            json::parse(R"([{"a":1,"b":"x","twice":2},{"a":2,"b":"y","twice":4}])"));
  // A query that matches nothing answers an empty array, not null.
  EXPECT_EQ(ok_select("SELECT a FROM t WHERE a > 5"), json::array());
}

TEST_F(Layer, Parameters) {
  struct Case {
    const char* query;
    json values;
    json row;
  };
  // Traces: for "?2, ?" with {10,20,30}, a=20 and b=10, because the bare count starts at 1
  // whatever ?2 took. For "?, ?, ?5, ?" with five values, the answers are 10, 20, 50 and 30.
  // Numbers come back as floats, so $1 bound to 1 answers 1.0. A parameter past the values given,
  // such as $3, reads NULL.
  const Case cases[] = {
      {"SELECT $2 AS a, $2 AS b, $1 AS c", {1, "x"}, {{"a", "x"}, {"b", "x"}, {"c", 1.0}}},
      {"SELECT $3 AS a, $1 AS b", {"one", "two"}, {{"a", nullptr}, {"b", "one"}}},
      {"SELECT ?2 AS a, ?1 AS b", {"one", "two"}, {{"a", "two"}, {"b", "one"}}},
      {"SELECT ? AS a, ? AS b, ? AS c", {"one", "two"}, {{"a", "one"}, {"b", "two"}, {"c", nullptr}}},
      // A bare "?" takes the value after the one the previous bare "?" took, whatever numbers
      // stand between them.
      {"SELECT ?2 AS a, ? AS b", {10, 20, 30}, {{"a", 20}, {"b", 10}}},
      {"SELECT ? AS a, ? AS b, ?5 AS c, ? AS d", {10, 20, 30, 40, 50}, {{"a", 10}, {"b", 20}, {"c", 50}, {"d", 30}}},
      {"SELECT ? AS a, ?1 AS b, ? AS c, $1 AS d", {"x", "y"}, {{"a", "x"}, {"b", "x"}, {"c", "y"}, {"d", "x"}}},
      // A "?" in a quoted text, a quoted name or a comment is no parameter.
      {"SELECT '?' AS a, ? AS [?], ? AS \"x?y\", ? AS `q?` /* ? */ -- ?\n",
       {"v", "w", "z"},
       {{"a", "?"}, {"?", "v"}, {"x?y", "w"}, {"q?", "z"}}},
      {"SELECT '$1' AS a, $1 AS b", {"v"}, {{"a", "$1"}, {"b", "v"}}},
      {"SELECT $1 AS a", json::array(), {{"a", nullptr}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto rows = ok_select(c.query, c.values);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], c.row);
  }
  // The count goes on across the statements of one text.
  EXPECT_EQ(ok_select("SELECT ? AS a; SELECT ? AS b", {"x", "y"}), json::parse(R"([{"a":"x"},{"b":"y"}])"));
  // Only numbered and bare parameters are accepted; a named one fails the call with this text.
  EXPECT_EQ(select("SELECT $name AS a", {1}).error,
            "parameters with non-integer names are not currently supported: $name");
  // A missing value leaves NULL, which a NOT NULL column refuses.
  EXPECT_EQ(execute("INSERT INTO settings (key, value) VALUES ($1, $3)", {"k", "v"}).error,
            "error returned from database: (code: 1299) NOT NULL constraint failed: settings.value");
}

// Statements may open other database files only inside the app's folder: VACUUM INTO and
// ATTACH elsewhere are refused, and so is a name that is not a literal or is a URI.
TEST_F(Layer, StatementsOpenNoDatabaseFileOutsideTheAppsFolder) {
  // A second temporary folder outside the app's folder; the test ends by checking it stayed empty.
  TempDir elsewhere;
  const std::string out = elsewhere.path().string();
  // The refusal text names the folder in canonical form, so the expectation must resolve links in
  // the temporary path the same way.
  const std::string folder = fs::canonical(tmp.path()).string();
  // A path through this link lies inside the folder as written but leads outside, so the check
  // must resolve links instead of comparing text.
  fs::create_directory_symlink(elsewhere.path(), tmp.path() / "link");
  // The path quoted in the refusal is the one the statement wrote, not a resolved form.
  auto outside = [&](const std::string& name) {
    return ": the database file " + name + " is outside the app's folder " + folder;
  };
  struct Case {
    std::string query;
    json values;
    std::string reason;  // how the refusal ends
  };
  // A relative name is resolved against the process's working folder, and ".." climbs out of the
  // app's folder; both are refused. ATTACH must name its file by a literal, while VACUUM INTO is
  // checked on the bound value. A "file:" URI is refused outright.
  const Case refused[] = {
      {"VACUUM INTO '" + out + "/copy.db'", json::array(), outside(out + "/copy.db")},
      {"ATTACH '" + out + "/a.db' AS a", json::array(), outside(out + "/a.db")},
      {"ATTACH '" + (tmp.path() / "link" / "b.db").string() + "' AS b", json::array(),
       outside((tmp.path() / "link" / "b.db").string())},
      {"VACUUM INTO '" + (tmp.path() / ".." / "up.db").string() + "'", json::array(),
       outside((tmp.path() / ".." / "up.db").string())},
      {"VACUUM INTO 'relative.db'", json::array(), outside("relative.db")},  // the process's folder
      {"ATTACH $1 AS c", {out + "/c.db"}, ": the database file must be named by a literal text"},
      {"VACUUM INTO $1", {out + "/d.db"}, outside(out + "/d.db")},
      {"ATTACH 'file:" + out + "/e.db' AS e", json::array(), ": a database file cannot be named by a URI"},
      {"PRAGMA temp_store_directory = '" + out + "'", json::array(),
       ": the folder of temporary database files cannot be changed"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.query);
    auto r = execute(c.query, c.values);
    ASSERT_FALSE(r.ok);
    // 23 is SQLite's authorization-denied code, so every refusal comes from the same permission
    // check before anything opens.
    EXPECT_EQ(r.error.rfind("error returned from database: (code: 23) ", 0), 0u) << r.error;
    // Guards the substr below, which would throw if the error text were shorter than the reason.
    ASSERT_GE(r.error.size(), c.reason.size());
    EXPECT_EQ(r.error.substr(r.error.size() - c.reason.size()), c.reason) << r.error;
  }
  // Checks that no refused statement created anything, either elsewhere or in the two climbing-out
  // locations.
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  EXPECT_FALSE(fs::exists("relative.db"));
  EXPECT_FALSE(fs::exists(tmp.path().parent_path() / "up.db"));

  // Inside the folder they work, and so do private databases.
  ok_execute("INSERT INTO settings (key, value) VALUES ('k', 'v')");
  // A backup inside the folder works and is a full copy, read back through a separate RawDb
  // connection.
  ok_execute("VACUUM INTO '" + (tmp.path() / "backup.db").string() + "'");
  EXPECT_EQ(RawDb(tmp.path() / "backup.db").scalar("SELECT value FROM settings"), "v");
  EXPECT_EQ(
      ok_select("ATTACH '" + (tmp.path() / "backup.db").string() + "' AS b; SELECT value FROM b.settings; DETACH b"),
      json::parse(R"([{"value":"v"}])"));
  // ":memory:" opens no file, so attaching it passes the check.
  EXPECT_EQ(ok_select("ATTACH ':memory:' AS m; SELECT 1 AS one; DETACH m"), json::parse(R"([{"one":1}])"));
  ok_select("PRAGMA temp_store_directory");
}

// execute answers [rows changed, last inserted row id].
TEST_F(Layer, ExecuteAnswersRowsChangedAndLastRowId) {
  ok_execute("CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT)");
  EXPECT_EQ(ok_execute("INSERT INTO t (v) VALUES ($1)", {"a"}), json::array({1, 1}));
  // Two rows inserted in one statement report 2 changed, and the id of the last, 3.
  EXPECT_EQ(ok_execute("INSERT INTO t (v) VALUES ($1), ($2)", {"b", "c"}), json::array({2, 3}));
  // Rows 2 and 3 match, so 2 changed; no insert ran, so the last id stays 3.
  EXPECT_EQ(ok_execute("UPDATE t SET v = 'z' WHERE id >= $1", {2}), json::array({2, 3}));
  // A statement that changes nothing reports 0, not the count of an earlier one.
  EXPECT_EQ(ok_execute("CREATE INDEX t_v ON t(v)"), json::array({0, 3}));
  EXPECT_EQ(ok_execute("DELETE FROM t WHERE id = 99"), json::array({0, 3}));
}

TEST_F(Layer, ErrorsFailOnlyTheirCallAndTheLayerKeepsServing) {
  struct Case {
    const char* command;
    json args;
    std::string error;
  };
  // "sqlite:larkspan" differs from the loaded URL only by the missing ".db" and counts as a
  // different, unloaded database. Load refuses another scheme, a missing scheme, an empty name, a
  // ".." path and an absolute path. Missing or wrongly typed keys name the command and the key.
  const Case cases[] = {
      {"select",
       {{"db", URL}, {"query", "SELEC 1"}, {"values", json::array()}},
       "error returned from database: (code: 1) near \"SELEC\": syntax error"},
      {"select",
       {{"db", URL}, {"query", "SELECT * FROM missing"}, {"values", json::array()}},
       "error returned from database: (code: 1) no such table: missing"},
      {"select",
       {{"db", "sqlite:other.db"}, {"query", "SELECT 1"}, {"values", json::array()}},
       "database sqlite:other.db not loaded"},
      {"execute",
       {{"db", "sqlite:larkspan"}, {"query", "SELECT 1"}, {"values", json::array()}},
       "database sqlite:larkspan not loaded"},
      {"load", {{"db", "mysql:larkspan.db"}}, "invalid connection url: mysql:larkspan.db"},
      {"load", {{"db", "larkspan.db"}}, "invalid connection url: larkspan.db"},
      {"load", {{"db", "sqlite:"}}, "invalid connection url: sqlite:"},
      {"load", {{"db", "sqlite:../outside.db"}}, "invalid connection url: sqlite:../outside.db"},
      {"load", {{"db", "sqlite:/tmp/elsewhere.db"}}, "invalid connection url: sqlite:/tmp/elsewhere.db"},
      {"select", {{"db", URL}}, "invalid args `query` for command `select`: command select missing required key query"},
      {"execute",
       {{"db", URL}, {"query", "SELECT 1"}, {"values", "x"}},
       "invalid args `values` for command `execute`: invalid type: string, expected a list"},
      {"load", json::object(), "invalid args `db` for command `load`: command load missing required key db"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto r = call(*plugin, c.command, c.args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
    // After every failure an ordinary select still succeeds, so no failure leaves the layer or its
    // pool stuck.
    EXPECT_EQ(ok_select("SELECT 1 AS one"), json::parse(R"([{"one":1}])"));
  }
  // Neither refused path was created on disk.
  EXPECT_FALSE(fs::exists(tmp.path().parent_path() / "outside.db"));
  EXPECT_FALSE(fs::exists("/tmp/elsewhere.db"));
  json ignored;
  shell::Request request;
  // handle answers false for a command it does not know and must never call respond for it.
  shell::Respond respond = [](const shell::Result&) { ADD_FAILURE() << "unknown command answered"; };
  EXPECT_FALSE(plugin->handle("drop", request, respond));
}

TEST(Folder, AFolderThatCannotBeMadeFailsTheLoadWithItsReason) {
  TempDir tmp;
  { std::ofstream(tmp.path() / "taken") << "a file where the folder should go"; }
  auto plugin = make_plugin(tmp.path() / "taken" / "com.larkspan.app", {{URL, app::schema_migrations()}});
  auto r = call(*plugin, "load", {{"db", URL}});
  EXPECT_FALSE(r.ok);
  // The text begins with the folder's full path; the system's reason follows after ": ".
  EXPECT_EQ(
      r.error.rfind("could not create the folder " + (tmp.path() / "taken" / "com.larkspan.app").string() + ": ", 0),
      0u)
      << r.error;
  // Once the way is clear the same plugin loads: the failed call cost nothing.
  fs::remove(tmp.path() / "taken");
  auto ok = call(*plugin, "load", {{"db", URL}});
  EXPECT_TRUE(ok.ok) << ok.error;
  plugin->on_exit();
}

TEST_F(Layer, ForeignKeysCascadeAndRefuse) {
  ok_execute("INSERT INTO clients (company) VALUES ('Acme Live')");
  ok_execute("INSERT INTO roles (name, day_rate) VALUES ('A1', 650)");
  auto add_show = [&](const char* name) {
    // [1] is the last row id, which is the new show's id.
    auto id = ok_execute("INSERT INTO shows (client_id, name) VALUES (1, $1)", {name})[1];
    // One value fills both uses of $1 in a single statement. The second shift runs past midnight
    // into the next day.
    ok_execute("INSERT INTO shifts (show_id, role_id, in_time, out_time) VALUES ($1, 1, '2026-03-01T08:00', "
               "'2026-03-01T20:00'), ($1, 1, '2026-03-02T08:00', '2026-03-03T01:00')",
               json::array({id}));
    ok_execute("INSERT INTO expenses (show_id, category, amount) VALUES ($1, 'hotel', 120.5)", json::array({id}));
    return id;
  };
  // A show row's own key is id; the other tables point at a show through show_id.
  auto count = [&](const std::string& table, const json& show) {
    return ok_select("SELECT count(*) AS n FROM " + table + " WHERE " + (table == "shows" ? "id" : "show_id") + " = $1",
                     json::array({show}))[0]["n"];
  };

  auto free_show = add_show("Festival");
  // [0] is rows changed: one show. The shifts and expenses are expected to go with it by cascade.
  EXPECT_EQ(ok_execute("DELETE FROM shows WHERE id = $1", json::array({free_show}))[0], 1);
  for (auto t : {"shows", "shifts", "expenses"}) EXPECT_EQ(count(t, free_show), 0) << t;

  auto billed = add_show("Arena tour");
  ok_execute("INSERT INTO invoices (invoice_number, client_id, show_id, issue_date, due_date) "
             "VALUES ('INV-0001', 1, $1, '2026-03-04', '2026-04-03')",
             json::array({billed}));
  ok_execute("INSERT INTO invoice_line_items (invoice_id, description) VALUES (1, 'Day 1')");
  // An invoice that references the show blocks its deletion. 787 is an extended constraint code.
  EXPECT_EQ(execute("DELETE FROM shows WHERE id = $1", json::array({billed})).error,
            "error returned from database: (code: 787) FOREIGN KEY constraint failed");
  // The refused delete removed nothing: the show and all its shifts and expenses remain.
  EXPECT_EQ(count("shows", billed), 1);
  EXPECT_EQ(count("shifts", billed), 2);
  EXPECT_EQ(count("expenses", billed), 1);
  EXPECT_EQ(execute("DELETE FROM clients WHERE id = 1").error,
            "error returned from database: (code: 787) FOREIGN KEY constraint failed");
  // Client 42 does not exist, so the insert fails on the same foreign key check.
  EXPECT_EQ(execute("INSERT INTO shows (client_id, name) VALUES (42, 'x')").error,
            "error returned from database: (code: 787) FOREIGN KEY constraint failed");

  // Deleting the invoice takes its lines; then the show can go.
  ok_execute("DELETE FROM invoices WHERE id = 1");
  // Deleting the invoice removed its line items with it, and that removal is what lets the show's
  // delete go through.
  EXPECT_EQ(ok_select("SELECT count(*) AS n FROM invoice_line_items")[0]["n"], 0);
  ok_execute("DELETE FROM shows WHERE id = $1", json::array({billed}));
  EXPECT_EQ(count("shifts", billed), 0);
}

TEST_F(Layer, CompanyProfileHoldsOnlyRowOne) {
  // The answer [1, 1] is one row changed, last row id 1.
  EXPECT_EQ(ok_execute("INSERT INTO company_profile (id, business_name) VALUES (1, 'Lark Audio')"),
            json::array({1, 1}));
  // The CHECK allows only id 1, so a second profile row is refused. 275 is an extended constraint
  // code.
  EXPECT_EQ(execute("INSERT INTO company_profile (id, business_name) VALUES (2, 'Other')").error,
            "error returned from database: (code: 275) CHECK constraint failed: id = 1");
  // The columns not given by the insert come back with their declared defaults.
  auto rows = ok_select("SELECT id, business_name, invoice_prefix, next_invoice_number, brand_color, header_style "
                        "FROM company_profile");
  EXPECT_EQ(rows, json::parse(R"([{"id":1,"business_name":"Lark Audio","invoice_prefix":"INV-",
      "next_invoice_number":1,"brand_color":"#f5a623","header_style":"band"}])"));
}

TEST_F(Layer, OpenTransactionDoesNotOutliveItsCall) {
  ok_execute("CREATE TABLE t (v INTEGER)");
  // The BEGIN is its own call; the test then shows that the next call's insert is committed on its
  // own.
  ok_execute("BEGIN");
  ok_execute("INSERT INTO t VALUES (1)");
  // The insert ran in its own call and committed on its own; the BEGIN of the earlier call did
  // not leave a transaction open that would swallow it.
  plugin->on_exit();
  // Read after on_exit through a separate connection, so the count shows only what was committed
  // to the file.
  RawDb raw(file);
  EXPECT_EQ(raw.scalar("SELECT count(*) FROM t"), "1");
}

// A writer outside the layer that holds the write lock until told to let go.
class WriteLock {
 public:
  // BEGIN IMMEDIATE takes the write lock at once, so every write through the layer waits until
  // release.
  explicit WriteLock(const fs::path& file) : raw_(file) { raw_.exec("BEGIN IMMEDIATE"); }
  // Calling release more than once commits only the first time; the destructor relies on this when
  // release was already called.
  void release() {
    if (!released_) raw_.exec("COMMIT");
    released_ = true;
  }
  ~WriteLock() { release(); }

 private:
  RawDb raw_;
  bool released_ = false;
};

// Answers in the order they arrive.
class Arrivals {
 public:
  // Each callback pushes its tag and result under the mutex and wakes next(), so answers queue in
  // the order they came.
  shell::Respond respond(int tag) {
    return [this, tag](shell::Result r) {
      std::lock_guard lock(mutex_);
      queue_.emplace_back(tag, std::move(r));
      cv_.notify_all();
    };
  }
  // Waits at most ANSWER_DEADLINE. On timeout it records a failure and returns tag -1, so the test
  // reports the missing answer instead of hanging.
  std::pair<int, shell::Result> next() {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, ANSWER_DEADLINE, [&] { return !queue_.empty(); })) {
      ADD_FAILURE() << "no answer";
      return {-1, shell::Result::failure("<none>")};
    }
    auto out = std::move(queue_.front());
    queue_.pop_front();
    return out;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::pair<int, shell::Result>> queue_;
};

// Builds the request by hand, so a test can pass its own respond to handle and keep the call
// running while the write lock is held.
shell::Request insert_request(const std::string& value) {
  shell::Request r;
  r.command = "plugin:sql|execute";
  r.args = {{"db", URL}, {"query", "INSERT INTO settings (key, value) VALUES ($1, 'v')"}, {"values", {value}}};
  return r;
}

TEST(Pool, ExhaustedPoolFailsTheWaitingCallWithTheTimeoutText) {
  TempDir tmp;
  PoolOptions small;
  // One connection and a 200 ms acquire timeout: the second insert cannot get a connection before
  // the first ends.
  small.max_connections = 1;
  small.acquire_timeout = std::chrono::milliseconds(200);
  auto plugin = make_plugin(tmp.path(), {{URL, app::schema_migrations()}}, small);
  ASSERT_TRUE(call(*plugin, "load", {{"db", URL}}).ok);

  WriteLock lock(tmp.path() / "larkspan.db");
  Arrivals arrivals;
  // Whichever insert takes the one connection waits on the lock; the other waits for the pool.
  for (int tag : {1, 2}) {
    auto request = insert_request("k" + std::to_string(tag));
    auto respond = arrivals.respond(tag);
    ASSERT_TRUE(plugin->handle("execute", request, respond));
  }
  // The first answer comes from the insert waiting for the pool, which gives up after 200 ms,
  // while the holder of the one connection is still blocked on the lock.
  auto [first_tag, first] = arrivals.next();
  EXPECT_FALSE(first.ok);
  EXPECT_EQ(first.error, "pool timed out while waiting for an open connection");
  // Only once the lock is released can the insert holding the connection finish.
  lock.release();
  auto [second_tag, second] = arrivals.next();
  EXPECT_NE(first_tag, second_tag);
  EXPECT_TRUE(second.ok) << second.error;
  // The timeout closed nothing: the pool still holds its one connection, and it serves the select.
  EXPECT_EQ(plugin->open_connections(URL), 1u);
  EXPECT_TRUE(call(*plugin, "select", {{"db", URL}, {"query", "SELECT 1"}}).ok);
  plugin->on_exit();
}

TEST(Pool, GrowsToItsLimitAndNoFurther) {
  TempDir tmp;
  PoolOptions three;
  three.max_connections = 3;
  auto plugin = make_plugin(tmp.path(), {{URL, app::schema_migrations()}}, three);
  ASSERT_TRUE(call(*plugin, "load", {{"db", URL}}).ok);
  // The load opens one connection at once; the rest are opened only as calls need them.
  EXPECT_EQ(plugin->open_connections(URL), 1u);  // one opened at once

  WriteLock lock(tmp.path() / "larkspan.db");
  Arrivals arrivals;
  // Six inserts all block on the lock: the first three each take a connection and the other three
  // wait for the pool.
  for (int tag = 0; tag < 6; ++tag) {
    auto request = insert_request("k" + std::to_string(tag));
    auto respond = arrivals.respond(tag);
    ASSERT_TRUE(plugin->handle("execute", request, respond));
  }
  // The pool grows to three under demand, the limit set above.
  EXPECT_TRUE(eventually([&] { return plugin->open_connections(URL) == 3; }));
  lock.release();
  // All six succeed once the lock is released, the three waiting ones reusing connections as they
  // come free.
  for (int i = 0; i < 6; ++i) {
    auto [tag, r] = arrivals.next();
    EXPECT_TRUE(r.ok) << tag << ": " << r.error;
  }
  // With the limit reached, no fourth connection was opened for the three that waited.
  EXPECT_EQ(plugin->open_connections(URL), 3u);
  plugin->on_exit();
  // Six rows are present after on_exit closed the pool.
  EXPECT_EQ(RawDb(tmp.path() / "larkspan.db").scalar("SELECT count(*) FROM settings"), "6");
}

TEST(Pool, IdleAndOldConnectionsAreClosedAndReplaced) {
  struct Case {
    const char* name;
    std::chrono::milliseconds idle, lifetime;
  };
  // One case closes connections for being idle 30 ms, the other for being 30 ms old; the other
  // limit is an hour, so only the one under test takes effect.
  for (const Case& c : {Case{"idle", std::chrono::milliseconds(30), std::chrono::hours(1)},
                        Case{"lifetime", std::chrono::hours(1), std::chrono::milliseconds(30)}}) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    PoolOptions opts;
    opts.idle_timeout = c.idle;
    opts.max_lifetime = c.lifetime;
    auto plugin = make_plugin(tmp.path(), {{URL, app::schema_migrations()}}, opts);
    ASSERT_TRUE(call(*plugin, "load", {{"db", URL}}).ok);
    // The connection opened at load is closed by the chosen limit, leaving none.
    EXPECT_TRUE(eventually([&] { return plugin->open_connections(URL) == 0; }));
    // An empty pool still serves: the call opens a new connection.
    auto r = call(*plugin, "execute", {{"db", URL}, {"query", "INSERT INTO settings VALUES ('a', 'b')"}});
    EXPECT_TRUE(r.ok) << r.error;
    // The new connection is closed in turn by the same limit.
    EXPECT_TRUE(eventually([&] { return plugin->open_connections(URL) == 0; }));
    plugin->on_exit();
  }
}

TEST(Threads, WorkRunsOffTheCallersThreadAndHandleReturnsAtOnce) {
  TempDir tmp;
  auto plugin = make_plugin(tmp.path(), {{URL, app::schema_migrations()}});
  ASSERT_TRUE(call(*plugin, "load", {{"db", URL}}).ok);
  // The lock keeps the insert from finishing, so an answer that came back before handle returned
  // would mean the work ran on the caller's thread.
  WriteLock lock(tmp.path() / "larkspan.db");

  auto promise = std::make_shared<std::promise<std::thread::id>>();
  auto future = promise->get_future();
  auto request = insert_request("slow");
  // The respond callback records the thread it runs on; comparing that id with this thread's id
  // shows where the work ran.
  shell::Respond respond = [promise](const shell::Result& r) {
    EXPECT_TRUE(r.ok) << r.error;
    promise->set_value(std::this_thread::get_id());
  };
  ASSERT_TRUE(plugin->handle("execute", request, respond));
  // The statement cannot finish while the lock is held, yet handle has returned.
  EXPECT_NE(future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  lock.release();
  ASSERT_EQ(future.wait_for(ANSWER_DEADLINE), std::future_status::ready);
  // The answer was given on a thread other than the test's.
  EXPECT_NE(future.get(), std::this_thread::get_id());
  plugin->on_exit();
}

TEST(Lifecycle, ExitClosesThePoolsAndCloseCommandToo) {
  TempDir tmp;
  auto plugin = make_plugin(tmp.path(), {{URL, app::schema_migrations()}});
  ASSERT_TRUE(call(*plugin, "load", {{"db", URL}}).ok);
  // A second database loaded alongside the app's shows that close affects only the URL named.
  ASSERT_TRUE(call(*plugin, "load", {{"db", "sqlite:scratch.db"}}).ok);
  // The app's database runs in WAL mode, so its log file exists while the pool is open.
  EXPECT_TRUE(fs::exists(tmp.path() / "larkspan.db-wal"));

  auto closed = call(*plugin, "close", {{"db", "sqlite:scratch.db"}});
  EXPECT_TRUE(closed.ok) << closed.error;
  EXPECT_EQ(call(*plugin, "select", {{"db", "sqlite:scratch.db"}, {"query", "SELECT 1"}}).error,
            "database sqlite:scratch.db not loaded");
  // Closing a database that is already closed fails with the same not-loaded text.
  EXPECT_EQ(call(*plugin, "close", {{"db", "sqlite:scratch.db"}}).error, "database sqlite:scratch.db not loaded");

  plugin->on_exit();
  // The last connection's close checkpoints the log away: nothing of the pool is left open.
  EXPECT_FALSE(fs::exists(tmp.path() / "larkspan.db-wal"));
  // on_exit unloads every database, so calls then fail as not loaded.
  EXPECT_EQ(call(*plugin, "select", {{"db", URL}, {"query", "SELECT 1"}}).error, "database " + URL + " not loaded");
  // A new load works after a close, without migrating again.
  ASSERT_TRUE(call(*plugin, "load", {{"db", URL}}).ok);
  plugin->on_exit();
}

// The page sends its first reads in the same turn as the load. A load held on the file's write
// lock (its migration waits for a writer outside the layer) shows that calls handed over behind
// it wait for it, and that when it fails they fail with its text, not with "not loaded".
TEST(Lifecycle, CallsHandedOverBehindALoadWaitForIt) {
  // The first plugin applies this migration; the second plugin adds one more, so its load must
  // migrate and needs the write lock.
  const std::vector<Migration> first = {{1, "t", "CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (7);"}};
  struct Case {
    const char* name;
    Migration next;
    bool loads;
  };
  const Case cases[] = {
      {"the load succeeds", {2, "u", "CREATE TABLE u (w INTEGER);"}, true},
      {"the load fails", {2, "broken", "CREATE TABLE broken (;"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    {
      auto made = make_plugin(tmp.path(), {{URL, first}});
      ASSERT_TRUE(call(*made, "load", {{"db", URL}}).ok);
      made->on_exit();
    }
    auto migrations = first;
    migrations.push_back(c.next);
    // This plugin's load finds migration 1 already applied and has to run migration 2.
    auto plugin = make_plugin(tmp.path(), {{URL, migrations}});
    RawDb writer(tmp.path() / "larkspan.db");
    // Holding the write lock outside the layer keeps the load's migration waiting, so the three
    // calls below are handed over while the load is still running.
    writer.exec("BEGIN IMMEDIATE");
    // start hands the call over and returns without waiting for the answer.
    auto load = start(*plugin, "load", {{"db", URL}});
    auto read = start(*plugin, "select", {{"db", URL}, {"query", "SELECT v FROM t"}});
    auto write = start(*plugin, "execute", {{"db", URL}, {"query", "INSERT INTO t VALUES (8)"}});
    auto batch = start(*plugin, "batch", {{"db", URL}, {"statements", {{{"query", "INSERT INTO t VALUES (9)"}}}}});
    // The read is queued behind the load, so it has no answer while the load waits.
    EXPECT_FALSE(read.ready());
    writer.exec("COMMIT");

    // Committing frees the lock; the load then finishes with success or with the broken
    // migration's error, depending on the case.
    const auto loaded = load.get();
    ASSERT_EQ(loaded.ok, c.loads) << loaded.error;
    const auto r = read.get(), w = write.get(), b = batch.get();
    if (c.loads) {
      EXPECT_TRUE(r.ok) << r.error;
      EXPECT_EQ(r.value, json::array({{{"v", 7}}}));
      EXPECT_TRUE(w.ok) << w.error;
      EXPECT_TRUE(b.ok) << b.error;
      // The rows are 7 from the first migration, 8 from the write and 9 from the batch: three.
      EXPECT_EQ(writer.rows("SELECT count(*) FROM t")[0][0], "3");
    } else {
      for (const auto* failed : {&r, &w, &b}) {
        EXPECT_FALSE(failed->ok);
        // Each queued call fails with the load's own error text, not with "not loaded".
        EXPECT_EQ(failed->error, loaded.error);
      }
      // Once the load has ended, a call finds no database, as before.
      EXPECT_EQ(call(*plugin, "select", {{"db", URL}, {"query", "SELECT 1"}}).error, "database " + URL + " not loaded");
    }
    plugin->on_exit();
  }
}

TEST(Router, PageCallsReachTheLayerOnlyWithTheirGrant) {
  TempDir tmp;
  // Grants come from the app's permission table, so this test follows what the app really allows.
  const auto permissions = config::permission_table();
  std::vector<shell::PluginPtr> plugins;
  plugins.push_back(make_plugin(tmp.path(), {{URL, app::schema_migrations()}}));
  shell::Router router(permissions, plugins, nullptr);

  auto dispatch = [&](const std::string& command, json args, shell::Caller caller = {}) {
    auto promise = std::make_shared<std::promise<shell::Result>>();
    auto future = promise->get_future();
    shell::Request request;
    request.command = command;
    request.args = std::move(args);
    request.caller = std::move(caller);
    router.dispatch(std::move(request), [promise](shell::Result r) { promise->set_value(std::move(r)); });
    EXPECT_EQ(future.wait_for(ANSWER_DEADLINE), std::future_status::ready);
    return future.get();
  };

  // Another window's call is refused before the layer sees it: no folder, no file.
  auto refused = dispatch("plugin:sql|load", {{"db", URL}}, shell::Caller{"other", true});
  // The router refuses the call before the layer sees it: no folder and no file exist afterwards.
  EXPECT_EQ(refused.error, shell::Router::not_allowed_text("plugin:sql|load"));
  EXPECT_FALSE(fs::exists(tmp.path() / "larkspan.db"));

  auto loaded = dispatch("plugin:sql|load", {{"db", URL}});
  ASSERT_TRUE(loaded.ok) << loaded.error;
  // A successful load answers the URL it loaded.
  EXPECT_EQ(loaded.value, URL);
  auto inserted = dispatch("plugin:sql|execute", {{"db", URL},
                                                  {"query", "INSERT INTO clients (company, email) VALUES ($1, $2)"},
                                                  {"values", {"Acme Live", "ap@acme.test"}}});
  // [1, 1] is one row changed, and 1 is the new client's id.
  EXPECT_EQ(inserted.value, json::array({1, 1}));
  auto rows =
      dispatch("plugin:sql|select",
               {{"db", URL}, {"query", "SELECT id, company, archived FROM clients"}, {"values", json::array()}});
  // archived comes back as 0, the column's default, for a client inserted without it.
  EXPECT_EQ(shell::answer_value(rows), json::parse(R"([{"id":1,"company":"Acme Live","archived":0}])"));
  // A command the layer does not have fails even with the grant to reach the layer.
  EXPECT_FALSE(dispatch("plugin:sql|drop", {{"db", URL}}).ok);
  for (auto& p : plugins) p->on_exit();
}

}  // namespace
}  // namespace lark::sql::testing
