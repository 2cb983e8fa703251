#pragma once
// The call's text form, shared by the window's message channel and the test host:
// in {"cmd", "args", "headers"}, out {"ok": true, "value"} or {"ok": false, "error"}.

#include <cstddef>
#include <string>
#include <string_view>

#include "larkspan/shell/ipc.hpp"

namespace lark::shell {

// Deepest nesting of arrays and objects a call may have. The interface sends a few levels;
// the bound keeps code that walks a value recursively (copies, dumps) far from the stack's end.
inline constexpr std::size_t MAX_CALL_DEPTH = 512;

// Reads JSON text in time linear in its size; a key repeated in an object keeps its first place
// and its last value. Throws std::runtime_error on malformed text or nesting deeper than
// MAX_CALL_DEPTH.
json read_json(std::string_view text);

// Reads a call; header names come out in lower case. Throws std::exception on malformed text.
Request parse_call(std::string_view text);

// The answer's text; a written answer is moved out of `result` rather than copied.
std::string answer_json(const Result& result);
std::string answer_json(Result&& result);

// The answer's value, as the page reads it (read back from a written answer's text).
json answer_value(const Result& result);

std::string lower_ascii(std::string text);

}  // namespace lark::shell
