/*
 * Writes a statement's rows as JSON array text straight from the engine's column values, giving
 * the same text that decode_row's objects would dump to. A RowsText is built over the output
 * string, which opens the array; it is then given each row in turn, and finish closes the array.
 * For each row it reuses a plan of quoted keys and source columns, rebuilt whenever the column
 * names change, as they do between statements. Text is checked to be UTF-8 and escaped with a scan
 * that moves eight bytes at a time. Blobs become arrays of byte values and reals take the
 * serializer's shortest form.
 */
#include "rows_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include "connection.hpp"

namespace lark::sql {

namespace {

constexpr std::uint64_t ONES = 0x0101010101010101ULL;
constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;

// Whether any byte of `w` is below n (n <= 128).
constexpr std::uint64_t any_below(std::uint64_t w, std::uint64_t n) { return (w - ONES * n) & ~w & HIGHS; }
constexpr std::uint64_t any_zero(std::uint64_t w) { return any_below(w, 1); }

// Whether the eight bytes hold anything but printable ASCII that goes out as it is.
constexpr bool needs_a_look(std::uint64_t w) {
  // XOR with a word of repeated quote or backslash turns a matching byte into zero, so each
  // any_zero test finds that character. The high-bit test catches every byte of a multi-byte UTF-8
  // sequence.
  return ((w & HIGHS) | any_below(w, 0x20) | any_zero(w ^ (ONES * '"')) | any_zero(w ^ (ONES * '\\'))) != 0;
}

// The length of the UTF-8 sequence at s (s[0] >= 0x80), or 0 when it is not a valid one.
std::size_t sequence_length(const unsigned char* s, std::size_t left) {
  const unsigned char c = s[0];
  std::size_t len;
  std::uint32_t cp;
  if ((c & 0xE0) == 0xC0) {
    len = 2, cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07;
  } else {
    // A continuation byte, or a byte from F8 up, cannot start a sequence.
    return 0;
  }
  // A sequence cut off by the end of the text is invalid.
  if (len > left) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((s[k] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (s[k] & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are refused. For example, C3 A9 gives cp =
  // (0x03 << 6) | 0x29 = 0xE9, which is at least 0x80, so the length is 2; C0 80 decodes to 0 and
  // is refused.
  if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  return len;
}

void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: {
      static constexpr char HEX[] = "0123456789abcdef";
      const char u[] = {'\\', 'u', '0', '0', HEX[c >> 4], HEX[c & 0xF]};
      out.append(u, sizeof u);
    }
  }
}

// Each byte's value with its comma, "0," to "255,".
struct ByteTexts {
  std::array<std::array<char, 4>, 256> text{};
  std::array<unsigned char, 256> size{};
  constexpr ByteTexts() {
    for (int b = 0; b < 256; ++b) {
      int n = 0;
      if (b >= 100) text[b][n++] = static_cast<char>('0' + b / 100);
      if (b >= 10) text[b][n++] = static_cast<char>('0' + b / 10 % 10);
      text[b][n++] = static_cast<char>('0' + b % 10);
      text[b][n++] = ',';
      size[b] = static_cast<unsigned char>(n);
    }
  }
};
constexpr ByteTexts BYTE_TEXTS;

void append_blob(std::string& out, const unsigned char* bytes, std::size_t n) {
  out.push_back('[');
  if (n == 0) {
    out.push_back(']');
    return;
  }
  // Makes room for four characters per value, the longest text ("255,"), so each four-byte copy
  // stays inside the string. p advances only by the value's own size, and the next copy overwrites
  // the rest. For example, bytes {7, 200} write "7," then "200,", and the last comma becomes ],
  // giving [7,200].
  const std::size_t start = out.size();
  out.resize(start + n * 4);
  char* p = out.data() + start;
  for (std::size_t k = 0; k < n; ++k) {
    std::memcpy(p, BYTE_TEXTS.text[bytes[k]].data(), 4);
    p += BYTE_TEXTS.size[bytes[k]];
  }
  p[-1] = ']';  // the last comma closes the list
  out.resize(static_cast<std::size_t>(p - out.data()));
}

void append_integer(std::string& out, std::int64_t v) {
  char buf[24];
  // 24 characters hold any int64, which needs at most 20, so the conversion cannot run out of room
  // and its error is ignored.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;
  out.append(buf, static_cast<std::size_t>(end - buf));
}

std::string column_name(sqlite3_stmt* stmt, int c) {
  const char* raw = sqlite3_column_name(stmt, c);
  return raw ? raw : "";
}

[[noreturn]] void broken_text(const std::string& name) {
  throw Error("column " + name + " holds text that is not valid UTF-8");
}

std::string_view column_text(sqlite3_stmt* stmt, int c) {
  const unsigned char* text = sqlite3_column_text(stmt, c);
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, c));
  return text ? std::string_view(reinterpret_cast<const char*>(text), size) : std::string_view();
}

}  // namespace

