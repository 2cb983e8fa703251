#pragma once
// The interface's files, embedded in the program brotli-compressed, with the script hashes
// that the content-security policy of every served page carries.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lark::shell {

struct AssetTable {
  // Key: "/" + the file's path inside the built interface folder. Value: one brotli stream.
  std::map<std::string, std::span<const std::uint8_t>, std::less<>> assets;
  // "'sha256-…'" of every ".js" asset's plain bytes, in key order.
  std::vector<std::string> global_script_hashes;
  // HTML key → the hashes of its inline scripts, in document order.
  std::map<std::string, std::vector<std::string>, std::less<>> page_script_hashes;
};

struct ServedAsset {
  std::string key;           // the table key that answered
  std::string bytes;         // decompressed
  std::string content_type;  // from the key's extension
};

// The lookup the page's addresses follow: the trailing "/" dropped, percent-decoded, then the key,
// key + ".html", key + "/index.html", and last "/index.html". Empty when nothing answers
// (a table without "/index.html").
std::optional<ServedAsset> resolve_asset(const AssetTable& table, std::string_view request_path);

// Decompresses one brotli stream. Throws std::runtime_error on corrupt data.
std::string brotli_decompress(std::span<const std::uint8_t> data);

std::string content_type_for(std::string_view key);

std::string percent_decode(std::string_view text);

}  // namespace lark::shell
