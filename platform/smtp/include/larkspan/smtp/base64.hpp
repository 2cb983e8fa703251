#pragma once
// Standard base64 (RFC 4648 alphabet with "+" and "/").

#include <optional>
#include <string>
#include <string_view>

namespace lark::smtp {

// Encodes `bytes`; with `line_length` > 0 the output is broken into lines of that many
// characters joined by CRLF (the MIME form).
std::string base64_encode(std::string_view bytes, std::size_t line_length = 0);

// Strict decoding: padding required and canonical, no white space, no trailing bits set.
// Gives the error text on failure and leaves `out` empty.
std::optional<std::string> base64_decode(std::string_view text, std::string& out);

}  // namespace lark::smtp
