// Writes a database for the benchmarks through the app's own SQL layer and router (its
// migrations make the schema; every row goes in as the page's calls would put it: text and
// numbers bound by position).
//
//   bench_dataset DIR                     DIR/larkspan.db with a business profile only, so the app
//                                         opens on the Dashboard (bench/app.sh)
//   bench_dataset DIR --ten-years [--seed N] [--end YYYY-MM-DD]
//                                         ten years of one freelancer's business, ending on END
//                                         (default today): 60 clients, 40 roles, 2,000 shows with
//                                         20,000 days, 5,000 expenses of which 500 carry a receipt
//                                         (a 1600-pixel JPEG as a data address), 2,200 invoices with
//                                         25,000 lines, 400 tax-savings entries. The same seed and
//                                         end give the same rows. Printed: the ids of the records
//                                         the page benchmark opens.
//
// The show "Summer Residency" holds 31 days and 20 receipts; the invoice of the show "Winter
// Tour" holds 40 lines.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "larkspan/shell/wire.hpp"
#include "local_db.hpp"

namespace {

using lark::shell::json;

// Totals the planning below steers to exactly: client, role and show counts are fixed, day counts
// are evened out, receipts are placed one by one, invoices are 1800 show invoices plus 400 without
// a show, and lines are trimmed or topped up.
constexpr int CLIENTS = 60, ROLES = 40, SHOWS = 2000, DAYS = 20000, EXPENSES = 5000, RECEIPTS = 500;
constexpr int INVOICES = 2200, LINES = 25000, TAX_SAVINGS = 400, DISTINCT_RECEIPTS = 20;
// The residency's figures are set outright rather than drawn, so the page benchmark finds the same
// counts under every seed.
constexpr int RESIDENCY_DAYS = 31, RESIDENCY_RECEIPTS = 20;

// splitmix64: small, fast and the same everywhere.
struct Random {
  // The whole generator state; the same seed replays the same sequence, which is what lets a seed
  // and end date reproduce every row.
  std::uint64_t state;
  std::uint64_t next() {
    // Each call advances the state by a fixed odd constant, then mixes it with two
    // xor-shift-multiply rounds, so consecutive states give unrelated outputs.
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Inclusive on both ends: between(1, 19) takes next() modulo 19 and adds 1, giving 1 to 19; hi
  // must not be below lo.
  int between(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1)); }
  // Keeps the top 53 bits and divides by 2^53, giving a double in [0, 1).
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
  // True with probability p: chance(0) is never true and chance(1) always is, since unit() stays
  // below 1.
  bool chance(double p) { return unit() < p; }
  template <typename T>
  const T& pick(const std::vector<T>& v) {
    // The vector must not be empty, as the index is taken modulo its size.
    return v[next() % v.size()];
  }
};

// Rounds to whole cents, halves upward for positive values: 7.125 scales to 712.5, plus 0.5 floors
// to 713, giving 7.13.
double money(double v) { return std::floor(v * 100 + 0.5) / 100; }

