#pragma once
// The call's text form, shared by the window's message channel and the test host:
// in {"cmd", "args", "headers"}, out {"ok": true, "value"} or {"ok": false, "error"}.

#include <string>
#include <string_view>

#include "larkspan/shell/ipc.hpp"

namespace lark::shell {

// Reads a call; header names come out in lower case. Throws std::exception on malformed text.
Request parse_call(std::string_view text);

std::string answer_json(const Result& result);

std::string lower_ascii(std::string text);

}  // namespace lark::shell
