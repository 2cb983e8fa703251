// The ten schema migrations and how the layer applies, records and refuses them, on real files.

#include <openssl/evp.h>

#include <map>

#include "migrations.hpp"
#include "support.hpp"

namespace lark::sql::testing {
namespace {

const std::string URL = app::DATABASE_URL;
const std::string HISTORY = MIGRATION_HISTORY_TABLE;

std::string sha384_hex(const std::string& text) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), d, &n, EVP_sha384(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < n; ++i) out += {hex[d[i] >> 4], hex[d[i] & 15]};
  return out;
}

std::vector<Migration> first(std::size_t n) {
  const auto& all = app::schema_migrations();
  return {all.begin(), all.begin() + static_cast<long>(n)};
}

TEST(SchemaMigrations, TextsAreExactlyTheReleasedOnes) {
  struct Expected {
    std::int64_t version;
    const char* description;
    std::size_t bytes;
    bool wrapped_in_line_feeds;
    const char* sha384;  // pins every byte: files in use carry this checksum
  };
  const Expected table[] = {
      {1, "initial_schema", 3917, true,
       "972c7670f5dc856385a1c192f7043cd710b04be9c43153dbb324a48f768b50a6326bb07ec6c8b53d737adb3b90ee3007"},
      {2, "travel_days_per_diem_expenses", 614, true,
       "d98737d99e452195baae1a0e48a06736927d9cf85f6815f71c70e178abd6c041112244fd7c0b333f0e60891b8bac36ac"},
      {3, "meal_breaks_and_structured_line_items", 503, true,
       "b52be675d460ed9e17130ad5e5ed274cabd7cbfff9332f2eb4203561c9fbe90b18deb83f24243e07aee09b5ecf757ea2"},
      {4, "invoice_po_number", 67, false,
       "1c34c45716959f46d50a743cc95f44840e920b2cbaeed1ce20e2d16661f797e794193bb8fd60172f79d8d41089bc1b67"},
      {5, "show_po_number", 64, false,
       "949ef5fceb3c4a38f31d6005009fb555037ca3bfc940134d96624e08e27f2cbc940aa431d3cfdd34c3c4b7a31bdcb7b8"},
      {6, "payment_instructions", 561, true,
       "d30b385de9d3565c72d7c7859d0c73b300c3efea5bc3eec680d0d7766c9b8c6a945ea886765b7facbf8e310d3c2d72c1"},
      {7, "invoice_pay_link", 66, false,
       "976dd313106273d040de8bb0540a3291d30e47d79d5987b67b70fd1bcf085b13852717cf452d909ff9881edcfea88b83"},
      {8, "brand_color", 83, false,
       "03c705ffb59892b1ca3671262ea981af8895f63bacd7f064d4e059b87d29619fea80355cd52396f9cbc30040f718b5d1"},
      {9, "invoice_appearance", 245, true,
       "7964bd787845e8676f0990f35a7d5da3f1b8af9406c716355ca119deb8893dc777b00382a0eba07764c1527688ede1a5"},
      {10, "client_logo", 66, false,
       "f52ff53bdab49c48b0f46ec9fdb0955a20c14b61b46f17ae133ac270a43776bf60f7acd81fa15f97f72c13b85d12fd1a"},
  };
  const auto& list = app::schema_migrations();
  ASSERT_EQ(list.size(), std::size(table));
  EXPECT_EQ(URL, "sqlite:larkspan.db");
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& m = list[i];
    const auto& e = table[i];
    SCOPED_TRACE("version " + std::to_string(e.version));
    EXPECT_EQ(m.version, e.version);
    EXPECT_EQ(m.description, e.description);
    EXPECT_EQ(m.sql.size(), e.bytes);
    EXPECT_EQ(m.sql.front() == '\n' && m.sql.back() == '\n', e.wrapped_in_line_feeds);
    if (!e.wrapped_in_line_feeds) {
      EXPECT_EQ(m.sql.find('\n'), std::string::npos);
    }
    EXPECT_EQ(m.sql.find_first_of("\t\r"), std::string::npos);
    for (unsigned char c : m.sql) EXPECT_LT(c, 0x80);
    EXPECT_EQ(sha384_hex(m.sql), e.sha384);
  }
}

class MigrationRun : public ::testing::Test {
 public:
  TempDir tmp;
  fs::path dir = tmp.path() / "config" / "com.larkspan.app";
  fs::path file = dir / "larkspan.db";

  // Loads with `list` in a plugin of its own, closed afterwards as at exit.
  shell::Result load_with(std::vector<Migration> list) {
    auto plugin = make_plugin(dir, {{URL, std::move(list)}});
    auto r = call(*plugin, "load", {{"db", URL}});
    plugin->on_exit();
    return r;
  }
  std::vector<std::string> history_versions() {
    RawDb raw(file);
    return raw.column("SELECT version FROM " + HISTORY + " ORDER BY version");
  }
  std::vector<std::string> columns(const std::string& table) {
    RawDb raw(file);
    return raw.column("SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid");
  }
};

