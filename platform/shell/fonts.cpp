/*
 * Pulls font-family lists out of CSS text with a plain scan, not a full parser. Each "font-family"
 * occurrence that starts a declaration yields its comma-separated families, normalised by
 * family_of. is_generic_family then separates the CSS generic keywords from named families,
 * ignoring ASCII case.
 */
#include "larkspan/shell/fonts.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace lark::shell {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool equal_ascii_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// One family of a list: a quoted string (its quotes dropped) or identifiers joined by single spaces.
std::string family_of(std::string_view text) {
  text = trim(text);
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front()) {
    return std::string(text.substr(1, text.size() - 2));
  }
  // Unquoted names keep single spaces between words, so "  Open   Sans " becomes "Open Sans". A
  // name whose opening and closing quotes differ comes here and keeps its quote characters.
  std::string out;
  bool space = false;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

}  // namespace

std::vector<std::vector<std::string>> font_family_lists(std::string_view css) {
  static constexpr std::string_view PROPERTY = "font-family";
  std::vector<std::vector<std::string>> lists;
  size_t at = 0;
  while ((at = css.find(PROPERTY, at)) != std::string_view::npos) {
    const size_t start = at;
    at += PROPERTY.size();
    // A property name, not the tail of another (`--x-font-family`) or a descriptor's value.
    if (start > 0) {
      const char before = css[start - 1];
      // "p{font-family:x}" is taken, but "--x-font-family:" is skipped because the character
      // before it is '-'.
      if (before != '{' && before != ';' && !std::isspace(static_cast<unsigned char>(before))) continue;
    }
    size_t colon = at;
    while (colon < css.size() && std::isspace(static_cast<unsigned char>(css[colon]))) ++colon;
    if (colon >= css.size() || css[colon] != ':') continue;
    std::vector<std::string> list;
    size_t i = colon + 1;
    size_t item = i;
    char quote = 0;
    // Commas and terminators inside quotes are ignored, so "'A, B'" stays one family. The list
    // ends at ';', '}' or '!' (as in "!important"), and the item just before that character is
    // still taken.
    for (; i < css.size(); ++i) {
      const char c = css[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == ',' || c == ';' || c == '}' || c == '!') {
        if (std::string f = family_of(css.substr(item, i - item)); !f.empty()) list.push_back(std::move(f));
        item = i + 1;
        if (c != ',') break;
      }
    }
    // When the text ends with no terminator, the last item is taken here.
    if (i == css.size()) {
      if (std::string f = family_of(css.substr(item)); !f.empty()) list.push_back(std::move(f));
    }
    if (!list.empty()) lists.push_back(std::move(list));
    // Scanning resumes at the terminator, so the value just read is not searched for another
    // "font-family".
    at = i;
  }
  return lists;
}

// Only the eight listed keywords count: "Monospace" is generic, while "math" is not.
bool is_generic_family(std::string_view family) {
  static constexpr std::array<std::string_view, 8> GENERIC = {"serif",   "sans-serif", "monospace",     "cursive",
                                                              "fantasy", "system-ui",  "ui-sans-serif", "ui-serif"};
  return std::any_of(GENERIC.begin(), GENERIC.end(), [&](std::string_view g) { return equal_ascii_nocase(g, family); });
}

}  // namespace lark::shell
