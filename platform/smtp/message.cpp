/*
 * Parses and checks mailboxes, formats the header values a message needs, and builds a complete
 * multipart/mixed message in memory. build_message drives the rest: it fills the envelope from the
 * spec's addresses, converts the text to CRLF, picks 7bit, quoted-printable or base64 for it,
 * picks a boundary absent from the encoded text, makes a Message-ID and writes headers and parts.
 * Header values stay within line limits through quoting, RFC 2047 encoded words, RFC 2231
 * parameter pieces and folding of address lists. The helpers in the anonymous namespace serve
 * parse_mailbox and this formatting.
 */
#include "larkspan/smtp/message.hpp"

#include <openssl/rand.h>

#include <random>

#include "larkspan/smtp/base64.hpp"

namespace lark::smtp {
namespace {

bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

bool is_atext(unsigned char c) {
  if (c >= 0x80) return true;  // UTF-8 (RFC 6532)
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // The marks allowed in an atom besides letters and digits; '.' is handled separately by
  // valid_dot_atom.
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool has_control(std::string_view s) {
  for (unsigned char c : s)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return true;
  return false;
}

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    // n is the count of continuation bytes the lead byte announces: C2 to DF gives one, E0 to EF
    // two, F0 to F4 three; C0, C1, F5 and above and stray continuation bytes are refused.
    if (c < 0x80) n = 0;
    else if (c >= 0xC2 && c <= 0xDF) n = 1;
    else if ((c & 0xF0) == 0xE0) n = 2;
    else if (c >= 0xF0 && c <= 0xF4) n = 3;
    else return false;
    // A sequence cut off by the end of the text fails: for a two-byte lead at the last position, i
    // + 1 equals the size.
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  // Only spaces and tabs are trimmed; an all-blank string gives an empty view.
  const auto ws = " \t";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

bool valid_dot_atom(std::string_view s, bool (*allowed)(unsigned char)) {
  // Refuses empty text, a dot at either end and two dots in a row; every other character must pass
  // `allowed`.
  if (s.empty() || s.front() == '.' || s.back() == '.') return false;
  char prev = 0;
  for (char ch : s) {
    if (ch == '.') {
      if (prev == '.') return false;
    } else if (!allowed(static_cast<unsigned char>(ch))) {
      return false;
    }
    prev = ch;
  }
  return true;
}

bool is_domain_char(unsigned char c) {
  return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

bool valid_domain(std::string_view d) {
  // A domain literal in brackets needs at least one printable character and no bracket or
  // backslash inside.
  if (d.size() >= 2 && d.front() == '[' && d.back() == ']') {
    const auto inner = d.substr(1, d.size() - 2);
    if (inner.empty()) return false;
    for (unsigned char c : inner)
      if (c < 33 || c > 126 || c == '[' || c == ']' || c == '\\') return false;
    return true;
  }
  if (!valid_dot_atom(d, is_domain_char)) return false;
  std::size_t start = 0;
  // Walks the labels, which valid_dot_atom has shown to be non-empty; a label may not begin or end
  // with a hyphen, so "a-.org" fails.
  while (start <= d.size()) {
    auto end = d.find('.', start);
    if (end == std::string_view::npos) end = d.size();
    const auto label = d.substr(start, end - start);
    if (label.front() == '-' || label.back() == '-') return false;
    start = end + 1;
  }
  return true;
}

bool valid_quoted(std::string_view q) {
  // q includes the quotes.
  if (q.size() < 2 || q.front() != '"' || q.back() != '"') return false;
  for (std::size_t i = 1; i + 1 < q.size(); ++i) {
    if (q[i] == '\\') {
      // A backslash escapes the next character, which may not be the closing quote: a string
      // ending in backslash-quote is refused as unterminated.
      if (++i + 1 >= q.size()) return false;
    } else if (q[i] == '"') {
      return false;
    }
  }
  return true;
}

std::string unquote(std::string_view q) {
  std::string out;
  for (std::size_t i = 1; i + 1 < q.size(); ++i) {
    // Drops the outer quotes and each escaping backslash; expects text valid_quoted accepts.
    if (q[i] == '\\') ++i;
    out += q[i];
  }
  return out;
}

bool valid_address(std::string_view a) {
  // The last '@' splits local part from domain, so any other '@' can only sit in a quoted local
  // part.
  const auto at = a.rfind('@');
  if (at == std::string_view::npos) return false;
  const auto local = a.substr(0, at);
  const auto domain = a.substr(at + 1);
  const bool local_ok =
      (!local.empty() && local.front() == '"') ? valid_quoted(local) : valid_dot_atom(local, is_atext);
  return local_ok && valid_domain(domain);
}

// The display name as a phrase: atoms as they are, else a quoted string, else encoded words.
std::string format_phrase(std::string_view name) {
  // Encoded words also keep a very long name within the line limit, folded between words.
  if (!is_ascii(name) || has_control(name) || name.size() > 200) return encode_header_words(name);
  // Plain means only atext and spaces, with no space at either end: a name of letters and spaces
  // stays as it is, while a comma or period forces quoting.
  bool plain = !name.empty() && name.front() != ' ' && name.back() != ' ';
  for (unsigned char c : name)
    if (c != ' ' && (c >= 0x80 || !is_atext(c))) plain = false;
  if (plain) return std::string(name);
  std::string out = "\"";
  for (char c : name) {
    // Inside the quotes only the quote and the backslash need escaping.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// Joins header values with ", ", folding onto a new line where the line would grow past 78.
std::string join_folded(const std::vector<std::string>& items, std::size_t first_column) {
  std::string out;
  std::size_t column = first_column;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) {
      out += ',';
      ++column;
      // The comma is already counted; the item plus its leading space must end by column 78, else
      // the list folds and the new line's column is 1 after its space.
      if (column + 1 + items[i].size() > 78) {
        out += "\r\n ";
        column = 1;
      } else {
        out += ' ';
        ++column;
      }
    }
    out += items[i];
    const auto nl = items[i].rfind('\n');
    // An item that already holds folds, such as encoded words, sets the column to the length of
    // its last line.
    column = nl == std::string::npos ? column + items[i].size() : items[i].size() - nl - 1;
  }
  return out;
}

std::string format_date(std::time_t t) {
  std::tm tm{};
#if defined(_WIN32)
  localtime_s(&tm, &t);
  long offset = 0;
  {
    std::tm g{};
    gmtime_s(&g, &t);
    // The offset is the difference between the local and UTC broken-down times, each read back
    // through mktime.
    offset = static_cast<long>(std::difftime(std::mktime(&tm), std::mktime(&g)));
  }
#else
  localtime_r(&t, &tm);
  // tm_gmtoff is in seconds east of UTC.
  const long offset = tm.tm_gmtoff;
#endif
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Example: an offset of -18000 seconds gives 300 minutes, written as -0500.
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %d %s %04d %02d:%02d:%02d %c%02ld%02ld", days[tm.tm_wday], tm.tm_mday,
                months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, offset < 0 ? '-' : '+',
                minutes / 60, minutes % 60);
  return buf;
}

std::string make_boundary() {
  static const char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device rd;
  std::string b = "=_lark_";
  // The '=' and '_' in the prefix cannot appear in quoted-printable output, where '=' is followed
  // by hex digits or a line end, nor in base64, which has no '_'.
  for (int i = 0; i < 32; ++i) b += chars[rd() % 62];
  return b;
}

// RFC 5322 3.6.4: a random left part, unique without any state, and the sender's own domain on
// the right. Servers add none for mail submitted from elsewhere, and large providers refuse mail
// without one.
std::optional<std::string> make_message_id(std::string_view from_address, std::string& out) {
  const auto at = from_address.rfind('@');
  // The returned string is the error; the domain part starts at the last '@'.
  if (at == std::string_view::npos) return "Invalid from address";
  unsigned char bytes[16];
  // RAND_bytes gives 1 on success; without random bytes no identifier is made.
  if (RAND_bytes(bytes, sizeof bytes) != 1) return "cannot make a Message-ID: no random bytes";
  static const char hex[] = "0123456789abcdef";
  out = "<";
  // Each byte becomes two lowercase hex digits, 32 in all.
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  // A parsed address's domain is a dot-atom or a domain literal, both valid on the right of a msg-id.
  out += from_address.substr(at);
  out += '>';
  return std::nullopt;
}

}  // namespace

std::optional<Mailbox> parse_mailbox(std::string_view text) {
  const auto s = trim(text);
  // Text with control characters or invalid UTF-8 is refused before any parsing.
  if (s.empty() || has_control(s) || !valid_utf8(s)) return std::nullopt;
  Mailbox m;
  if (s.back() == '>') {
    const auto lt = s.rfind('<');
    if (lt == std::string_view::npos) return std::nullopt;
    // The address is what lies between the last '<' and the final '>'.
    const auto address = s.substr(lt + 1, s.size() - lt - 2);
    const auto name = trim(s.substr(0, lt));
    // The address may hold no further angle brackets and no white space.
    if (address.find_first_of("<> \t") != std::string_view::npos) return std::nullopt;
    // The name is a run of words, each an atom or a quoted string; the quotes are not part of it.
    if (name.find_first_of("<>") != std::string_view::npos) return std::nullopt;
    for (std::size_t i = 0; i < name.size();) {
      if (name[i] == '"') {
        std::size_t j = i + 1;
        while (j < name.size() && name[j] != '"') j += name[j] == '\\' ? 2 : 1;
        if (j >= name.size()) return std::nullopt;
        m.name += unquote(name.substr(i, j - i + 1));
        i = j + 1;
      } else {
        const auto q = std::min(name.find('"', i), name.size());
        // Unquoted text, spaces included, is kept as it is up to the next quote.
        m.name += name.substr(i, q - i);
        i = q;
      }
    }
    m.address = std::string(address);
  } else {
    // A bare address may not contain spaces or angle brackets.
    if (s.find_first_of("<> \t") != std::string_view::npos) return std::nullopt;
    m.address = std::string(s);
  }
  // Both forms end in the same address check on local part and domain.
  if (!valid_address(m.address)) return std::nullopt;
  return m;
}

std::string format_mailbox(const Mailbox& mailbox) {
  // With no display name the value is the bare address, without angle brackets.
  if (mailbox.name.empty()) return mailbox.address;
  return format_phrase(mailbox.name) + " <" + mailbox.address + ">";
}

std::string encode_header_words(std::string_view text) {
  // Each word holds at most 45 bytes (60 base64 characters), cut between whole characters,
  // so no word is longer than 75 characters.
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    // 45 bytes encode to 60 base64 characters, plus 12 for the =?utf-8?b? and ?= wrapper.
    std::size_t end = std::min(text.size(), i + 45);
    while (end < text.size() && end > i && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    // If the whole span is continuation bytes the cut cannot move back, and the full 45 bytes are
    // taken.
    if (end == i) end = std::min(text.size(), i + 45);
    // Words are folded with CRLF and a space; RFC 2047 decoders drop white space between adjacent
    // encoded words.
    if (!out.empty()) out += "\r\n ";
    out += "=?utf-8?b?" + base64_encode(text.substr(i, end - i)) + "?=";
    i = end;
  }
  return out;
}

std::string attachment_disposition(std::string_view filename) {
  // Names within 200 ASCII characters and without controls go as a quoted string.
  const bool plain = is_ascii(filename) && !has_control(filename) && filename.size() <= 200;
  if (plain) {
    std::string q;
    for (char c : filename) {
      if (c == '"' || c == '\\') q += '\\';
      q += c;
    }
    return "attachment; filename=\"" + q + "\"";
  }
  // RFC 2231: charset, empty language, percent-encoded octets; split into numbered pieces so
  // that no header line grows too long.
  static const char hex[] = "0123456789ABCDEF";
  std::vector<std::string> pieces{""};
  for (unsigned char c : filename) {
    std::string enc;
    // Letters, digits and these marks stay literal; every other byte, including each byte of a
    // UTF-8 character, becomes %XX.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos) {
      enc = static_cast<char>(c);
    } else {
      enc = {'%', hex[c >> 4], hex[c & 15]};
    }
    // A piece is closed before it would pass 60 characters: a name of 30 two-byte characters is
    // 180 encoded characters and goes as three numbered pieces.
    if (pieces.back().size() + enc.size() > 60) pieces.emplace_back();
    pieces.back() += enc;
  }
  std::string out = "attachment";
  // A single piece uses the unnumbered filename* form.
  if (pieces.size() == 1) return out + ";\r\n filename*=utf-8''" + pieces[0];
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    // Only the first numbered piece carries the charset and the empty language.
    out += ";\r\n filename*" + std::to_string(k) + "*=" + (k == 0 ? "utf-8''" : "") + pieces[k];
  }
  return out;
}