// Days since 1970-01-01 and back (proleptic Gregorian calendar).
long days_from_civil(int y, int m, int d) {
  // Years are counted from March so the leap day ends each year, and January and February belong
  // to the year before. Trace for 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, and
  // 4·146097 + 369·365 + 92 − 3 + 306 = 719468, so the result is 0.
  y -= m <= 2;
  // Floor division into 400-year eras of 146097 days, adjusted so negative years round down rather
  // than toward zero.
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  // Day within the March-based year, from the pattern of 153 days per five months.
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}
struct Date {
  int y, m, d;
};
// Inverse of days_from_civil: civil_from_days(0) gives 1970-01-01, and a valid date round-trips
// through the pair.
Date civil_from_days(long z) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // Months 1 and 2 were counted in the March-based year, so they move to the following calendar
  // year.
  return {static_cast<int>(yoe + era * 400 + (m <= 2)), m, d};
}
// Zero-padded year-month-day, the form every date column is written in.
std::string iso(long day) {
  const Date c = civil_from_days(day);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", c.y, c.m, c.d);
  return buf;
}
// minutes may reach past 1440 and whole days carry into the date: 1320 plus a 10-hour day is 1920,
// which gives the next day at 08:00:00.
std::string iso_time(long day, int minutes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%sT%02d:%02d:00", iso(day + minutes / 1440).c_str(), minutes % 1440 / 60,
                minutes % 60);
  return buf;
}
// Day 0 gives Thu, Jan 1; the double modulo keeps days before 1970 at a valid weekday index.
std::string day_label(long day) {
  static const char* week[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};  // 1970-01-01 was a Thursday
  static const char* month[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const Date c = civil_from_days(day);
  return std::string(week[((day % 7) + 7) % 7]) + ", " + month[c.m - 1] + " " + std::to_string(c.d);
}
// Twelve-hour time: 0 gives 12:00 AM, 780 gives 1:00 PM, and times past midnight wrap, so 1500
// gives 1:00 AM.
std::string clock(int minutes) {
  const int h = minutes % 1440 / 60, m = minutes % 60;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d:%02d %s", h % 12 == 0 ? 12 : h % 12, m, h < 12 ? "AM" : "PM");
  return buf;
}
// Commas go in from the decimal point leftward, so earlier positions stay valid: 1234567.5 prints
// as 1234567.50, takes a comma at 4 and then at 1, giving $1,234,567.50.
std::string dollars(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s = buf;
  for (int i = static_cast<int>(s.find('.')) - 3; i > 0; i -= 3) s.insert(static_cast<size_t>(i), ",");
  return "$" + s;
}

// A photographed receipt: a slip of paper with lines of print on a wooden table, with the
// grain and noise of a phone photo, so it compresses about as a real one does.
std::string receipt_data_url(Random& rnd, bool portrait) {
  // The shared generator gives the tilt, the grain phase and one noise draw per pixel, so each
  // receipt advances it by width × height + 2 draws, and every later row depends on the images
  // being made in the same order.
  const int w = portrait ? 1200 : 1600, h = portrait ? 1600 : 1200;
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
  guchar* px = gdk_pixbuf_get_pixels(pb);
  // Rows are addressed through the pixbuf's own stride, which may be wider than three bytes times
  // the width.
  const int stride = gdk_pixbuf_get_rowstride(pb);
  // tilt shears the slip by up to 0.1 pixel sideways per row, measured from the middle row; phase
  // shifts the wood grain.
  const double tilt = (rnd.unit() - 0.5) * 0.2, phase = rnd.unit() * 6.28;
  // Before the shear, the slip covers the middle three fifths across and four fifths down.
  const int px0 = w / 5, px1 = w * 4 / 5, py0 = h / 10, py1 = h * 9 / 10;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double xs = x + tilt * (y - h / 2.0);
      const bool paper = xs > px0 && xs < px1 && y > py0 && y < py1;
      double r, g, b;
      if (paper) {
        // Print rows are 38 px apart, with ink in the last 13 px of each; every seventh row stays
        // blank, words repeat every 37 to 41 px with 29 px of ink, and each row ends at its own
        // distance from the right edge.
        const int line = (y - py0) / 38;
        const bool ink = (y - py0) % 38 > 24 && line % 7 != 3 && std::fmod(xs - px0, 37.0 + line % 5) < 29 &&
                         xs < px1 - (line * 53 % 190) - 40;
        // The paper darkens toward the bottom, from 236 at the top to about 218.
        const double base = ink ? 70 : 236 - 18.0 * y / h;
        r = base;
        g = base - 2;
        b = base - 6;
      } else {
        const double grain = std::sin(y * 0.05 + std::sin(x * 0.003 + phase) * 4) * 18;
        r = 120 + grain;
        g = 82 + grain * 0.7;
        b = 50 + grain * 0.4;
      }
      // Noise of −4.8 to 4.2, added alike to all three channels of the pixel.
      const double noise = (static_cast<int>(rnd.next() & 15) - 8) * 0.6;
      guchar* p = px + y * stride + x * 3;
      p[0] = static_cast<guchar>(std::clamp(r + noise, 0.0, 255.0));
      p[1] = static_cast<guchar>(std::clamp(g + noise, 0.0, 255.0));
      p[2] = static_cast<guchar>(std::clamp(b + noise, 0.0, 255.0));
    }
  }
  gchar* jpeg = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  // JPEG at quality 85; a failed encoding ends the program with status 1.
  if (!gdk_pixbuf_save_to_buffer(pb, &jpeg, &size, "jpeg", &error, "quality", "85", nullptr)) {
    std::fprintf(stderr, "bench_dataset: JPEG encoding failed: %s\n", error ? error->message : "?");
    std::exit(1);
  }
  g_object_unref(pb);
  // Returned as a base64 data address, the text stored in an expense's receipt column.
  gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(jpeg), size);
  std::string url = std::string("data:image/jpeg;base64,") + b64;
  g_free(b64);
  g_free(jpeg);
  return url;
}

