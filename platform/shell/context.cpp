/*
 * Parses "major.minor.patch[-pre][+build]" version strings, throwing std::invalid_argument that
 * quotes the whole text on any malformed part. It also provides a glob match in which only '*' is
 * special, used for the URL scope patterns.
 */
#include "larkspan/shell/context.hpp"

#include <charconv>
#include <stdexcept>

namespace lark::shell {

namespace {

// Rejects empty parts, leading zeros such as "01", and anything that from_chars does not consume
// entirely, including signs and values past 64 bits.
std::uint64_t number(std::string_view part, const std::string& whole) {
  std::uint64_t value = 0;
  if (part.empty() || (part.size() > 1 && part[0] == '0')) throw std::invalid_argument("invalid version: " + whole);
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec != std::errc() || end != part.data() + part.size()) throw std::invalid_argument("invalid version: " + whole);
  return value;
}

}  // namespace

SemanticVersion parse_semver(const std::string& text) {
  SemanticVersion v;
  std::string_view rest = text;
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    v.build = std::string(rest.substr(plus + 1));
    if (v.build.empty()) throw std::invalid_argument("invalid version: " + text);
    rest = rest.substr(0, plus);
  }
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(rest.substr(dash + 1));
    if (v.pre.empty()) throw std::invalid_argument("invalid version: " + text);
    rest = rest.substr(0, dash);
  }
  auto d1 = rest.find('.');
  auto d2 = d1 == std::string_view::npos ? d1 : rest.find('.', d1 + 1);
  if (d1 == std::string_view::npos || d2 == std::string_view::npos)
    throw std::invalid_argument("invalid version: " + text);
  v.major = number(rest.substr(0, d1), text);
  v.minor = number(rest.substr(d1 + 1, d2 - d1 - 1), text);
  v.patch = number(rest.substr(d2 + 1), text);
  return v;
}

// '*' matches any run of characters, including an empty one, and every other character matches
// only itself. On a mismatch after a star, the star takes one more character and the match
// resumes: for "a*c" against "abbc", the star ends up covering "bb".
bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative match with backtracking to the last "*".
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace lark::shell
