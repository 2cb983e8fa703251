// Argument reading of the three commands: the exact error texts the page receives, and the
// object and array forms of the two records.
#include <gtest/gtest.h>

#include "email/args.hpp"
#include "support.hpp"

namespace {

using lark::test::call;
using json = lark::test::json;

// A config whose five fields are all valid. Rows that test one bad field start from it through
// with(), so the only error left to report is the one from that field.
json good_config() {
  return {{"host", "localhost"}, {"port", 587}, {"username", "crew"}, {"from_name", "Crew"}, {"from_email", "c@x.test"}};
}

// One row of the error table. The command name and JSON args go to call(). A non-empty body is
// sent as the request's raw bytes, and the has_bytes and send_bytes rows expect that to be refused
// before any key is read.
struct ArgCase {
  const char* name;
  std::string command;
  json args;
  std::string body;
  // The whole expected text. It is compared with EXPECT_EQ, so a change in wording, quoting or
  // punctuation fails the row.
  std::string error;
};

// gtest finds this overload by argument-dependent lookup. It prints only the row's name, so a
// failing row is reported by that name and not by its JSON.
void PrintTo(const ArgCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.name)); }

// Builds the opening that every argument error carries: the top-level key the command could not
// read, then the command name. For example, prefix("username", H) gives "invalid args `username`
// for command `has_smtp_password`: ". Errors inside a record, such as a bad port, still name the
// top key "config".
std::string prefix(const std::string& key, const std::string& command) {
  return "invalid args `" + key + "` for command `" + command + "`: ";
}

class ArgumentErrors : public ::testing::TestWithParam<ArgCase> {};

// The assertion on handled comes first, so a command name that was never dispatched fails here and
// does not pass as an ordinary rejected call.
TEST_P(ArgumentErrors, RejectsTheCallWithTheExactText) {
  const auto& c = GetParam();
  auto answer = call(c.command, c.args, c.body);
  ASSERT_TRUE(answer.handled);
  EXPECT_FALSE(answer.result.ok);
  EXPECT_EQ(answer.result.error, c.error);
}

// Short names for the three commands, so each table row fits on one line.
const std::string H = "has_smtp_password", S = "save_smtp_password", E = "send_invoice_email";

// base is taken by value, so the config or message it came from stays as it was. Only the one key
// is set or replaced; with(good_config(), "port", 70000) is the good config with its port changed
// to 70000.
json with(json base, const std::string& key, json value) {
  base[key] = std::move(value);
  return base;
}

// The smallest valid message: to, subject and body only. The cc and attachment fields are absent,
// which the Records tests show are read as not given.
json message() { return {{"to", "a@x.test"}, {"subject", "s"}, {"body", "b"}}; }

