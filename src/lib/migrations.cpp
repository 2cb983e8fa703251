/*
 * Holds the SQL text of each schema migration and hands them out as one list of version, name and
 * text, which plugins.cpp gives to the SQL plugin under DATABASE_URL. Version 1 creates nine
 * tables and four indexes, all with IF NOT EXISTS. In it, company_profile's CHECK (id = 1) allows
 * a single row, and shifts and invoice_line_items declare ON DELETE CASCADE from their show or
 * invoice. Later versions add columns, and version 2 also adds a table with its index.
 */
#include "migrations.hpp"

namespace lark::app {

namespace {

// The texts below are exactly what files in use were migrated with: every byte, line feed and
// space counts, because each applied text is recorded with its checksum.

constexpr const char* V1 = R"SQL(
CREATE TABLE IF NOT EXISTS company_profile (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    business_name TEXT NOT NULL DEFAULT '',
    contact_name TEXT NOT NULL DEFAULT '',
    email TEXT NOT NULL DEFAULT '',
    phone TEXT NOT NULL DEFAULT '',
    address1 TEXT NOT NULL DEFAULT '',
    address2 TEXT NOT NULL DEFAULT '',
    city TEXT NOT NULL DEFAULT '',
    state TEXT NOT NULL DEFAULT '',
    zip TEXT NOT NULL DEFAULT '',
    logo_data TEXT NOT NULL DEFAULT '',
    payment_terms_days INTEGER NOT NULL DEFAULT 30,
    invoice_prefix TEXT NOT NULL DEFAULT 'INV-',
    next_invoice_number INTEGER NOT NULL DEFAULT 1,
    home_state TEXT NOT NULL DEFAULT '',
    filing_status TEXT NOT NULL DEFAULT 'single',
    tax_year INTEGER NOT NULL DEFAULT 2026
);

CREATE TABLE IF NOT EXISTS clients (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company TEXT NOT NULL,
    contact_name TEXT NOT NULL DEFAULT '',
    email TEXT NOT NULL DEFAULT '',
    phone TEXT NOT NULL DEFAULT '',
    address1 TEXT NOT NULL DEFAULT '',
    address2 TEXT NOT NULL DEFAULT '',
    city TEXT NOT NULL DEFAULT '',
    state TEXT NOT NULL DEFAULT '',
    zip TEXT NOT NULL DEFAULT '',
    notes TEXT NOT NULL DEFAULT '',
    archived INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS roles (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    day_rate REAL NOT NULL,
    half_day_rate REAL,
    archived INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS shows (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    client_id INTEGER NOT NULL REFERENCES clients(id),
    name TEXT NOT NULL,
    venue TEXT NOT NULL DEFAULT '',
    city TEXT NOT NULL DEFAULT '',
    state TEXT NOT NULL DEFAULT '',
    notes TEXT NOT NULL DEFAULT '',
    status TEXT NOT NULL DEFAULT 'open',
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS shifts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    show_id INTEGER NOT NULL REFERENCES shows(id) ON DELETE CASCADE,
    role_id INTEGER NOT NULL REFERENCES roles(id),
    -- full ISO datetimes so overnight shifts (out after midnight) work
    in_time TEXT NOT NULL,
    out_time TEXT NOT NULL,
    notes TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS invoices (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    invoice_number TEXT NOT NULL,
    client_id INTEGER NOT NULL REFERENCES clients(id),
    show_id INTEGER REFERENCES shows(id),
    issue_date TEXT NOT NULL,
    due_date TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'draft',
    subtotal REAL NOT NULL DEFAULT 0,
    total REAL NOT NULL DEFAULT 0,
    notes TEXT NOT NULL DEFAULT '',
    paid_date TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS invoice_line_items (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    invoice_id INTEGER NOT NULL REFERENCES invoices(id) ON DELETE CASCADE,
    description TEXT NOT NULL,
    quantity REAL NOT NULL DEFAULT 1,
    unit TEXT NOT NULL DEFAULT '',
    rate REAL NOT NULL DEFAULT 0,
    amount REAL NOT NULL DEFAULT 0,
    sort_order INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS tax_savings_entries (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    entry_date TEXT NOT NULL,
    amount REAL NOT NULL,
    note TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);

CREATE INDEX IF NOT EXISTS idx_shows_client ON shows(client_id);
CREATE INDEX IF NOT EXISTS idx_shifts_show ON shifts(show_id);
CREATE INDEX IF NOT EXISTS idx_invoices_client ON invoices(client_id);
CREATE INDEX IF NOT EXISTS idx_line_items_invoice ON invoice_line_items(invoice_id);
)SQL";

// Each added column is NOT NULL with a default, which SQLite requires when ADD COLUMN carries NOT
// NULL. Existing rows take the default, so old shifts read day_type 'work' and old shows a
// per-diem rate of 0. Expense rows go with their show through the cascade declared here.
constexpr const char* V2 = R"SQL(
ALTER TABLE shifts ADD COLUMN day_type TEXT NOT NULL DEFAULT 'work';
ALTER TABLE shows ADD COLUMN per_diem_rate REAL NOT NULL DEFAULT 0;

CREATE TABLE IF NOT EXISTS expenses (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    show_id INTEGER NOT NULL REFERENCES shows(id) ON DELETE CASCADE,
    category TEXT NOT NULL DEFAULT 'misc',
    note TEXT NOT NULL DEFAULT '',
    amount REAL NOT NULL DEFAULT 0,
    expense_date TEXT NOT NULL DEFAULT '',
    receipt_data TEXT NOT NULL DEFAULT '',
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX IF NOT EXISTS idx_expenses_show ON expenses(show_id);
)SQL";

// The seven columns are added one statement each. hours is the only one left nullable with no
// default, so existing line items read it as NULL, while section reads 'labor'.
constexpr const char* V3 = R"SQL(
ALTER TABLE shifts ADD COLUMN lunch_hours REAL NOT NULL DEFAULT 0;
ALTER TABLE shifts ADD COLUMN dinner_hours REAL NOT NULL DEFAULT 0;
ALTER TABLE invoice_line_items ADD COLUMN section TEXT NOT NULL DEFAULT 'labor';
ALTER TABLE invoice_line_items ADD COLUMN detail TEXT NOT NULL DEFAULT '';
ALTER TABLE invoice_line_items ADD COLUMN role_name TEXT NOT NULL DEFAULT '';
ALTER TABLE invoice_line_items ADD COLUMN time_range TEXT NOT NULL DEFAULT '';
ALTER TABLE invoice_line_items ADD COLUMN hours REAL;
)SQL";

// Gives every existing invoice an empty PO number.
constexpr const char* V4 = R"SQL(ALTER TABLE invoices ADD COLUMN po_number TEXT NOT NULL DEFAULT '';)SQL";

// The same column name on shows as version 4 adds to invoices; each table keeps its own value.
constexpr const char* V5 = R"SQL(ALTER TABLE shows ADD COLUMN po_number TEXT NOT NULL DEFAULT '';)SQL";

// Seven payment-instruction columns on the single company_profile row, each empty until set.
constexpr const char* V6 = R"SQL(
ALTER TABLE company_profile ADD COLUMN pay_check_to TEXT NOT NULL DEFAULT '';
ALTER TABLE company_profile ADD COLUMN pay_check_address TEXT NOT NULL DEFAULT '';
ALTER TABLE company_profile ADD COLUMN pay_ach_bank TEXT NOT NULL DEFAULT '';
ALTER TABLE company_profile ADD COLUMN pay_ach_name TEXT NOT NULL DEFAULT '';
ALTER TABLE company_profile ADD COLUMN pay_ach_routing TEXT NOT NULL DEFAULT '';
ALTER TABLE company_profile ADD COLUMN pay_ach_account TEXT NOT NULL DEFAULT '';
ALTER TABLE company_profile ADD COLUMN pay_other_notes TEXT NOT NULL DEFAULT '';
)SQL";

// Every existing invoice gets an empty pay link.
constexpr const char* V7 = R"SQL(ALTER TABLE invoices ADD COLUMN pay_link TEXT NOT NULL DEFAULT '';)SQL";

// The default colour literal becomes the value of the existing profile row.
constexpr const char* V8 =
    R"SQL(ALTER TABLE company_profile ADD COLUMN brand_color TEXT NOT NULL DEFAULT '#f5a623';)SQL";

// header_style and header_color default to 'band' and 'auto', the values existing rows read after
// migrating.
constexpr const char* V9 = R"SQL(
ALTER TABLE company_profile ADD COLUMN header_style TEXT NOT NULL DEFAULT 'band';
ALTER TABLE company_profile ADD COLUMN header_color TEXT NOT NULL DEFAULT 'auto';
ALTER TABLE company_profile ADD COLUMN invoice_footer TEXT NOT NULL DEFAULT '';
)SQL";

// Gives clients a logo_data column of the same shape as company_profile's from version 1.
constexpr const char* V10 = R"SQL(ALTER TABLE clients ADD COLUMN logo_data TEXT NOT NULL DEFAULT '';)SQL";

}  // namespace

// Versions run from 1 to 10 with no gap, in list order; a new migration goes at the end with the
// next number, its own name and its own text.
const std::vector<sql::Migration>& schema_migrations() {
  // A function-local static is built once, on the first call, with thread-safe initialisation, so
  // every caller gets a reference to the same list for the life of the program.
  static const std::vector<sql::Migration> list{
      {1, "initial_schema", V1},
      {2, "travel_days_per_diem_expenses", V2},
      {3, "meal_breaks_and_structured_line_items", V3},
      {4, "invoice_po_number", V4},
      {5, "show_po_number", V5},
      {6, "payment_instructions", V6},
      {7, "invoice_pay_link", V7},
      {8, "brand_color", V8},
      {9, "invoice_appearance", V9},
      {10, "client_logo", V10},
  };
  return list;
}

}  // namespace lark::app
