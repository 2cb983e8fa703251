// The lookup of a requested address in the table of embedded assets (percent-decoding, the
// ".html" and "/index.html" fall-backs, the page shell for anything else).
// Checks: nothing crashes; every address answers an asset of the table with its own bytes.
#include <brotli/encode.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "larkspan/shell/assets.hpp"

namespace {

struct Table {
  std::map<std::string, std::string> plain;
  std::vector<std::vector<std::uint8_t>> streams;
  lark::shell::AssetTable assets;
};

const Table& table() {
  static const Table t = [] {
    Table t;
    t.plain = {{"/index.html", "<!doctype html>shell"},
               {"/assets/index-B7_5cRUU.js", "console.log(1)"},
               {"/assets/index-DzXjK5Z1.css", "body{}"},
               {"/guide.html", "guide"},
               {"/docs/index.html", "docs"},
               {"/a b%.txt", "odd name"}};
    t.streams.reserve(t.plain.size());
    for (const auto& [key, bytes] : t.plain) {
      std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()));
      std::size_t n = out.size();
      if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, 22, BROTLI_MODE_GENERIC, bytes.size(),
                                 reinterpret_cast<const std::uint8_t*>(bytes.data()), &n, out.data())) {
        std::abort();
      }
      out.resize(n);
      t.streams.push_back(std::move(out));
      t.assets.assets.emplace(key, std::span<const std::uint8_t>(t.streams.back()));
    }
    return t;
  }();
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const Table& t = table();
  const auto served = lark::shell::resolve_asset(t.assets, path);
  if (!served) std::abort();  // the page shell answers whatever names no asset
  const auto it = t.plain.find(served->key);
  if (it == t.plain.end() || it->second != served->bytes) std::abort();
  if (served->content_type != lark::shell::content_type_for(served->key)) std::abort();
  if (lark::shell::percent_decode(path).size() > path.size()) std::abort();
  return 0;
}