std::string to_crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A CR alone or followed by LF becomes one CRLF: "a\rb\nc\r\n" gives "a\r\nb\r\nc\r\n".
    if (c == '\r') {
      out += "\r\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string choose_text_encoding(std::string_view crlf_text) {
  std::size_t line = 0, longest = 0, eight_bit = 0;
  bool control = false;
  for (std::size_t i = 0; i < crlf_text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(crlf_text[i]);
    // A CRLF closes a line and is not counted in its length.
    if (c == '\r' && i + 1 < crlf_text.size() && crlf_text[i + 1] == '\n') {
      longest = std::max(longest, line);
      line = 0;
      ++i;
      continue;
    }
    ++line;
    // Feeds the choice below: of 300 bytes, 90 non-ASCII gives quoted-printable (270 is at most
    // 300) and 120 gives base64 (360 is more).
    if (c >= 0x80) ++eight_bit;
    else if ((c < 0x20 && c != '\t') || c == 0x7F) control = true;
  }
  longest = std::max(longest, line);
  // 7bit needs no byte at 0x80 or above, no control other than tab (a stray CR counts), and no
  // line over 78 characters.
  if (eight_bit == 0 && !control && longest <= 78) return "7bit";
  // Mostly Latin text stays readable as quoted-printable; other scripts are shorter in base64.
  return eight_bit * 3 <= crlf_text.size() ? "quoted-printable" : "base64";
}

