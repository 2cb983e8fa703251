// Reading a page call from its text: what the window and the test host both run on every call.

#include <gtest/gtest.h>

#include <string>

#include "larkspan/shell/wire.hpp"

using lark::shell::json;
using lark::shell::MAX_CALL_DEPTH;
using lark::shell::parse_call;

namespace {

std::string nested(std::size_t depth, const std::string& inner = "") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

std::string parse_error(const std::string& text) {
  try {
    parse_call(text);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<read>";
}

}  // namespace

TEST(Calls, MalformedOrTooDeepCallsAreRefusedWithTheirReason) {
  const std::string too_deep = "nested deeper than " + std::to_string(MAX_CALL_DEPTH) + " levels";
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // the start of the refusal
  };
  const Case cases[] = {
      // 50,000 levels once overflowed the stack, in `args` and in any other member.
      {"deep args", R"({"cmd":"","args":)" + nested(50000) + "}", too_deep},
      {"deep other member", R"({"a":)" + nested(50000) + R"(,"cmd":""})", too_deep},
      {"deep objects",
       R"({"cmd":"x","args":)" +
           [] {
             std::string s;
             for (int i = 0; i < 50000; ++i) s += R"({"k":)";
             s += "1";
             return s + std::string(50000, '}');
           }() +
           "}",
       too_deep},
      {"one level too deep", R"({"cmd":"x","args":)" + nested(MAX_CALL_DEPTH) + "}", too_deep},
      {"unclosed", R"({"cmd":"x","args":[1,)", "[json.exception.parse_error"},
      {"not JSON", "cmd=x", "[json.exception.parse_error"},
      {"not an object", "[1]", "a call is a JSON object"},
      {"no command", R"({"args":{}})", "a call names its command in \"cmd\""},
      {"command not a text", R"({"cmd":5})", "a call names its command in \"cmd\""},
  };
  for (const auto& c : cases) {
    const std::string error = parse_error(c.text);
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.name << ": " << error.substr(0, 200);
  }
}

TEST(Calls, TheDeepestAllowedCallIsReadAndAnswered) {
  // The object of the call is one level, so args may hold MAX_CALL_DEPTH - 1 more.
  const std::string args = nested(MAX_CALL_DEPTH - 1, "\"leaf\"");
  auto request = parse_call(R"({"cmd":"x","args":)" + args + "}");
  EXPECT_EQ(request.args.dump(), args);
  const json copy = request.args;  // copies and answers walk the value recursively
  EXPECT_EQ(lark::shell::answer_json(lark::shell::Result::success(copy)), R"({"ok":true,"value":)" + args + "}");
}

TEST(Calls, KeysKeepTheirOrderAndARepeatedKeyCountsOnceWithItsLastValue) {
  const char* text = R"({"cmd":"first","args":{"b":1,"a":2,"b":3,"c":{"y":1,"x":2,"y":4}},"cmd":"plugin:sql|select",
                         "headers":{"Path":"%2Fa","path":"%2Fb","X-Other":7}})";
  auto request = parse_call(text);
  EXPECT_EQ(request.command, "plugin:sql|select");
  EXPECT_EQ(request.args.dump(), R"({"b":3,"a":2,"c":{"y":4,"x":2}})");
  EXPECT_EQ(request.headers, (std::map<std::string, std::string>{{"path", "%2Fb"}}));
  EXPECT_EQ(parse_call(R"({"cmd":"x"})").args, json::object());
}

TEST(Calls, AnObjectOfManyKeysIsReadWhole) {
  // 200,000 keys once took 39 s: each key was placed by a search of the keys before it.
  constexpr int keys = 200000;
  std::string text = R"({"cmd":"","args":{)";
  for (int i = 0; i < keys; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += R"("k0":"again","k199999":"last"}})";
  auto request = parse_call(text);
  ASSERT_EQ(request.args.size(), static_cast<std::size_t>(keys));
  auto it = request.args.begin();
  EXPECT_EQ(it.key(), "k0");
  EXPECT_EQ(*it, "again");
  EXPECT_EQ(std::next(it).key(), "k1");
  EXPECT_EQ(std::next(it).value(), 1);
  EXPECT_EQ(std::prev(request.args.end()).key(), "k199999");
  EXPECT_EQ(request.args["k199999"], "last");
  EXPECT_EQ(request.args["k123456"], 123456);
}