// Rows go in many to a statement (one call, one transaction each), below SQLite's limit of
// bound values.
class Inserter {
 public:
  // max_bytes caps the text one statement carries, 4 MiB by default; rows with long text such as
  // receipt addresses reach it with few rows.
  Inserter(lark::bench::LocalDb& db, std::string table, std::vector<std::string> columns, size_t max_bytes = 4 << 20)
      : db_(db), table_(std::move(table)), columns_(std::move(columns)), max_bytes_(max_bytes) {}
  // Flushes whatever is left, so an Inserter going out of scope still writes its rows; the
  // explicit flushes below come where later tables refer to these rows.
  ~Inserter() { flush(); }
  void add(json row) {
    // Strings count by their length and any other value as 8 bytes; each row must hold one value
    // per column, in column order.
    for (const auto& v : row) bytes_ += v.is_string() ? v.get_ref<const std::string&>().size() : 8;
    rows_.push_back(std::move(row));
    // Checked after the row is added, so a statement goes at most one row past 30000 values or
    // max_bytes.
    if (rows_.size() * columns_.size() > 30000 || bytes_ > max_bytes_) flush();
  }
  void flush() {
    if (rows_.empty()) return;
    std::string sql = "INSERT INTO " + table_ + " (";
    for (size_t c = 0; c < columns_.size(); ++c) sql += (c ? ", " : "") + columns_[c];
    sql += ") VALUES ";
    json values = json::array();
    int n = 0;
    for (size_t r = 0; r < rows_.size(); ++r) {
      sql += r ? ", (" : "(";
      // Placeholders are numbered across the whole statement: with three columns, row 0 gets $1,
      // $2, $3 and row 1 gets $4, $5, $6, matching the flat order the values are appended in.
      for (size_t c = 0; c < columns_.size(); ++c) sql += (c ? ", $" : "$") + std::to_string(++n);
      sql += ")";
      // Values are moved out of the buffered rows, which are cleared once the statement succeeds.
      for (auto& v : rows_[r]) values.push_back(std::move(v));
    }
    // One execute call per batch; an error ends the program with status 1, naming the table.
    const auto result = db_.sql("execute", sql, std::move(values));
    if (!result.ok) {
      std::fprintf(stderr, "bench_dataset: %s: %s\n", table_.c_str(), result.error.c_str());
      std::exit(1);
    }
    rows_.clear();
    bytes_ = 0;
  }

 private:
  lark::bench::LocalDb& db_;
  std::string table_;
  std::vector<std::string> columns_;
  size_t max_bytes_;
  std::vector<json> rows_;
  size_t bytes_ = 0;
};

// day and half are the role's rates; half is −1 when the role has no half-day rate, and is then
// written as NULL.
struct RoleRow {
  std::string name;
  double day, half;
};
// A show planned before any row is written, so day, expense and receipt counts can be adjusted
// across all shows until the totals come out exact.
struct ShowPlan {
  int id, client;
  long start;
  int days;
  double per_diem;
  std::vector<int> roles;
  int expenses = 0, receipts = 0;
  std::string name;
};
struct DayRow {
  long date;
  int role;
  std::string type;
  int in, out;  // minutes from the day's midnight; out may pass midnight
  // Meal hours taken off the day: 1 or 0.5 on work days, 0 on travel days.
  double meals;
};

// Ends the program with status 1 on a failed call, printing its error.
void check(const lark::shell::Result& r) {
  if (!r.ok) {
    std::fprintf(stderr, "bench_dataset: %s\n", r.error.c_str());
    std::exit(1);
  }
}

// Profile row with id 1; if that row already exists, only business_name is updated, so
// next_invoice_number and the other fields keep their stored values.
void write_profile(lark::bench::LocalDb& db, int next_invoice) {
  check(db.sql("execute",
               "INSERT INTO company_profile (id, business_name, contact_name, email, phone, city, state, home_state, "
               "next_invoice_number, pay_ach_name, pay_ach_bank) VALUES (1, $1, $2, $3, $4, $5, $6, $7, $8, $9, $10) "
               "ON CONFLICT (id) DO UPDATE SET business_name = excluded.business_name",
               {"Sam Rivera Audio", "Sam Rivera", "sam@rivera-audio.test", "615-555-0142", "Nashville", "TN", "TN",
                next_invoice, "Sam Rivera Audio LLC", "First Harbor Bank"}));
}