std::string quoted_printable_encode(std::string_view crlf_text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  std::size_t column = 0;
  auto emit = [&](std::string_view piece) {
    // A soft break goes before any piece that would pass column 75, so a line with its '=' is at
    // most 76 characters and an =XX escape is never split.
    if (column + piece.size() > 75) {
      out += "=\r\n";
      column = 0;
    }
    out += piece;
    column += piece.size();
  };
  for (std::size_t i = 0; i < crlf_text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(crlf_text[i]);
    if (c == '\r' && i + 1 < crlf_text.size() && crlf_text[i + 1] == '\n') {
      out += "\r\n";
      column = 0;
      ++i;
      continue;
    }
    // A space or tab right before a line end or the end of the text is encoded, since trailing
    // white space may be stripped in transit.
    const bool line_end =
        i + 1 == crlf_text.size() || (crlf_text[i + 1] == '\r' && i + 2 < crlf_text.size() && crlf_text[i + 2] == '\n');
    // '=' is always escaped, as are controls and 8-bit bytes: a lone '=' becomes =3D.
    const bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !line_end);
    if (literal) {
      const char ch = static_cast<char>(c);
      emit(std::string_view(&ch, 1));
    } else {
      const char enc[3] = {'=', hex[c >> 4], hex[c & 15]};
      emit(std::string_view(enc, 3));
    }
  }
  return out;
}

