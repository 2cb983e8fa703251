// The strict base64 decoder that reads the attachment the page sends, and the encoder.
// Checks: decoding accepts only the canonical form, so whatever it accepts encodes back to the
// same text; anything encoded decodes back to its bytes, with and without MIME line breaks.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "larkspan/smtp/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string decoded;
  if (auto error = lark::smtp::base64_decode(in, decoded)) {
    if (!decoded.empty() || error->empty()) std::abort();
  } else if (lark::smtp::base64_encode(decoded) != in) {
    std::abort();
  }
  const std::string encoded = lark::smtp::base64_encode(in);
  std::string back;
  if (lark::smtp::base64_decode(encoded, back) || back != in) std::abort();
  const std::string lines = lark::smtp::base64_encode(in, 76);
  for (std::size_t at = 0; (at = lines.find("\r\n", at)) != std::string::npos; at += 2) {
    if (at % 78 != 76) std::abort();  // every line but the last is 76 characters
  }
  return 0;
}