// Writes the tables in the order their references need (clients and roles, shows, days and
// expenses, invoices, lines, tax savings), all drawn from one generator, so moving any draw
// changes every later row.
void ten_years(lark::bench::LocalDb& db, std::uint64_t seed, long end) {
  Random rnd{seed};
  // 3652 days back from end, about ten years.
  const long begin = end - 3652;

  static const std::vector<std::string> firms = {"Northgate",  "Bluewater", "Summit",   "Redline",
                                                 "Lakeshore",  "Crescent",  "Ironwood", "Harbor",
                                                 "Silverline", "Keystone",  "Meridian", "Brightside"};
  static const std::vector<std::string> kinds = {"Productions", "Live", "Events", "Touring"};
  static const std::vector<std::pair<std::string, std::string>> places = {
      {"Nashville", "TN"}, {"Austin", "TX"},  {"Denver", "CO"}, {"Chicago", "IL"}, {"Atlanta", "GA"},
      {"Orlando", "FL"},   {"Seattle", "WA"}, {"Boston", "MA"}, {"Phoenix", "AZ"}, {"Las Vegas", "NV"}};
  Inserter clients(db, "clients",
                   {"id", "company", "contact_name", "email", "city", "state", "archived", "created_at"});
  for (int i = 1; i <= CLIENTS; ++i) {
    const auto& place = rnd.pick(places);
    // The 12 firm names cycle first, and the kind advances every 12 clients; from client 49 the
    // pairs repeat (49 would be Northgate Productions again), so a number is appended.
    const std::string company = firms[static_cast<size_t>(i - 1) % firms.size()] + " " +
                                kinds[static_cast<size_t>(i - 1) / firms.size() % kinds.size()] +
                                (i > 48 ? " " + std::to_string(i) : "");
    // Every twelfth client is archived; created dates step 20 days from begin.
    clients.add({i, company, "Pat " + std::to_string(i), "ap" + std::to_string(i) + "@client.test", place.first,
                 place.second, i % 12 == 0 ? 1 : 0, iso(begin + i * 20) + " 09:00:00"});
  }
  clients.flush();

  static const std::vector<std::string> crafts = {
      "A1 Audio",          "A2 Audio",      "Monitor Engineer", "FOH Engineer",  "RF Tech",
      "Lighting Director", "Lighting Tech", "Video Engineer",   "Stage Manager", "Rigger"};
  static const std::vector<std::string> grades = {"", " (lead)", " (festival)", " (corporate)"};
  std::vector<RoleRow> roles;
  Inserter role_rows(db, "roles", {"id", "name", "day_rate", "half_day_rate", "archived", "created_at"});
  for (int i = 1; i <= ROLES; ++i) {
    // Day rates of $350 to $1,200 in $25 steps; four roles in five get a half-day rate of 60% of
    // it.
    const double day = 350 + 25.0 * rnd.between(0, 34);
    const double half = rnd.chance(0.8) ? money(day * 0.6) : -1;
    // Ten crafts cycle and the grade suffix advances every ten roles; the four grades cover
    // exactly ROLES = 40.
    roles.push_back(
        {crafts[static_cast<size_t>(i - 1) % crafts.size()] + grades[static_cast<size_t>(i - 1) / crafts.size()], day,
         half});
    // Every tenth role is archived.
    role_rows.add({i, roles.back().name, day, half < 0 ? json(nullptr) : json(half), i % 10 == 0 ? 1 : 0,
                   iso(begin + i * 30) + " 09:00:00"});
  }
  role_rows.flush();

  // Shows and how many days each holds: 20,000 in all, the residency 31 and the tour 28.
  std::vector<ShowPlan> shows;
  static const std::vector<std::string> events = {"Spring Gala",     "Fall Conference", "Arena Tour",
                                                  "Summer Festival", "Product Launch",  "Awards Night",
                                                  "Theatre Run",     "Corporate Summit"};
  int days_left = DAYS;
  for (int i = 1; i <= SHOWS; ++i) {
    ShowPlan s;
    s.id = i;
    s.client = rnd.between(1, CLIENTS);
    // Starts spread evenly over the first 3612 days with 0 to 3 days of jitter, so on the whole
    // higher ids start later and the last shows are the newest.
    s.start = begin + static_cast<long>((3652 - 40) * (i - 1) / SHOWS) + rnd.between(0, 3);
    // 1 to 19 days before the evening-out below; half the shows get a per diem of $45 to $75 in $5
    // steps.
    s.days = rnd.between(1, 19);
    s.per_diem = rnd.chance(0.5) ? 45 + 5 * rnd.between(0, 6) : 0;
    // Four shows in five use one role and the rest two, drawn independently, so both may be the
    // same role.
    const int kinds_of_role = rnd.chance(0.8) ? 1 : 2;
    for (int k = 0; k < kinds_of_role; ++k) s.roles.push_back(rnd.between(1, ROLES));
    s.name = events[static_cast<size_t>(rnd.next() % events.size())] + " " + std::to_string(civil_from_days(s.start).y);
    shows.push_back(s);
  }
  // The two shows the page benchmark opens are the last ones: the newest, on the first screen.
  ShowPlan& residency = shows[SHOWS - 2];
  ShowPlan& tour = shows[SHOWS - 1];
  residency.name = "Summer Residency";
  residency.days = RESIDENCY_DAYS;
  residency.per_diem = 60;
  tour.name = "Winter Tour";
  tour.days = 28;
  tour.per_diem = 55;
  // days_left ends as the gap between DAYS and the planned total, positive or negative.
  for (auto& s : shows) days_left -= s.days;
  // Steps through indexes 0 to 1997 by 7919, which shares no factor with 1998, so each show except
  // the residency and the tour is visited before any repeats; shows are raised up to 30 days or
  // lowered down to 1 until the gap is zero.
  for (size_t i = 0; days_left != 0; i = (i + 7919) % (SHOWS - 2)) {  // even out to exactly DAYS
    ShowPlan& s = shows[i];
    if (days_left > 0 && s.days < 30) {
      ++s.days;
      --days_left;
    } else if (days_left < 0 && s.days > 1) {
      --s.days;
      ++days_left;
    }
  }

  // Expenses: the residency 20 with receipts, the tour 11, the rest spread; 500 with receipts.
  residency.expenses = RESIDENCY_RECEIPTS;
  residency.receipts = RESIDENCY_RECEIPTS;
  tour.expenses = 11;
  for (int left = EXPENSES - residency.expenses - tour.expenses; left > 0; --left) {
    shows[static_cast<size_t>(rnd.between(0, SHOWS - 3))].expenses++;
  }
  // A show gets another receipt only while it has an expense without one, so receipts never
  // outnumber its expenses.
  for (int left = RECEIPTS - RESIDENCY_RECEIPTS; left > 0;) {
    ShowPlan& s = shows[static_cast<size_t>(rnd.between(0, SHOWS - 3))];
    if (s.receipts < s.expenses) {
      ++s.receipts;
      --left;
    }
  }

  std::vector<std::string> receipts;
  // Only 20 images are made, reused round-robin across all 500 receipts; indexes 3, 7, 11, 15 and
  // 19 are portrait.
  for (int i = 0; i < DISTINCT_RECEIPTS; ++i) receipts.push_back(receipt_data_url(rnd, i % 4 == 3));

  // Invoiced: 1,800 shows, the tour among them; open: the residency and the ten shows before it,
  // and 189 older ones never billed. With 400 invoices without a show that makes 2,200.
  std::vector<bool> invoiced(SHOWS, true);
  // Indexes 1988 to 1998, the ten shows before the residency and the residency itself, stay open.
  for (int i = SHOWS - 12; i < SHOWS - 1; ++i) invoiced[static_cast<size_t>(i)] = false;
  // 189 more shows, picked at random from indexes 0 to 1987, stay unbilled; that leaves 1800
  // invoiced shows, the tour always among them.
  for (int left = SHOWS - 1800 - 11; left > 0;) {
    const auto i = static_cast<size_t>(rnd.between(0, SHOWS - 13));
    if (invoiced[i]) {
      invoiced[i] = false;
      --left;
    }
  }

  Inserter show_rows(
      db, "shows",
      {"id", "client_id", "name", "venue", "city", "state", "status", "per_diem_rate", "po_number", "created_at"});
  Inserter day_rows(
      db, "shifts",
      {"show_id", "role_id", "in_time", "out_time", "day_type", "lunch_hours", "dinner_hours", "notes", "created_at"});
  Inserter expense_rows(db, "expenses",
                        {"show_id", "category", "note", "amount", "expense_date", "receipt_data", "created_at"});
  Inserter invoice_rows(db, "invoices",
                        {"id", "invoice_number", "client_id", "show_id", "issue_date", "due_date", "status", "subtotal",
                         "total", "notes", "paid_date", "po_number", "created_at"});
  Inserter line_rows(db, "invoice_line_items",
                     {"invoice_id", "description", "quantity", "unit", "rate", "amount", "sort_order", "section",
                      "detail", "role_name", "time_range", "hours"});
  static const std::vector<std::string> categories = {"flight", "ground", "hotel", "misc"};
  static const std::vector<std::string> notes = {"Airport shuttle", "Checked bag", "Parking",   "Gaff tape",
                                                 "Hotel",           "Rental car",  "Batteries", "Taxi"};
  struct Line {
    std::string description, unit, section, detail, role, range;
    double quantity, rate, amount, hours;
  };
  struct PendingInvoice {
    int show;  // index, or -1
    int client;
    long issue;
    std::vector<Line> lines;
  };
  std::vector<PendingInvoice> pending;
  int receipt_turn = 0;
  // Every show is written and flushed before the days and expenses; ids run 1 to 2000 in plan
  // order.
  for (auto& s : shows) {
    const auto& place = rnd.pick(places);
    // Three shows in ten carry a purchase order number made from their id.
    const std::string po = rnd.chance(0.3) ? "PO-" + std::to_string(10000 + s.id) : "";
    show_rows.add({s.id, s.client, s.name, "Hall " + std::to_string(s.id % 40 + 1), place.first, place.second,
                   invoiced[static_cast<size_t>(s.id - 1)] ? "invoiced" : "open", s.per_diem, po,
                   iso(s.start - 7) + " 10:00:00"});
  }
  show_rows.flush();  // before the days and expenses that refer to them
  for (auto& s : shows) {
    const bool done = invoiced[static_cast<size_t>(s.id - 1)];
    // Issued 0 to 4 days after the show ends. Days, lines and expenses are drawn for every show,
    // billed or not, so the sequence does not depend on which shows are invoiced.
    PendingInvoice inv{s.id - 1, s.client, s.start + s.days + rnd.between(0, 4), {}};
    for (int d = 0; d < s.days; ++d) {
      // Roles alternate day by day when the show has two.
      DayRow day{s.start + d, s.roles[static_cast<size_t>(d) % s.roles.size()], "work", 0, 0, 0};
      const double roll = rnd.unit();
      // One roll decides both cases: a full travel day on the first day at 10%, a half travel day
      // on the last at 5%; a one-day show can only become a full travel day.
      if (d == 0 && roll < 0.1) day.type = "travel_full";
      else if (d == s.days - 1 && roll < 0.05) day.type = "travel_half";
      const RoleRow& role = roles[static_cast<size_t>(day.role - 1)];
      // hours stays −1, written as NULL, unless the day is a work day.
      Line line{day_label(day.date), "day", "labor", "", role.name, "", 1, 0, 0, -1};
      if (day.type == "work") {
        // Call time from 6:00 to 10:00 in half-hour steps and a 6- to 15-hour day, which may run
        // past midnight.
        day.in = 6 * 60 + 30 * rnd.between(0, 8);
        day.out = day.in + 60 * rnd.between(6, 15);
        day.meals = rnd.chance(0.7) ? 1 : 0.5;
        day_rows.add({s.id, day.role, iso_time(day.date, day.in), iso_time(day.date, day.out), day.type, day.meals, 0,
                      "", iso(day.date) + " 20:00:00"});
        // Overtime counts hours beyond 10 at 1.5 times a tenth of the day rate: a $500 role from
        // 8:00 to 21:00, less 1 hour of meals, works 12 hours, 2 of them overtime, for 500 + 2 ×
        // 50 × 1.5 = $650.
        const double hours = (day.out - day.in) / 60.0 - day.meals;
        const double ot = std::max(0.0, hours - 10);
        line.hours = hours;
        line.range = clock(day.in) + " – " + clock(day.out) + " (less " + (day.meals == 1 ? "1" : "0.5") + " hr meals)";
        line.amount = money(role.day + ot * role.day / 10 * 1.5);
        // The text shows overtime hours cut to whole hours, while the amount uses the exact
        // figure.
        line.detail = "Day rate " + dollars(role.day) +
                      (ot > 0 ? " · " + std::to_string(static_cast<int>(ot)) + " hr OT " +
                                    dollars(money(ot * role.day / 10 * 1.5))
                              : "");
      } else {
        const bool full = day.type == "travel_full";
        // Travel days are stored with both times at midnight of that day.
        day_rows.add({s.id, day.role, iso_time(day.date, 0), iso_time(day.date, 0), day.type, 0, 0, "",
                      iso(day.date) + " 20:00:00"});
        line.range = full ? "Travel (full)" : "Travel (half)";
        // A full travel day pays the day rate, a half one half of it, rounded to cents.
        line.amount = full ? role.day : money(role.day / 2);
        line.detail = std::string(full ? "Travel day (full) " : "Travel day (half) ") + dollars(line.amount);
      }
      // Each day line is quantity 1 at its own amount.
      line.rate = line.amount;
      inv.lines.push_back(line);
    }
    if (s.per_diem > 0) {
      const int n = s.days;
      // One line for the whole per diem: n days times the rate.
      inv.lines.push_back({"Per Diem — " + std::to_string(n) + (n == 1 ? " day @ " : " days @ ") + dollars(s.per_diem),
                           "days", "per_diem", "", "", "", static_cast<double>(n), s.per_diem, money(n * s.per_diem),
                           -1});
    }
    for (int e = 0; e < s.expenses; ++e) {
      const std::string& category = rnd.pick(categories);
      const std::string& note = rnd.pick(notes);
      // Amounts from $8 to below $608 for flights, $908 for hotels and $128 otherwise.
      const double amount = money(8 + rnd.unit() * (category == "flight" ? 600 : category == "hotel" ? 900 : 120));
      const long date = s.start + rnd.between(0, s.days - 1);
      // A show's first s.receipts expenses get a receipt, taken in turn from the shared images.
      const bool with_receipt = e < s.receipts;
      expense_rows.add({s.id, category, note, amount, iso(date),
                        with_receipt ? receipts[static_cast<size_t>(receipt_turn++) % receipts.size()] : "",
                        iso(date) + " 21:00:00"});
      std::string label = category == "flight"   ? "Flight"
                          : category == "ground" ? "Ground"
                          : category == "hotel"  ? "Hotel"
                                                 : "Misc";
      inv.lines.push_back(
          {label + " — " + note + " · " + iso(date), "flat", "expense", "", "", "", 1, amount, amount, -1});
    }
    // Only invoiced shows keep their pending invoice; pending is in show order here, so the tour's
    // comes last.
    if (done) pending.push_back(std::move(inv));
  }
  // Flushes the buffered days and expenses before the invoice tables are written.
  day_rows.flush();
  expense_rows.flush();

  // 400 invoices without a show make up the lines to exactly LINES; show invoices give up their
  // last expense lines first when they alone hold too many (the tour, the last of them, never).
  size_t show_lines = 0;
  for (const auto& p : pending) show_lines += p.lines.size();
  // 2200 minus the 1800 show invoices leaves 400 invoices without a show.
  const int manual = INVOICES - static_cast<int>(pending.size());
  // While the show lines plus one line per manual invoice exceed LINES, walk every pending invoice
  // except the last, the tour's, and drop a trailing expense line from those holding more than one
  // line.
  for (size_t i = 0; show_lines + static_cast<size_t>(manual) > static_cast<size_t>(LINES);
       i = (i + 1) % (pending.size() - 1)) {
    auto& lines = pending[i].lines;
    if (lines.size() > 1 && lines.back().section == "expense") {
      lines.pop_back();
      --show_lines;
    }
  }
  // Each manual invoice starts with one line, and the rest of LINES is handed out one at a time to
  // random manual invoices, making the total exactly LINES.
  std::vector<int> manual_lines(static_cast<size_t>(manual), 1);
  for (int left = LINES - static_cast<int>(show_lines) - manual; left > 0; --left) {
    manual_lines[static_cast<size_t>(rnd.between(0, manual - 1))]++;
  }
  for (int i = 0; i < manual; ++i) {
    // Manual invoices are spaced evenly over 3630 days, starting five days after begin.
    PendingInvoice inv{-1, rnd.between(1, CLIENTS), begin + 5 + static_cast<long>(3630L * i / manual), {}};
    for (int l = 0; l < manual_lines[static_cast<size_t>(i)]; ++l) {
      // Consulting rates of $100 to $1,100 in $25 steps.
      const double rate = 100 + 25.0 * rnd.between(0, 40);
      inv.lines.push_back({"Consulting — system design, part " + std::to_string(l + 1), "flat", "labor", "", "", "", 1,
                           rate, rate, -1});
    }
    pending.push_back(std::move(inv));
  }
  // Sorted by issue date so invoice numbers rise with dates; stable, so invoices issued the same
  // day keep their earlier order.
  std::stable_sort(pending.begin(), pending.end(), [](const auto& a, const auto& b) { return a.issue < b.issue; });

  // number is both the invoice id and its INV number, so the line loop below must walk pending in
  // this same order.
  int number = 0, tour_invoice = 0;
  for (const auto& p : pending) {
    ++number;
    double total = 0;
    for (const auto& l : p.lines) total += l.amount;
    total = money(total);
    const long age = end - p.issue;
    // Status by age at end: up to 7 days draft, up to 45 sent, older paid except 3% left sent; the
    // chance is drawn only for invoices older than 45 days.
    const std::string status = age <= 7 ? "draft" : age <= 45 || rnd.chance(0.03) ? "sent" : "paid";
    // Paid 7 to 45 days after issue; the due date is always 30 days after issue.
    const json paid = status == "paid" ? json(iso(p.issue + rnd.between(7, 45))) : json(nullptr);
    const std::string show_name = p.show >= 0 ? shows[static_cast<size_t>(p.show)].name : "Consulting";
    // The tour is show index 1999, the last show; its invoice number is kept for the printed
    // summary.
    if (p.show == SHOWS - 1) tour_invoice = number;
    char invoice_number[16];
    // Zero-padded to four digits: invoice 7 is INV-0007, invoice 2200 is INV-2200.
    std::snprintf(invoice_number, sizeof invoice_number, "INV-%04d", number);
    invoice_rows.add({number, invoice_number, p.client, p.show >= 0 ? json(p.show + 1) : json(nullptr), iso(p.issue),
                      iso(p.issue + 30), status, total, total, "Re: " + show_name, paid, "",
                      iso(p.issue) + " 12:00:00"});
  }
  invoice_rows.flush();  // before the lines that refer to them
  number = 0;
  for (const auto& p : pending) {
    ++number;
    int order = 0;
    for (const auto& l : p.lines) {
      // sort_order restarts at 0 for each invoice and keeps the lines in planned order.
      line_rows.add({number, l.description, l.quantity, l.unit, l.rate, l.amount, order++, l.section, l.detail, l.role,
                     l.range, l.hours < 0 ? json(nullptr) : json(l.hours)});
    }
  }
  line_rows.flush();

  Inserter savings(db, "tax_savings_entries", {"entry_date", "amount", "note", "created_at"});
  for (int i = 0; i < TAX_SAVINGS; ++i) {
    // One entry about every 9 days with 0 to 5 days of jitter: 400 × 9 = 3600 days, inside the ten
    // years.
    const long date = begin + 9 * i + rnd.between(0, 5);
    // Amounts from $200 to below $3,000; every fourth entry is a quarterly estimate.
    savings.add({iso(date), money(200 + rnd.unit() * 2800), i % 4 == 0 ? "Quarterly estimate" : "Set aside",
                 iso(date) + " 18:00:00"});
  }
  savings.flush();
  // The next invoice number follows the last one written, 2201 here.
  write_profile(db, number + 1);

  // The counts as the database holds them, and the ids the page benchmark opens.
  auto count = [&](const std::string& query) {
    // Reads the first column of the first row of a select as a whole number.
    auto r = db.sql("select", query);
    check(r);
    return lark::shell::answer_value(r).at(0).begin()->get<long>();
  };
  // Counts are read back from the database rather than taken from the constants, so the printout
  // shows what was stored.
  std::printf("clients %ld, roles %ld, shows %ld, days %ld, expenses %ld (%ld with receipts), invoices %ld, lines %ld, "
              "tax savings %ld\n",
              count("SELECT count(*) FROM clients"), count("SELECT count(*) FROM roles"),
              count("SELECT count(*) FROM shows"), count("SELECT count(*) FROM shifts"),
              count("SELECT count(*) FROM expenses"), count("SELECT count(*) FROM expenses WHERE receipt_data <> ''"),
              count("SELECT count(*) FROM invoices"), count("SELECT count(*) FROM invoice_line_items"),
              count("SELECT count(*) FROM tax_savings_entries"));
  // The residency's id, days and receipts, and the tour's invoice with its line count: the records
  // the page benchmark opens.
  std::printf(
      "residency show %d (%ld days, %ld receipts); tour invoice %d (%ld lines)\n", residency.id,
      count("SELECT count(*) FROM shifts WHERE show_id = " + std::to_string(residency.id)),
      count("SELECT count(*) FROM expenses WHERE receipt_data <> '' AND show_id = " + std::to_string(residency.id)),
      tour_invoice,
      count("SELECT count(*) FROM invoice_line_items WHERE invoice_id = " + std::to_string(tour_invoice)));
}