std::optional<std::string> build_message(const MessageSpec& spec, BuiltMessage& out) {
  // Reset first so that a failure returns with an empty result.
  out = BuiltMessage{};
  out.envelope.from = spec.from.address;
  for (const auto& m : spec.to) out.envelope.to.push_back(m.address);
  // Cc recipients join the envelope; no address is checked here.
  for (const auto& m : spec.cc) out.envelope.to.push_back(m.address);
  // The returned string is the error text.
  if (out.envelope.to.empty()) return "missing destination address, invalid envelope";

  const std::string text = to_crlf(spec.text);
  const std::string encoding = choose_text_encoding(text);
  std::string text_body;
  // The chosen name is also written into the part's Content-Transfer-Encoding header.
  if (encoding == "7bit") text_body = text;
  else if (encoding == "quoted-printable") text_body = quoted_printable_encode(text);
  else text_body = base64_encode(text, 76);

  // Only the text part is searched; the attachments are base64 and cannot contain the boundary's
  // '_'.
  std::string boundary = make_boundary();
  while (text_body.find(boundary) != std::string::npos) boundary = make_boundary();

  std::string message_id;
  if (auto e = make_message_id(spec.from.address, message_id)) return e;

  std::string& d = out.data;
  // A zero date in the spec means the current time.
  d += "Date: " + format_date(spec.date ? spec.date : std::time(nullptr)) + "\r\n";
  d += "Message-ID: " + message_id + "\r\n";
  d += "From: " + format_mailbox(spec.from) + "\r\n";
  auto address_header = [&](const char* name, const std::vector<Mailbox>& list) {
    if (list.empty()) return;
    std::vector<std::string> items;
    for (const auto& m : list) items.push_back(format_mailbox(m));
    // The starting column is the header name plus ': ', so folding counts from where the first
    // item begins.
    d += std::string(name) + ": " + join_folded(items, std::char_traits<char>::length(name) + 2) + "\r\n";
  };
  address_header("To", spec.to);
  address_header("Cc", spec.cc);
  // Plain subjects go as they are; anything with non-ASCII, control characters (a line break
  // would start a new header) or an overlong line goes as encoded words.
  const bool plain_subject = is_ascii(spec.subject) && !has_control(spec.subject) && spec.subject.size() <= 900;
  d += "Subject: " + (plain_subject ? spec.subject : encode_header_words(spec.subject)) + "\r\n";
  d += "MIME-Version: 1.0\r\n";
  // The boundary is quoted because it contains '='.
  d += "Content-Type: multipart/mixed;\r\n boundary=\"" + boundary + "\"\r\n";
  d += "\r\n";
  d += "--" + boundary + "\r\n";
  d += "Content-Type: text/plain; charset=utf-8\r\n";
  d += "Content-Transfer-Encoding: " + encoding + "\r\n\r\n";
  // The CRLF before each delimiter belongs to the delimiter, not to the part.
  d += text_body;
  d += "\r\n";
  for (const auto& a : spec.attachments) {
    d += "--" + boundary + "\r\n";
    d += "Content-Type: " + a.content_type + "\r\n";
    d += "Content-Disposition: " + attachment_disposition(a.filename) + "\r\n";
    d += "Content-Transfer-Encoding: base64\r\n\r\n";
    // Each attachment is base64 in 76-character lines whatever its type; the content type is
    // written as given.
    d += base64_encode(a.bytes, 76);
    d += "\r\n";
  }
  // The closing delimiter ends the body, with nothing after it.
  d += "--" + boundary + "--\r\n";
  return std::nullopt;
}

}  // namespace lark::smtp
