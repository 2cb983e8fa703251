/*
 * Turns the JSON arguments of the email commands into SmtpConfig and EmailMessage records,
 * reporting problems as returned error text instead of exceptions; std::nullopt means success. A
 * record may arrive as an object keyed by field name or as an array in field order. Both forms
 * pass each value through one index-based field function, so a name's position in its table, its
 * case in the switch and its array position must agree. The read_*_arg functions find the argument
 * in the request and prefix any field error with the key and command.
 */
#include "args.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "larkspan/shell/args.hpp"

namespace lark::email {
namespace {

// These positions are the indexes config_field and message_field switch on. Reordering a table
// without its switch sends values to the wrong member.
constexpr std::array<std::string_view, 5> CONFIG_FIELDS = {"host", "port", "username", "from_name", "from_email"};
constexpr std::array<std::string_view, 6> MESSAGE_FIELDS = {
    "to", "cc", "subject", "body", "attachment_name", "attachment_b64"};

// Fixed notation writes every digit rather than an exponent; a double's fixed form fits in the
// buffer. A whole value gets ".0", so 3.0 becomes "3" and then "3.0".
std::string format_float(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string s(buf, r.ptr);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

std::string quote_text(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string invalid_type(const json& value, std::string_view expected) {
  return "invalid type: " + describe_value(value) + ", expected " + std::string(expected);
}

// On a type error `out` is left as it was.
std::optional<std::string> text_field(const json& value, std::string& out) {
  if (!value.is_string()) return invalid_type(value, "a string");
  out = value.get<std::string>();
  return std::nullopt;
}

// Null clears the optional; any other non-string is a type error. An absent key never reaches
// here, so the field keeps its reset default.
std::optional<std::string> optional_text_field(const json& value, std::optional<std::string>& out) {
  if (value.is_null()) {
    out.reset();
    return std::nullopt;
  }
  std::string s;
  if (auto e = text_field(value, s)) return e;
  out = std::move(s);
  return std::nullopt;
}

// Signed and unsigned JSON integers are both accepted, but a float such as 25.0 is a type error.
// Both 70000 and -1 give "invalid value: integer `…`, expected u16".
std::optional<std::string> port_field(const json& value, std::uint16_t& out) {
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > 65535) return "invalid value: integer `" + std::to_string(v) + "`, expected u16";
    out = static_cast<std::uint16_t>(v);
    return std::nullopt;
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v < 0 || v > 65535) return "invalid value: integer `" + std::to_string(v) + "`, expected u16";
    out = static_cast<std::uint16_t>(v);
    return std::nullopt;
  }
  return invalid_type(value, "u16");
}

std::optional<std::string> config_field(int index, const json& value, SmtpConfig& out) {
  switch (index) {
    case 0: return text_field(value, out.host);
    case 1: return port_field(value, out.port);
    case 2: return text_field(value, out.username);
    case 3: return text_field(value, out.from_name);
    // Index 4 falls to default; callers pass only 0 to 4, because unknown keys map to -1 and are
    // skipped.
    default: return text_field(value, out.from_email);
  }
}

std::optional<std::string> message_field(int index, const json& value, EmailMessage& out) {
  switch (index) {
    case 0: return text_field(value, out.to);
    case 1: return optional_text_field(value, out.cc);
    case 2: return text_field(value, out.subject);
    case 3: return text_field(value, out.body);
    case 4: return optional_text_field(value, out.attachment_name);
    default: return optional_text_field(value, out.attachment_b64);
  }
}

// Object form: fields are read in the object's key order; a missing required field is reported
// after all present ones have been read, the first in declaration order.
template <class Record, std::size_t N, class Field>
std::optional<std::string> from_map(const json& object, Record& out, const std::array<std::string_view, N>& names,
                                    int (*index_of)(std::string_view), Field field, std::array<bool, N> required) {
  // Reading stops at the first bad field, leaving the fields read before it already set in `out`.
  std::array<bool, N> seen{};
  for (auto it = object.begin(); it != object.end(); ++it) {
    const int index = index_of(it.key());
    if (index < 0) continue;
    if (auto e = field(index, it.value(), out)) return e;
    seen[static_cast<std::size_t>(index)] = true;
  }
  for (std::size_t i = 0; i < N; ++i) {
    // For example, an object with only host and port gives "missing field `username`".
    if (!seen[i] && required[i]) return "missing field `" + std::string(names[i]) + "`";
  }
  return std::nullopt;
}

// Array form: elements by position; every element must be there.
template <class Record, std::size_t N, class Field>
std::optional<std::string> from_array(const json& array, Record& out, Field field, const std::string& expected_len) {
  // A short array fails at its first absent position after the earlier fields are set: a 3-element
  // config gives "invalid length 3, expected struct SmtpConfig with 5 elements".
  for (std::size_t i = 0; i < N; ++i) {
    if (i >= array.size()) return "invalid length " + std::to_string(i) + ", expected " + expected_len;
    if (auto e = field(static_cast<int>(i), array[i], out)) return e;
  }
  // A longer array is rejected only after all N fields have been read.
  if (array.size() > N) return "invalid length " + std::to_string(array.size()) + ", expected fewer elements in array";
  return std::nullopt;
}

// Finds the argument; gives the argument error text when it is missing.
const json* find_arg(const shell::Request& request, std::string_view key, std::string& error) {
  // A request that carries a raw body is refused even if it also has JSON args.
  if (!request.body.empty()) {
    error = shell::invalid_args_text(key, request.command,
                                     "command " + request.command + " expected a value for key " + std::string(key) +
                                         " but the IPC call used a bytes payload");
    return nullptr;
  }
  if (request.args.is_object()) {
    auto it = request.args.find(std::string(key));
    if (it != request.args.end()) return &*it;
  }
  error = shell::missing_key_text(key, request.command);
  return nullptr;
}

}  // namespace

