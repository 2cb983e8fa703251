// "batch": several writes in one transaction on one connection. Everything takes effect or, when
// any statement fails or is refused, nothing does; concurrent readers see the batch whole or not
// at all; a batch leaves no transaction open behind it.

#include <atomic>
#include <thread>

#include "migrations.hpp"
#include "support.hpp"

namespace lark::sql::testing {
namespace {

// Tests the sql plugin's "batch" command against the app's real schema in a temporary folder. A
// fixture loads the database, adds one client for the foreign keys and offers helpers that send
// select, execute and batch calls to the plugin. A statement can use the row id inserted by an
// earlier statement of the same batch instead of a plain value. Snapshots of the invoice tables
// and the row-id counters show that a failing or refused batch changes nothing. A reader thread
// shows that other connections never see part of a save.
const std::string URL = app::DATABASE_URL;

// Nine positional parameters in column order; a batch fills them from each statement's values
// list.
const char* const INSERT_INVOICE = "INSERT INTO invoices (invoice_number, client_id, show_id, issue_date, due_date, "
                                   "subtotal, total, notes, po_number) "
                                   "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)";
const char* const INSERT_LINE =
    "INSERT INTO invoice_line_items (invoice_id, description, quantity, unit, rate, amount, sort_order, section, "
    "detail, role_name, time_range, hours) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12)";

// The shape each batch entry takes: a query text and its list of parameter values.
json statement(const std::string& query, json values = json::array()) {
  return {{"query", query}, {"values", std::move(values)}};
}

// A labor line with quantity 1 and rate equal to amount, whose invoice is given as a value or as a
// reference to an earlier statement.
json line(const json& invoice, const std::string& description, double amount, int position) {
  return statement(INSERT_LINE,
                   {invoice, description, 1, "flat", amount, amount, position, "labor", "", "", "", nullptr});
}

// Used in place of a value: the last inserted row id of statement 0 of the same batch, resolved as
// the batch runs.
const json FIRST_INSERTED = {{"last_insert_id_of", 0}};

class Batch : public ::testing::Test {
 protected:
  TempDir tmp;
  std::unique_ptr<SqlPlugin> plugin = make_plugin(tmp.path(), {{URL, app::schema_migrations()}});

  void SetUp() override {
    // Every command needs a loaded database, and the client inserted here is client 1, which the
    // invoices below refer to.
    ASSERT_TRUE(call(*plugin, "load", {{"db", URL}}).ok);
    ok(execute("INSERT INTO clients (company) VALUES ('Acme Live')"));
  }
  // Calls the plugin's exit hook at the end of each test, before the members are destroyed.
  void TearDown() override { plugin->on_exit(); }

