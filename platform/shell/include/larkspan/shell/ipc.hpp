#pragma once
// The call channel between the page and the host: one request, one answer.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace lark::shell {

using json = nlohmann::ordered_json;  // keeps object keys in insertion order (SQL rows keep their column order)

// Who made a call. Only the app's own pages are "local"; the product has one window, "main".
struct Caller {
  std::string window = "main";
  bool local = true;
};

struct Request {
  std::string command;                         // "plugin:sql|select", "send_invoice_email", ...
  json args = json::object();                  // named arguments (a repeated key keeps its last value)
  std::string body;                            // raw bytes for commands that take a body (file write)
  std::map<std::string, std::string> headers;  // header names in lower case
  Caller caller;
};

// How every answer that succeeded begins; its value follows, then "}".
inline constexpr std::string_view ANSWER_OPEN = R"({"ok":true,"value":)";

// The answer to a call: a JSON value, or an error text that rejects the page's promise.
struct Result {
  bool ok = true;
  json value;
  std::string error;
  // The whole answer's text, when the command wrote it itself (large answers skip the JSON
  // value and its copies); `value` is then null.
  std::string text;

  static Result success(json v = nullptr) { return Result{true, std::move(v), {}, {}}; }
  static Result failure(std::string text) { return Result{false, nullptr, std::move(text), {}}; }
  // `answer` is ANSWER_OPEN, the value's JSON text, then "}".
  static Result written(std::string answer) { return Result{true, nullptr, {}, std::move(answer)}; }
};

// Answers a call exactly once. Safe to call from any thread; the shell brings the answer
// back to the window's main loop.
using Respond = std::function<void(Result)>;

// The host's own command handler. Returns false when it does not know the command
// (the router then answers "Command NAME not found").
using CommandHandler = std::function<bool(Request&, Respond&)>;

}  // namespace lark::shell