TEST_F(MigrationRun, FirstStartCreatesFolderFileInWalModeAndFullSchema) {
  ASSERT_FALSE(fs::exists(tmp.path() / "config"));
  auto plugin = make_plugin(dir, {{URL, app::schema_migrations()}});
  auto r = call(*plugin, "load", {{"db", URL}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, URL);
  ASSERT_TRUE(fs::is_regular_file(file));
  {
    RawDb raw(file);
    EXPECT_EQ(raw.scalar("PRAGMA journal_mode"), "wal");
    auto rows = raw.rows("SELECT version, description, success, length(checksum), typeof(checksum), execution_time, "
                         "installed_on IS NOT NULL FROM " +
                         HISTORY + " ORDER BY version");
    ASSERT_EQ(rows.size(), 10u);
    const auto& list = app::schema_migrations();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(rows[i][0], std::to_string(i + 1));
      EXPECT_EQ(rows[i][1], list[i].description);
      EXPECT_EQ(rows[i][2], "1");
      EXPECT_EQ(rows[i][3], "48");
      EXPECT_EQ(rows[i][4], "blob");
      EXPECT_GE(std::stoll(rows[i][5]), 0) << "execution time measured";
      EXPECT_EQ(rows[i][6], "1");
    }
    // The recorded checksum is the digest of the text that was applied.
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(raw.handle(), ("SELECT checksum FROM " + HISTORY + " WHERE version = 1").c_str(), -1, &stmt,
                       nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    std::string stored(static_cast<const char*>(sqlite3_column_blob(stmt, 0)), 48);
    sqlite3_finalize(stmt);
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(list[0].sql.data(), list[0].sql.size(), d, &n, EVP_sha384(), nullptr);
    EXPECT_EQ(stored, std::string(reinterpret_cast<char*>(d), n));
  }

  const std::map<std::string, std::vector<std::string>> schema = {
      {"company_profile",
       {"id",
        "business_name",
        "contact_name",
        "email",
        "phone",
        "address1",
        "address2",
        "city",
        "state",
        "zip",
        "logo_data",
        "payment_terms_days",
        "invoice_prefix",
        "next_invoice_number",
        "home_state",
        "filing_status",
        "tax_year",
        "pay_check_to",
        "pay_check_address",
        "pay_ach_bank",
        "pay_ach_name",
        "pay_ach_routing",
        "pay_ach_account",
        "pay_other_notes",
        "brand_color",
        "header_style",
        "header_color",
        "invoice_footer"}},
      {"clients",
       {"id", "company", "contact_name", "email", "phone", "address1", "address2", "city", "state", "zip", "notes",
        "archived", "created_at", "logo_data"}},
      {"roles", {"id", "name", "description", "day_rate", "half_day_rate", "archived", "created_at"}},
      {"shows",
       {"id", "client_id", "name", "venue", "city", "state", "notes", "status", "created_at", "per_diem_rate",
        "po_number"}},
      {"shifts",
       {"id", "show_id", "role_id", "in_time", "out_time", "notes", "created_at", "day_type", "lunch_hours",
        "dinner_hours"}},
      {"expenses", {"id", "show_id", "category", "note", "amount", "expense_date", "receipt_data", "created_at"}},
      {"invoices",
       {"id", "invoice_number", "client_id", "show_id", "issue_date", "due_date", "status", "subtotal", "total",
        "notes", "paid_date", "created_at", "po_number", "pay_link"}},
      {"invoice_line_items",
       {"id", "invoice_id", "description", "quantity", "unit", "rate", "amount", "sort_order", "section", "detail",
        "role_name", "time_range", "hours"}},
      {"tax_savings_entries", {"id", "entry_date", "amount", "note", "created_at"}},
      {"settings", {"key", "value"}},
  };
  plugin->on_exit();
  for (const auto& [table, expected] : schema) EXPECT_EQ(columns(table), expected) << table;
  RawDb raw(file);
  EXPECT_EQ(raw.column("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY name"),
            (std::vector<std::string>{"idx_expenses_show", "idx_invoices_client", "idx_line_items_invoice",
                                      "idx_shifts_show", "idx_shows_client"}));
  EXPECT_EQ(raw.scalar("SELECT dflt_value FROM pragma_table_info('company_profile') WHERE name = 'brand_color'"),
            "'#f5a623'");
}

TEST_F(MigrationRun, FileWithFiveAppliedGetsTheRestAndASecondLoadAppliesNothing) {
  ASSERT_TRUE(load_with(first(5)).ok);
  EXPECT_EQ(history_versions(), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  EXPECT_EQ(columns("clients").back(), "created_at");

  auto plugin = make_plugin(dir, {{URL, app::schema_migrations()}});
  auto r = call(*plugin, "load", {{"db", URL}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(history_versions(), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
  EXPECT_EQ(columns("clients").back(), "logo_data");

  // Data written after the first load survives a second load of the same run untouched.
  ASSERT_TRUE(
      call(*plugin, "execute",
           {{"db", URL}, {"query", "INSERT INTO settings (key, value) VALUES ($1, $2)"}, {"values", {"k", "v"}}})
          .ok);
  RawDb raw(file);
  const auto before = raw.rows("SELECT version, installed_on, execution_time FROM " + HISTORY + " ORDER BY version");
  auto again = call(*plugin, "load", {{"db", URL}});
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_EQ(again.value, URL);
  EXPECT_EQ(raw.rows("SELECT version, installed_on, execution_time FROM " + HISTORY + " ORDER BY version"), before);
  auto rows =
      call(*plugin, "select", {{"db", URL}, {"query", "SELECT value FROM settings"}, {"values", json::array()}});
  EXPECT_EQ(rows.value, json::parse(R"([{"value":"v"}])"));
  plugin->on_exit();
}

TEST_F(MigrationRun, TwoLoadsAtOnceMigrateOnce) {
  auto plugin = make_plugin(dir, {{URL, app::schema_migrations()}});
  std::vector<Pending> loads;
  for (int i = 0; i < 4; ++i) loads.push_back(start(*plugin, "load", {{"db", URL}}));
  for (auto& l : loads) {
    auto r = l.get();
    EXPECT_TRUE(r.ok) << r.error;
  }
  plugin->on_exit();
  EXPECT_EQ(history_versions().size(), 10u);
}

TEST_F(MigrationRun, RefusedHistories) {
  struct Case {
    const char* name;
    std::function<void(MigrationRun&)> prepare;  // leaves a file with versions 1-5 (in some form) applied
    std::string error;
  };
  const std::vector<Case> cases = {
      {"unknown version 11",
       [](MigrationRun& t) {
         auto list = first(5);
         list.push_back({11, "from_a_later_build", "CREATE TABLE later (x INTEGER);"});
         ASSERT_TRUE(t.load_with(list).ok);
       },
       "migration 11 was previously applied but is missing in the resolved migrations"},
      {"version 4 changed by one byte",
       [](MigrationRun& t) {
         auto list = first(5);
         list[3].sql += "\n";
         ASSERT_TRUE(t.load_with(list).ok);
       },
       "migration 4 was previously applied but has been modified"},
      {"version 2 left half-way",
       [](MigrationRun& t) {
         ASSERT_TRUE(t.load_with(first(5)).ok);
         RawDb(t.file).exec("UPDATE " + HISTORY + " SET success = FALSE WHERE version IN (2, 4)");
       },
       "migration 2 is partially applied; fix and remove row from `" + HISTORY + "` table"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    c.prepare(*this);
    auto plugin = make_plugin(dir, {{URL, app::schema_migrations()}});
    auto r = call(*plugin, "load", {{"db", URL}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
    // Nothing was applied and no pool was recorded.
    EXPECT_EQ(plugin->open_connections(URL), 0u);
    auto s = call(*plugin, "select", {{"db", URL}, {"query", "SELECT 1"}, {"values", json::array()}});
    EXPECT_EQ(s.error, "database " + URL + " not loaded");
    plugin->on_exit();
    EXPECT_EQ(columns("company_profile").size(), 17u);
    EXPECT_EQ(RawDb(file).scalar("SELECT max(version) FROM " + HISTORY + " WHERE version <= 10"), "5");
  }
}

TEST_F(MigrationRun, FailingMigrationLeavesEarlierOnesAndNothingOfItself) {
  ASSERT_TRUE(load_with(first(2)).ok);
  RawDb(file).exec("ALTER TABLE shifts ADD COLUMN lunch_hours REAL");

  auto plugin = make_plugin(dir, {{URL, app::schema_migrations()}});
  const std::string expected =
      "while executing migration 3: error returned from database: (code: 1) duplicate column name: lunch_hours";
  auto r = call(*plugin, "load", {{"db", URL}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, expected);
  // Asking again meets the same failure until the file is fixed.
  EXPECT_EQ(call(*plugin, "load", {{"db", URL}}).error, expected);
  EXPECT_EQ(call(*plugin, "select", {{"db", URL}, {"query", "SELECT 1"}}).error, "database " + URL + " not loaded");
  plugin->on_exit();

  EXPECT_EQ(history_versions(), (std::vector<std::string>{"1", "2"}));
  const auto shifts = columns("shifts");
  EXPECT_EQ(shifts.back(), "lunch_hours");  // only the column added by hand
  EXPECT_EQ(columns("invoice_line_items").back(), "sort_order");
  EXPECT_EQ(columns("invoices").back(), "created_at");  // 4 was not tried

  // Once the file is fixed the rest applies.
  RawDb(file).exec("ALTER TABLE shifts DROP COLUMN lunch_hours");
  auto fixed = make_plugin(dir, {{URL, app::schema_migrations()}});
  auto ok = call(*fixed, "load", {{"db", URL}});
  EXPECT_TRUE(ok.ok) << ok.error;
  fixed->on_exit();
  EXPECT_EQ(history_versions().size(), 10u);
}

}  // namespace
}  // namespace lark::sql::testing
