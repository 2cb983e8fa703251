#include "fonts.hpp"

#include <strings.h>

#include <array>
#include <memory>
#include <set>
#include <string_view>
#include <utility>

#include "larkspan/shell/fonts.hpp"

namespace lark::shell::gtk {

namespace {

struct PatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

const char* text_of(const FcChar8* s) { return reinterpret_cast<const char*>(s); }

bool same_family(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// The family that fontconfig's best match for `family` belongs to, when the engine would take it.
std::optional<std::string> accepted_match(FcConfig* config, const std::string& family, bool generic) {
  Pattern pattern(FcPatternCreate());
  if (!pattern || !FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str())))
    return std::nullopt;
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  if (!FcConfigSubstitute(config, pattern.get(), FcMatchPattern)) return std::nullopt;
  FcDefaultSubstitute(pattern.get());
  // The families the configuration put in front, up to the first weak one: the name itself
  // after configuration and its strong aliases.
  std::vector<std::string> wanted;
  FcValue value;
  FcValueBinding binding;
  for (int i = 0; FcPatternGetWithBinding(pattern.get(), FC_FAMILY, i, &value, &binding) == FcResultMatch; ++i) {
    if (value.type != FcTypeString || (i > 0 && binding == FcValueBindingWeak)) break;
    wanted.emplace_back(text_of(value.u.s));
  }
  FcResult result;
  Pattern match(FcFontMatch(config, pattern.get(), &result));
  if (!match) return std::nullopt;
  FcChar8* matched = nullptr;
  for (int i = 0; FcPatternGetString(match.get(), FC_FAMILY, i, &matched) == FcResultMatch; ++i) {
    const std::string name = text_of(matched);
    if (generic) return name;
    for (const auto& w : wanted) {
      if (same_family(w, name)) return name;
    }
  }
  return std::nullopt;
}

// Names the engine tries in place of a family that is missing.
std::optional<std::string> alternate_name(const std::string& family) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> ALTERNATES = {{
      {"Arial", "Helvetica"},
      {"Helvetica", "Arial"},
      {"Courier", "Courier New"},
      {"Courier New", "Courier"},
      {"Times", "Times New Roman"},
      {"Times New Roman", "Times"},
  }};
  for (const auto& [from, to] : ALTERNATES) {
    if (same_family(family, std::string(from))) return std::string(to);
  }
  return std::nullopt;
}

std::string css_string(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n' || c == '\r' || c == '\f') continue;
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::optional<std::string> resolved_family(FcConfig* config, const std::string& family) {
  const bool generic = is_generic_family(family);
  if (auto found = accepted_match(config, family, generic)) return found;
  if (generic) return std::nullopt;
  if (auto other = alternate_name(family)) return accepted_match(config, *other, false);
  return std::nullopt;
}

std::vector<FontAlias> missing_family_aliases(FcConfig* config, const std::vector<std::vector<std::string>>& lists) {
  std::vector<FontAlias> aliases;
  std::set<std::string> given;
  for (const auto& list : lists) {
    std::vector<std::string> missing;
    std::optional<std::string> font;
    for (const auto& family : list) {
      if ((font = resolved_family(config, family))) break;
      missing.push_back(family);
    }
    if (!font) continue;
    for (auto& family : missing) {
      // A family is one face for the whole page: the first list that names it decides.
      if (is_generic_family(family) || !given.insert(family).second) continue;
      aliases.push_back({std::move(family), *font});
    }
  }
  return aliases;
}

std::string font_alias_style_sheet(const std::vector<FontAlias>& aliases) {
  std::string css;
  for (const auto& a : aliases) {
    // One face over every weight: the engine then asks fontconfig for the font's own bold, never
    // emboldening the regular face.
    css += "@font-face{font-family:" + css_string(a.family) + ";src:local(" + css_string(a.font) +
           ");font-weight:1 1000}\n";
  }
  return css;
}

std::string font_alias_style_sheet_for(const std::string& css) {
  const auto lists = font_family_lists(css);
  if (lists.empty()) return {};
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return {};
  std::string sheet = font_alias_style_sheet(missing_family_aliases(config, lists));
  FcConfigDestroy(config);
  return sheet;
}

}  // namespace lark::shell::gtk