// Values appear in error texts as a type word plus the value itself; strings are quoted through
// quote_text, and arrays and objects are not shown.
std::string describe_value(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case json::value_t::number_float: return "floating point `" + format_float(value.get<double>()) + "`";
    case json::value_t::string: return "string " + quote_text(value.get<std::string>());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "byte array";
  }
}

std::optional<std::string> read_string_arg(const shell::Request& request, std::string_view key, std::string& out) {
  std::string error;
  const json* value = find_arg(request, key, error);
  if (!value) return error;
  if (auto e = text_field(*value, out)) return shell::invalid_args_text(key, request.command, *e);
  return std::nullopt;
}

// These names end the type and array-length error texts.
std::string smtp_config_expecting() { return "struct SmtpConfig"; }
std::string email_message_expecting() { return "struct EmailMessage"; }

// An unknown key gives -1, which from_map skips, so extra keys in an object are ignored.
int smtp_config_field_index(std::string_view key) {
  for (std::size_t i = 0; i < CONFIG_FIELDS.size(); ++i)
    if (key == CONFIG_FIELDS[i]) return static_cast<int>(i);
  return -1;
}

int email_message_field_index(std::string_view key) {
  for (std::size_t i = 0; i < MESSAGE_FIELDS.size(); ++i)
    if (key == MESSAGE_FIELDS[i]) return static_cast<int>(i);
  return -1;
}

std::optional<std::string> smtp_config_from_map(const json& object, SmtpConfig& out) {
  // All five config fields are required; of the message fields, only to, subject and body are.
  return from_map(object, out, CONFIG_FIELDS, smtp_config_field_index, config_field, {true, true, true, true, true});
}

std::optional<std::string> email_message_from_map(const json& object, EmailMessage& out) {
  return from_map(object, out, MESSAGE_FIELDS, email_message_field_index, message_field,
                  {true, false, true, true, false, false});
}

std::optional<std::string> smtp_config_from_value(const json& value, SmtpConfig& out) {
  // The reset means fields absent from an object keep their defaults rather than earlier contents.
  // On error, `out` may be partly filled.
  out = SmtpConfig{};
  if (value.is_object()) return smtp_config_from_map(value, out);
  if (value.is_array()) {
    return from_array<SmtpConfig, 5>(value, out, config_field, smtp_config_expecting() + " with 5 elements");
  }
  return invalid_type(value, smtp_config_expecting());
}

std::optional<std::string> email_message_from_value(const json& value, EmailMessage& out) {
  out = EmailMessage{};
  if (value.is_object()) return email_message_from_map(value, out);
  if (value.is_array()) {
    return from_array<EmailMessage, 6>(value, out, message_field, email_message_expecting() + " with 6 elements");
  }
  return invalid_type(value, email_message_expecting());
}

std::optional<std::string> read_config_arg(const shell::Request& request, SmtpConfig& out) {
  std::string error;
  const json* value = find_arg(request, "config", error);
  if (!value) return error;
  if (auto e = smtp_config_from_value(*value, out)) return shell::invalid_args_text("config", request.command, *e);
  return std::nullopt;
}

std::optional<std::string> read_message_arg(const shell::Request& request, EmailMessage& out) {
  std::string error;
  const json* value = find_arg(request, "message", error);
  if (!value) return error;
  if (auto e = email_message_from_value(*value, out)) return shell::invalid_args_text("message", request.command, *e);
  return std::nullopt;
}

}  // namespace lark::email