  shell::Result batch(json statements) {
    return call(*plugin, "batch", {{"db", URL}, {"statements", std::move(statements)}});
  }
  shell::Result execute(const std::string& q, json values = json::array()) {
    return call(*plugin, "execute", {{"db", URL}, {"query", q}, {"values", std::move(values)}});
  }
  json select(const std::string& q, json values = json::array()) {
    return ok(call(*plugin, "select", {{"db", URL}, {"query", q}, {"values", std::move(values)}}));
  }
  // Records a failure but still answers the value, so one failed call does not end the test.
  static json ok(const shell::Result& r) {
    EXPECT_TRUE(r.ok) << r.error;
    return r.value;
  }
  // Every row of the invoice tables and of the row-id counters: what "exactly as before" compares.
  json snapshot() {
    // sqlite_sequence is included so that row-id counters must roll back too, not only rows.
    return {select("SELECT * FROM invoices ORDER BY id"), select("SELECT * FROM invoice_line_items ORDER BY id"),
            select("SELECT * FROM sqlite_sequence ORDER BY name")};
  }
  // An invoice of `n` lines stored in one batch; answers its id.
  json invoice_of(int n, const std::string& tag = "Day ") {
    json statements =
        json::array({statement(INSERT_INVOICE, {"INV-0001", 1, nullptr, "2026-03-05", "2026-04-04", n, n, "", ""})});
    for (int i = 0; i < n; ++i) statements.push_back(line(FIRST_INSERTED, tag + std::to_string(100 + i), 1, i));
    // Answers the last inserted id of statement 0, the invoice insert, which is the new invoice's
    // id.
    return ok(batch(statements))[0][1];
  }
};

TEST_F(Batch, RunsItsWritesInOrderAndAnswersEach) {
  const json answers = ok(batch({
      statement(INSERT_INVOICE, {"INV-0001", 1, nullptr, "2026-03-05", "2026-04-04", 15.5, 15.5, "Re: tour", ""}),
      line(FIRST_INSERTED, "Day 1", 10, 0),
      line(FIRST_INSERTED, "Day 2", 5.5, 1),
      statement("UPDATE invoices SET po_number = $1 WHERE id = $2", {"PO-7", FIRST_INSERTED}),
  }));
  // [rows changed, last inserted row id], as "execute" answers, for each statement.
  EXPECT_EQ(answers, json::parse("[[1,1],[1,1],[1,2],[1,2]]"));
  EXPECT_EQ(select("SELECT invoice_id, description, amount, sort_order FROM invoice_line_items ORDER BY id"),
            json::parse(R"([{"invoice_id":1,"description":"Day 1","amount":10.0,"sort_order":0},
                            {"invoice_id":1,"description":"Day 2","amount":5.5,"sort_order":1}])"));
  EXPECT_EQ(select("SELECT total, po_number FROM invoices"), json::parse(R"([{"total":15.5,"po_number":"PO-7"}])"));
  // A second invoice's lines refer to the second invoice, not to the row id the connection had before.
  EXPECT_EQ(invoice_of(2), 2);
  EXPECT_EQ(select("SELECT count(*) AS n FROM invoice_line_items WHERE invoice_id = 2")[0]["n"], 2);
  // An empty batch succeeds and answers an empty list.
  EXPECT_EQ(ok(batch(json::array())), json::array());
}

TEST_F(Batch, AFailureAnywhereLeavesTheDatabaseExactlyAsBefore) {
  const json invoice = invoice_of(40);
  // The trigger is created after the invoice is stored, so it only bites on the saves below.
  ok(execute("CREATE TRIGGER refuse_day_20 BEFORE INSERT ON invoice_line_items WHEN NEW.description = 'Refused' "
             "BEGIN SELECT RAISE(ABORT, 'injected refusal'); END"));
  const json before = snapshot();

  // The editor's save: new totals, the old lines out, 40 new lines in; one of them goes wrong.
  auto save = [&](int failing_at, const json& failing) {
    json statements =
        json::array({statement("UPDATE invoices SET total = 99, subtotal = 99 WHERE id = $1", json::array({invoice})),
                     statement("DELETE FROM invoice_line_items WHERE invoice_id = $1", json::array({invoice}))});
    for (int i = 0; i < 40; ++i) statements.push_back(line(invoice, "New " + std::to_string(i), 2.5, i));
    // A negative position leaves the save unchanged; the failing statement is then ignored.
    if (failing_at >= 0) statements[static_cast<std::size_t>(failing_at)] = failing;
    return batch(statements);
  };
  // The one error for transaction control, savepoints and reads, including a read hidden after a
  // write in the same text.
  const std::string refused = "a batch holds only statements that change the database";
  struct Case {
    const char* what;
    int at;
    json failing;
    std::string error;
  };
  const Case cases[] = {
      {"a NOT NULL column refusing null", 22,
       statement(INSERT_LINE, {invoice, nullptr, 1, "flat", 1, 1, 20, "labor", "", "", "", nullptr}),
       "error returned from database: (code: 1299) NOT NULL constraint failed: invoice_line_items.description"},
      {"a trigger refusing the last line", 41, line(invoice, "Refused", 1, 39),
       "error returned from database: (code: 1811) injected refusal"},
      {"a line of an invoice that does not exist", 2, line(424242, "Ghost", 1, 0),
       "error returned from database: (code: 787) FOREIGN KEY constraint failed"},
      {"a statement that does not parse", 30, statement("INSERT INTO nowhere VALUES (1)"),
       "error returned from database: (code: 1) no such table: nowhere"},
      {"a reference to a later statement", 10, line({{"last_insert_id_of", 12}}, "x", 1, 8),
       "last_insert_id_of 12 names no earlier statement of the batch"},
      {"a reference that is no position", 10, line({{"last_insert_id_of", -1}}, "x", 1, 8),
       "last_insert_id_of must name an earlier statement of the batch by its position"},
      {"COMMIT half-way", 20, statement("COMMIT"), refused},
      {"ROLLBACK half-way", 20, statement("ROLLBACK"), refused},
      {"a nested BEGIN", 1, statement("BEGIN"), refused},
      {"a savepoint", 5, statement("SAVEPOINT s"), refused},
      {"a read", 5, statement("SELECT * FROM invoices"), refused},
      {"a second statement in one text that only reads", 5,
       statement("DELETE FROM invoice_line_items WHERE id = 3; SELECT 1"), refused},
      {"a database file outside the app's folder", 5, statement("ATTACH DATABASE '/tmp/lark-batch-elsewhere.db' AS x"),
       "error returned from database: (code: 23) not authorized: the database file /tmp/lark-batch-elsewhere.db "
       "is outside the app's folder " +
           fs::canonical(tmp.path()).string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = save(c.at, c.failing);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(snapshot(), before);
    // The connection is clean: a plain write commits on its own and is seen from outside.
    ok(execute("INSERT INTO settings (key, value) VALUES ('probe', 'x')"));
    // A separate connection must see the probe at once; a write left inside an open transaction
    // would not be visible to it.
    EXPECT_EQ(RawDb(tmp.path() / "larkspan.db").scalar("SELECT count(*) FROM settings WHERE key = 'probe'"), "1");
    ok(execute("DELETE FROM settings"));
  }
  EXPECT_FALSE(fs::exists("/tmp/lark-batch-elsewhere.db"));
  // The same save without a fault goes through whole.
  ok(save(-1, json()));
  EXPECT_EQ(select("SELECT count(*) AS n, sum(amount) AS s, min(description) AS first FROM invoice_line_items"),
            json::parse(R"([{"n":40,"s":100.0,"first":"New 0"}])"));
}

TEST_F(Batch, ArgumentsThatDoNotFitAreRefusedBeforeAnythingRuns) {
  const json before = snapshot();
  struct Case {
    json args;
    std::string error;
  };
  // Every case fails while checking arguments, so no statement runs. An error inside the list
  // names the statement's position.
  const std::string prefix = "invalid args `statements` for command `batch`: ";
  const Case cases[] = {
      {{{"db", URL}}, prefix + "command batch missing required key statements"},
      {{{"db", URL}, {"statements", "DELETE FROM invoices"}}, prefix + "invalid type: string, expected a list"},
      {{{"db", URL}, {"statements", {statement("DELETE FROM clients"), 7}}},
       prefix + "statement 1: invalid type: number, expected an object"},
      {{{"db", URL}, {"statements", {statement("DELETE FROM clients"), {{"values", json::array()}}}}},
       prefix + "statement 1: expected a text `query`"},
      {{{"db", URL}, {"statements", {{{"query", "DELETE FROM clients"}, {"values", {{"a", 1}}}}}}},
       prefix + "statement 0: invalid type: object, expected a list"},
      {{{"statements", json::array()}}, "invalid args `db` for command `batch`: command batch missing required key db"},
      {{{"db", "sqlite:other.db"}, {"statements", json::array()}}, "database sqlite:other.db not loaded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto r = call(*plugin, "batch", c.args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
  }
  EXPECT_EQ(snapshot(), before);
  // Still one client: the DELETE FROM clients in the listed cases never ran.
  EXPECT_EQ(select("SELECT count(*) AS n FROM clients")[0]["n"], 1);
}

TEST_F(Batch, ReadersSeeAWholeSaveOrNoneOfIt) {
  // Line descriptions take the form "Save N-1xx", so the text before the "-" tells which save
  // wrote a line.
  const json invoice = invoice_of(40, "Save 0-");
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::string mixed;
  // Reads on other connections of the pool while saves run: every read sees one save's 40 lines
  // and that save's total.
  std::thread reader([&] {
    // A failed read is also recorded in mixed, so it ends the loop and fails the test.
    while (!done) {
      auto r = call(
          *plugin, "select",
          {{"db", URL},
           {"query", "SELECT count(*) AS n, count(DISTINCT substr(description, 1, instr(description, '-'))) AS saves, "
                     "max(description) AS tag, (SELECT total FROM invoices WHERE id = $1) AS total "
                     "FROM invoice_line_items WHERE invoice_id = $1"},
           {"values", json::array({invoice})}});
      if (!r.ok) {
        mixed = r.error;
        return;
      }
      const auto& row = r.value[0];
      const std::string tag = row["tag"].get<std::string>();
      // For "Save 12-139" the '-' is at 7, so the digits from 5 with length 2 give 12; the total
      // written with it is 40 + 12 = 52.
      const int save = std::stoi(tag.substr(5, tag.find('-') - 5));
      // A mixed read shows as a count other than 40, more than one save prefix, or a total that
      // does not match the lines' save.
      if (row["n"] != 40 || row["saves"] != 1 || row["total"] != 40 + save) {
        mixed = row.dump();
        return;
      }
      ++reads;
    }
  });
  // Stops early once the reader has seen a mixed state, so one failure is reported and not buried.
  for (int save = 1; save <= 150 && mixed.empty(); ++save) {
    const std::string tag = "Save " + std::to_string(save) + "-";
    json statements =
        json::array({statement("UPDATE invoices SET total = $1, subtotal = $1 WHERE id = $2", {40 + save, invoice}),
                     statement("DELETE FROM invoice_line_items WHERE invoice_id = $1", json::array({invoice}))});
    for (int i = 0; i < 40; ++i) statements.push_back(line(invoice, tag + std::to_string(100 + i), 1, i));
    ok(batch(statements));
  }
  done = true;
  reader.join();
  EXPECT_EQ(mixed, "");
  // At least one read must have completed, or the check above would pass without having run.
  EXPECT_GT(reads.load(), 0);
}

}  // namespace
}  // namespace lark::sql::testing
