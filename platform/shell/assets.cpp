/*
 * Serves the embedded web assets. resolve_asset maps a request path to a key in the asset table,
 * decompresses that asset's Brotli bytes and picks a content type from the key's extension.
 * percent_decode is also applied to incoming path headers.
 */
#include "larkspan/shell/assets.hpp"

#include <stdexcept>

#include <brotli/decode.h>

namespace lark::shell {

// Streams the output through a 64 KiB stack buffer and appends what each call produced, until the
// decoder stops asking for more output room. Any result other than success then throws, including
// truncated input that still needs more data; the decoder state is freed before the throw.
std::string brotli_decompress(std::span<const std::uint8_t> data) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) throw std::runtime_error("brotli: out of memory");
  std::string out;
  const std::uint8_t* next_in = data.data();
  size_t avail_in = data.size();
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t buf[1 << 16];
    std::uint8_t* next_out = buf;
    size_t avail_out = sizeof buf;
    r = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buf), sizeof buf - avail_out);
  }
  BrotliDecoderDestroyInstance(state);
  if (r != BROTLI_DECODER_RESULT_SUCCESS) throw std::runtime_error("brotli: corrupt asset");
  return out;
}

// A '%' is decoded only when two hex digits follow it; otherwise it is copied as is. For example,
// "a%20b" gives "a b" and "%zz" stays "%zz".
std::string percent_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int h = hex(text[i + 1]), l = hex(text[i + 2]);
      if (h >= 0 && l >= 0) {
        out.push_back(static_cast<char>(h * 16 + l));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Case-sensitive suffix match in table order, so "/app.JS" gets application/octet-stream.
std::string content_type_for(std::string_view key) {
  static const std::pair<std::string_view, std::string_view> types[] = {
      {".html", "text/html"},        {".js", "text/javascript"}, {".mjs", "text/javascript"},  {".css", "text/css"},
      {".json", "application/json"}, {".svg", "image/svg+xml"},  {".png", "image/png"},        {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},       {".ico", "image/x-icon"},   {".woff2", "font/woff2"},     {".woff", "font/woff"},
      {".wasm", "application/wasm"}, {".txt", "text/plain"},     {".map", "application/json"},
  };
  for (const auto& [ext, type] : types) {
    if (key.size() >= ext.size() && key.substr(key.size() - ext.size()) == ext) return std::string(type);
  }
  return "application/octet-stream";
}

// A trailing slash is dropped before decoding and a leading one is ensured. Then the exact key,
// key+".html", key+"/index.html" and finally "/index.html" are tried in turn. For example,
// "/docs/" tries "/docs", "/docs.html", "/docs/index.html" and "/index.html". Nothing is returned
// only when the index page is missing too.
std::optional<ServedAsset> resolve_asset(const AssetTable& table, std::string_view request_path) {
  std::string path(request_path);
  if (!path.empty() && path.back() == '/') path.pop_back();
  path = percent_decode(path);
  std::string key;
  if (path.empty()) {
    key = "/index.html";
  } else {
    key = path.front() == '/' ? path : "/" + path;
  }
  const std::string candidates[] = {key, key + ".html", key + "/index.html", "/index.html"};
  for (const auto& candidate : candidates) {
    auto it = table.assets.find(candidate);
    if (it == table.assets.end()) continue;
    return ServedAsset{candidate, brotli_decompress(it->second), content_type_for(candidate)};
  }
  return std::nullopt;
}

}  // namespace lark::shell