// The rows fix the order of the checks. Keys are read one at a time: a bad config is reported even
// when message is missing (port_boolean). An element's type is reported before the array's wrong
// length (config_array_bad_element, three elements). A field's type error comes before a missing
// field (config_type_before_missing). An array one element short says "with 5 elements", and one
// too long says "fewer elements". Null args read as every key missing, and key names match only in
// exact case.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentErrors,
    ::testing::Values(
        ArgCase{"has_missing", H, json::object(), "", prefix("username", H) + "command " + H + " missing required key username"},
        ArgCase{"has_args_not_object", H, nullptr, "", prefix("username", H) + "command " + H + " missing required key username"},
        ArgCase{"has_integer", H, {{"username", 5}}, "", prefix("username", H) + "invalid type: integer `5`, expected a string"},
        ArgCase{"has_null", H, {{"username", nullptr}}, "", prefix("username", H) + "invalid type: null, expected a string"},
        ArgCase{"has_bytes", H, json::object(), "raw", prefix("username", H) + "command " + H +
                                                   " expected a value for key username but the IPC call used a bytes payload"},
        ArgCase{"has_key_case", H, {{"Username", "u"}}, "", prefix("username", H) + "command " + H + " missing required key username"},
        ArgCase{"save_no_password", S, {{"username", "u"}}, "", prefix("password", S) + "command " + S + " missing required key password"},
        ArgCase{"save_username_first", S, {{"username", true}, {"password", 1}}, "",
                prefix("username", S) + "invalid type: boolean `true`, expected a string"},
        ArgCase{"save_sequence", S, {{"username", "u"}, {"password", json::array({"x"})}}, "",
                prefix("password", S) + "invalid type: sequence, expected a string"},
        ArgCase{"save_map", S, {{"username", "u"}, {"password", json::object()}}, "",
                prefix("password", S) + "invalid type: map, expected a string"},
        ArgCase{"send_no_config", E, json::object(), "", prefix("config", E) + "command " + E + " missing required key config"},
        ArgCase{"send_config_first", E, {{"config", 1}, {"message", 2}}, "",
                prefix("config", E) + "invalid type: integer `1`, expected struct SmtpConfig"},
        ArgCase{"send_config_string", E, {{"config", "he said \"hi\"\n"}}, "",
                prefix("config", E) + "invalid type: string \"he said \\\"hi\\\"\\n\", expected struct SmtpConfig"},
        ArgCase{"send_config_null", E, {{"config", nullptr}}, "", prefix("config", E) + "invalid type: null, expected struct SmtpConfig"},
        ArgCase{"port_too_large", E, {{"config", with(good_config(), "port", 70000)}, {"message", message()}}, "",
                prefix("config", E) + "invalid value: integer `70000`, expected u16"},
        ArgCase{"port_negative", E, {{"config", with(good_config(), "port", -1)}, {"message", message()}}, "",
                prefix("config", E) + "invalid value: integer `-1`, expected u16"},
        ArgCase{"port_fraction", E, {{"config", with(good_config(), "port", 587.5)}, {"message", message()}}, "",
                prefix("config", E) + "invalid type: floating point `587.5`, expected u16"},
        ArgCase{"port_whole_float", E, {{"config", with(good_config(), "port", 587.0)}, {"message", message()}}, "",
                prefix("config", E) + "invalid type: floating point `587.0`, expected u16"},
        ArgCase{"port_text", E, {{"config", with(good_config(), "port", "587")}, {"message", message()}}, "",
                prefix("config", E) + "invalid type: string \"587\", expected u16"},
        ArgCase{"port_boolean", E, {{"config", with(good_config(), "port", false)}}, "",
                prefix("config", E) + "invalid type: boolean `false`, expected u16"},
        ArgCase{"config_array_4", E, {{"config", json::array({"h", 587, "u", "n"})}}, "",
                prefix("config", E) + "invalid length 4, expected struct SmtpConfig with 5 elements"},
        ArgCase{"config_array_6", E, {{"config", json::array({"h", 587, "u", "n", "e", "x"})}}, "",
                prefix("config", E) + "invalid length 6, expected fewer elements in array"},
        ArgCase{"config_array_bad_element", E, {{"config", json::array({"h", 587.5, "u"})}}, "",
                prefix("config", E) + "invalid type: floating point `587.5`, expected u16"},
        ArgCase{"config_missing_field", E, {{"config", {{"host", "h"}, {"port", 25}, {"username", "u"}, {"from_name", ""}}}}, "",
                prefix("config", E) + "missing field `from_email`"},
        ArgCase{"config_type_before_missing", E, {{"config", {{"username", 7}}}}, "",
                prefix("config", E) + "invalid type: integer `7`, expected a string"},
        // Fields are read in the page's key order: the first bad one is the one reported.
        ArgCase{"config_key_order", E, {{"config", {{"port", "587"}, {"host", 5}, {"username", "u"}, {"from_name", ""}, {"from_email", "e"}}}}, "",
                prefix("config", E) + "invalid type: string \"587\", expected u16"},
        ArgCase{"message_key_order", E, {{"config", good_config()}, {"message", {{"to", 5}, {"body", 7}, {"subject", "s"}}}}, "",
                prefix("message", E) + "invalid type: integer `5`, expected a string"},
        ArgCase{"config_null_field", E, {{"config", with(good_config(), "from_name", nullptr)}}, "",
                prefix("config", E) + "invalid type: null, expected a string"},
        ArgCase{"config_key_case", E, {{"config", {{"Host", "h"}, {"port", 25}, {"username", "u"}, {"from_name", ""}, {"from_email", "e"}}}}, "",
                prefix("config", E) + "missing field `host`"},
        ArgCase{"no_message", E, {{"config", good_config()}}, "", prefix("message", E) + "command " + E + " missing required key message"},
        ArgCase{"message_array_5", E, {{"config", good_config()}, {"message", json::array({"a@x", nullptr, "s", "b", nullptr})}}, "",
                prefix("message", E) + "invalid length 5, expected struct EmailMessage with 6 elements"},
        ArgCase{"message_array_7", E, {{"config", good_config()}, {"message", json::array({"a@x", nullptr, "s", "b", nullptr, nullptr, 1})}}, "",
                prefix("message", E) + "invalid length 7, expected fewer elements in array"},
        ArgCase{"message_missing_body", E, {{"config", good_config()}, {"message", {{"to", "a@x"}, {"subject", "s"}}}}, "",
                prefix("message", E) + "missing field `body`"},
        ArgCase{"message_cc_number", E, {{"config", good_config()}, {"message", with(message(), "cc", 5)}}, "",
                prefix("message", E) + "invalid type: integer `5`, expected a string"},
        ArgCase{"message_to_null", E, {{"config", good_config()}, {"message", with(message(), "to", nullptr)}}, "",
                prefix("message", E) + "invalid type: null, expected a string"},
        ArgCase{"message_attachment_map", E, {{"config", good_config()}, {"message", with(message(), "attachment_b64", json::object())}}, "",
                prefix("message", E) + "invalid type: map, expected a string"},
        ArgCase{"message_sequence_field", E, {{"config", good_config()}, {"message", json::array({json::array(), nullptr, "s", "b", nullptr, nullptr})}}, "",
                prefix("message", E) + "invalid type: sequence, expected a string"},
        ArgCase{"message_bool", E, {{"config", good_config()}, {"message", true}}, "",
                prefix("message", E) + "invalid type: boolean `true`, expected struct EmailMessage"},
        ArgCase{"send_bytes", E, json::object(), "%PDF", prefix("config", E) + "command " + E +
                                                     " expected a value for key config but the IPC call used a bytes payload"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both readers return nothing on success and the error text otherwise, as PortBounds shows. The
// array form takes fields by position, in the order host, port, username, from_name, from_email.
TEST(Records, ArrayFormReadsLikeTheObjectForm) {
  lark::email::SmtpConfig a, b;
  ASSERT_FALSE(lark::email::smtp_config_from_value(good_config(), a));
  ASSERT_FALSE(lark::email::smtp_config_from_value(json::array({"localhost", 587, "crew", "Crew", "c@x.test"}), b));
  for (auto* c : {&a, &b}) {
    EXPECT_EQ(c->host, "localhost");
    EXPECT_EQ(c->port, 587);
    EXPECT_EQ(c->username, "crew");
    EXPECT_EQ(c->from_name, "Crew");
    EXPECT_EQ(c->from_email, "c@x.test");
  }
  // Message positions are to, cc, subject, body, attachment_name, attachment_b64, so six elements
  // are needed.
  lark::email::EmailMessage m, n;
  ASSERT_FALSE(lark::email::email_message_from_value(
      json::array({"a@x", "c@x", "s", "b", "INV-0001.pdf", "QQ=="}), m));
  // The object form ignores unknown keys, and also "TO" with an integer value: key matching is by
  // exact case, so it never meets the real "to".
  ASSERT_FALSE(lark::email::email_message_from_value(
      {{"to", "a@x"}, {"cc", "c@x"}, {"subject", "s"}, {"body", "b"}, {"attachment_name", "INV-0001.pdf"},
       {"attachment_b64", "QQ=="}, {"unknown", 42}, {"TO", 1}},
      n));
  for (auto* x : {&m, &n}) {
    EXPECT_EQ(x->to, "a@x");
    EXPECT_EQ(x->cc, "c@x");
    EXPECT_EQ(x->attachment_name, "INV-0001.pdf");
    EXPECT_EQ(x->attachment_b64, "QQ==");
  }
}

// Three spellings of "no optional fields": the keys left out, the keys set to null, and null in
// their array positions. The test expects each spelling to leave all three optionals empty.
TEST(Records, OptionalFieldsAbsentOrNullAreNotGiven) {
  for (const json& v : {json(message()), json{{"to", "a@x.test"}, {"cc", nullptr}, {"subject", "s"}, {"body", "b"},
                                              {"attachment_name", nullptr}, {"attachment_b64", nullptr}},
                        json::array({"a@x.test", nullptr, "s", "b", nullptr, nullptr})}) {
    lark::email::EmailMessage m;
    ASSERT_FALSE(lark::email::email_message_from_value(v, m)) << v.dump();
    EXPECT_FALSE(m.cc.has_value());
    EXPECT_FALSE(m.attachment_name.has_value());
    EXPECT_FALSE(m.attachment_b64.has_value());
  }
}

// Every value from 0 to 65535 is accepted, 0 included.
TEST(Records, PortBounds) {
  for (int port : {0, 1, 465, 587, 65535}) {
    lark::email::SmtpConfig c;
    EXPECT_FALSE(lark::email::smtp_config_from_value(with(good_config(), "port", port), c)) << port;
    EXPECT_EQ(c.port, port);
  }
  lark::email::SmtpConfig c;
  // The reader's own text has no "invalid args" prefix; that opening is added when a command
  // reports the error. The largest unsigned 64-bit value is expected to be printed in full, not
  // cut down to fit.
  EXPECT_EQ(lark::email::smtp_config_from_value(with(good_config(), "port", 65536), c),
            "invalid value: integer `65536`, expected u16");
  EXPECT_EQ(lark::email::smtp_config_from_value(with(good_config(), "port", 18446744073709551615ull), c),
            "invalid value: integer `18446744073709551615`, expected u16");
}

// Names one letter off, in the wrong case, empty, or from a plugin all leave handled false. The
// match is on the exact name only.
TEST(Dispatch, OnlyTheExactNamesAreHandled) {
  for (const char* name : {"has_smtp_passwore", "has_smtp_passwords", "has_smtp_passwor", "save_smtp_passworD",
                           "send_invoice_emaik", "send_invoice_emails", "Send_invoice_email", "", "plugin:sql|load"}) {
    auto answer = call(name, json::object());
    EXPECT_FALSE(answer.handled) << name;
  }
}

}  // namespace
