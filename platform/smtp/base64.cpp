/*
 * Base64 with the standard alphabet. Encoding packs each three bytes into four symbols, pads the
 * last group with '=' and can break lines with CRLF. Decoding accepts only padded, canonical text
 * and reports the first bad symbol with its byte value and offset. The decoder writes into out and
 * returns an error text, or nothing on success; every error leaves out empty.
 */
#include "larkspan/smtp/base64.hpp"

#include <array>

namespace lark::smtp {
namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps each byte to its symbol's value, or to -1 for bytes outside the alphabet, '=' among them.
constexpr std::array<int, 256> make_table() {
  std::array<int, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(ALPHABET[i])] = i;
  return t;
}
constexpr auto DECODE_TABLE = make_table();

std::string symbol_error(const char* what, unsigned char byte, std::size_t offset) {
  return std::string(what) + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

std::string base64_encode(std::string_view bytes, std::size_t line_length) {
  std::string out;
  // There are four symbols for each started group of three, so 5 bytes give 8 symbols. Each line
  // break adds two bytes more.
  const std::size_t encoded = (bytes.size() + 2) / 3 * 4;
  out.reserve(encoded + (line_length ? encoded / line_length * 2 : 0));
  std::size_t column = 0;
  auto put = [&](char c) {
    // A break is written only when a full line is followed by another symbol, so the text never
    // ends with CRLF. A line_length of 0 means no breaks.
    if (line_length && column == line_length) {
      out += "\r\n";
      column = 0;
    }
    out += c;
    ++column;
  };
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // For example, the bytes 0x4D 0x61 0x6E give 0x4D616E, which splits into the six-bit values
    // 19, 22, 5 and 46: "TWFu".
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    put(ALPHABET[v >> 18 & 63]);
    put(ALPHABET[v >> 12 & 63]);
    put(ALPHABET[v >> 6 & 63]);
    put(ALPHABET[v & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One leftover byte gives two symbols and "=="; two leftover bytes give three symbols and "=".
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    put(ALPHABET[v >> 18 & 63]);
    put(ALPHABET[v >> 12 & 63]);
    put(rest == 2 ? ALPHABET[v >> 6 & 63] : '=');
    put('=');
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text, std::string& out) {
  out.clear();
  // Three bytes per four symbols is an upper bound on the output size.
  out.reserve((text.size() + 3) / 4 * 3);
  unsigned group = 0;     // bits of the current group
  std::size_t count = 0;  // symbols in the current group
  std::size_t last_offset = 0;
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The first '=' ends the symbols, and everything from it onward is checked as padding below.
    if (c == '=') break;
    const int v = DECODE_TABLE[c];
    if (v < 0) {
      out.clear();
      return symbol_error("Invalid symbol ", c, i);
    }
    group = group << 6 | static_cast<unsigned>(v);
    last_offset = i;
    if (++count == 4) {
      out += static_cast<char>(group >> 16 & 0xFF);
      out += static_cast<char>(group >> 8 & 0xFF);
      out += static_cast<char>(group & 0xFF);
      group = 0;
      count = 0;
    }
  }
  // Text that ends without '=' must end on a whole group. One leftover symbol is a length error,
  // and two or three unpadded symbols are a padding error.
  if (i < text.size()) {
    // Padding: only after two or three symbols of a group, exactly to the group's end, and
    // nothing after it.
    if (count < 2) {
      out.clear();
      return symbol_error("Invalid symbol ", '=', i);
    }
    // For example, "QQ=" has 1 of the 2 pads needed and gives Invalid padding. A third '=', or any
    // byte after the padding, fails as an invalid symbol at its offset.
    const std::size_t needed = 4 - count;
    std::size_t pads = 0;
    for (std::size_t j = i; j < text.size(); ++j) {
      const unsigned char c = static_cast<unsigned char>(text[j]);
      if (c != '=' || pads == needed) {
        out.clear();
        return symbol_error("Invalid symbol ", c, j);
      }
      ++pads;
    }
    if (pads != needed) {
      out.clear();
      return "Invalid padding";
    }
  } else if (count == 1) {
    out.clear();
    return "Invalid input length: " + std::to_string(text.size());
  } else if (count > 1) {
    out.clear();
    return "Invalid padding";
  }
  if (count == 2 || count == 3) {
    // The bits past the last whole byte must be zero, or the text is not the canonical form.
    const unsigned spare = count == 2 ? 4 : 2;
    if ((group & ((1u << spare) - 1)) != 0) {
      out.clear();
      return symbol_error("Invalid last symbol ", static_cast<unsigned char>(text[last_offset]), last_offset);
    }
    group >>= spare;
    if (count == 3) {
      out += static_cast<char>(group >> 8 & 0xFF);
      out += static_cast<char>(group & 0xFF);
    } else {
      out += static_cast<char>(group & 0xFF);
    }
  }
  return std::nullopt;
}

}  // namespace lark::smtp