bool append_json_text(std::string& out, std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  out.push_back('"');
  std::size_t i = 0;
  // Plain bytes and valid UTF-8 sequences are not copied one by one. They stay in the pending run
  // that starts at plain, which goes out in one append before an escape or at the end.
  std::size_t plain = 0;  // start of the bytes not yet appended, which go out as they are
  while (i < n) {
    // Skips eight bytes at a time while none needs escaping or a UTF-8 check. The remaining bytes,
    // whether fewer than eight or in a flagged word, go through the byte-by-byte checks below.
    while (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, s + i, 8);
      if (needs_a_look(w)) break;
      i += 8;
    }
    if (i >= n) break;
    const unsigned char c = s[i];
    if (c >= 0x80) {
      const std::size_t len = sequence_length(s + i, n - i);
      // Invalid UTF-8 returns false, with out already holding the opening quote and part of the
      // text; the callers in this file then throw.
      if (len == 0) return false;
      i += len;
    } else if (c < 0x20 || c == '"' || c == '\\') {
      out.append(text.data() + plain, i - plain);
      append_escape(out, c);
      plain = ++i;
    } else {
      ++i;
    }
  }
  out.append(text.data() + plain, n - plain);
  out.push_back('"');
  return true;
}

void append_json_real(std::string& out, double value) {
  if (!std::isfinite(value)) {
    // Infinity and NaN have no JSON form and go out as null.
    out += "null";
    return;
  }
  // The serializer's own shortest form, so the text is the one a dumped value has.
  std::array<char, 64> buf{};
  const char* end = nlohmann::detail::to_chars(buf.data(), buf.data() + buf.size(), value);
  out.append(buf.data(), static_cast<std::size_t>(end - buf.data()));
}

RowsText::RowsText(std::string& out) : out_(out) { out_.push_back('['); }

void RowsText::finish() { out_.push_back(']'); }

// True when the statement has exactly the columns the plan was built for, by count and by name in
// order.
bool RowsText::planned_for(sqlite3_stmt* stmt) const {
  const int columns = sqlite3_column_count(stmt);
  if (static_cast<std::size_t>(columns) != names_.size()) return false;
  for (int c = 0; c < columns; ++c) {
    const char* raw = sqlite3_column_name(stmt, c);
    if (names_[static_cast<std::size_t>(c)] != (raw ? raw : "")) return false;
  }
  return true;
}

void RowsText::plan(sqlite3_stmt* stmt) {
  names_.clear();
  slots_.clear();
  shadowed_ = false;
  const int columns = sqlite3_column_count(stmt);
  for (int c = 0; c < columns; ++c) {
    std::string name = column_name(stmt, c);
    bool seen = false;
    for (std::size_t k = 0; k < names_.size() && !seen; ++k) seen = names_[k] == name;
    if (seen) {
      // The first place, the last value.
      shadowed_ = true;
      for (auto& slot : slots_) {
        // Slot columns index names_, which here holds only earlier columns, so a repeated name
        // moves the slot of its first occurrence to this column. For example, columns a, b, a give
        // keys a then b, with a reading column 2.
        if (names_[static_cast<std::size_t>(slot.column)] == name) slot.column = c;
      }
    } else {
      // Names are few and short; the serializer writes them, replacing bytes that are not UTF-8.
      std::string key = nlohmann::json(name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      key.push_back(':');
      slots_.push_back({std::move(key), c});
    }
    names_.push_back(std::move(name));
  }
}

void RowsText::row(sqlite3_stmt* stmt) {
  if (!planned_for(stmt)) plan(stmt);
  if (shadowed_) {
    // A shadowed column's text is checked too, in column order, as when each value is decoded in turn.
    for (std::size_t c = 0; c < names_.size(); ++c) {
      const int column = static_cast<int>(c);
      if (sqlite3_column_type(stmt, column) != SQLITE_TEXT) continue;
      // A scratch string, so the check writes nothing to the output.
      std::string scratch;
      if (!append_json_text(scratch, column_text(stmt, column))) broken_text(names_[c]);
    }
  }
  // A comma goes before every row but the first.
  if (!first_row_) out_.push_back(',');
  first_row_ = false;
  out_.push_back('{');
  bool first = true;
  for (const auto& slot : slots_) {
    if (!first) out_.push_back(',');
    first = false;
    out_ += slot.key;
    const int c = slot.column;
    switch (sqlite3_column_type(stmt, c)) {
      case SQLITE_INTEGER: append_integer(out_, static_cast<std::int64_t>(sqlite3_column_int64(stmt, c))); break;
      case SQLITE_FLOAT: append_json_real(out_, sqlite3_column_double(stmt, c)); break;
      case SQLITE_TEXT:
        // A failure here throws with out_ ending partway through the row.
        if (!append_json_text(out_, column_text(stmt, c))) broken_text(names_[static_cast<std::size_t>(c)]);
        break;
      case SQLITE_BLOB: {
        const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, c));
        // A zero-length blob can come back as a null pointer; it is written as [].
        append_blob(out_, bytes, bytes ? static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)) : 0);
        break;
      }
      // NULL, the only storage class left, goes out as null.
      default: out_ += "null"; break;
    }
  }
  out_.push_back('}');
}

}  // namespace lark::sql