// Today's date in local time, as days since 1970-01-01; the default end.
long today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return days_from_civil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_dataset DIR [--ten-years [--seed N] [--end YYYY-MM-DD]]\n");
    return 1;
  }
  bool full = false;
  // Seed used when --seed is not given.
  std::uint64_t seed = 19;
  long end = today();
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--ten-years") full = true;
    else if (a == "--seed" && i + 1 < argc) seed = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--end" && i + 1 < argc) {
      int y, m, d;
      // An end date not in Y-M-D form ends the program with status 1, without a message.
      if (std::sscanf(argv[++i], "%d-%d-%d", &y, &m, &d) != 3) return 1;
      end = days_from_civil(y, m, d);
    } else {
      std::fprintf(stderr, "bench_dataset: unknown argument %s\n", a.c_str());
      return 1;
    }
  }
  const std::filesystem::path dir = argv[1];
  // Creates the directory and its parents if missing.
  std::filesystem::create_directories(dir);
  // Ten years need a new database, as their rows use fixed ids from 1; the profile-only run may
  // reuse an existing one.
  if (full && std::filesystem::exists(dir / "larkspan.db")) {
    std::fprintf(stderr, "bench_dataset: %s/larkspan.db exists; ten years go into a new database\n", argv[1]);
    return 1;
  }
  lark::bench::LocalDb db(dir);
  // Opens the database through the app's SQL plugin call at the app's own database address, before
  // any row is written; a failure ends the program.
  check(db.call("plugin:sql|load", {{"db", lark::app::DATABASE_URL}}));
  // Without --ten-years only the profile is written, with next invoice number 1.
  if (full) ten_years(db, seed, end);
  else write_profile(db, 1);
  return 0;
}
