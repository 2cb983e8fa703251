#pragma once
// The engine tries the families of a font-family list in turn, and a family this system lacks
// costs a font lookup for every size and weight of the page's first layout (about a tenth of a
// second for the app's list). Each family before the first one this system has is given, for the
// app's window only, a font face that is the font the list resolves to: the same font, found at
// once. Families are judged as the engine judges them through fontconfig: a family is there when
// the font fontconfig matches for it is of that family or of one it is strongly aliased to.

#include <fontconfig/fontconfig.h>

#include <optional>
#include <string>
#include <vector>

namespace lark::shell::gtk {

struct FontAlias {
  std::string family;  // as the style sheet names it
  std::string font;    // the family of the font it stands for
  bool operator==(const FontAlias&) const = default;
};

// The font family that `family` resolves to on `config`, or none when the engine would pass on
// to the list's next family. A generic family always resolves.
std::optional<std::string> resolved_family(FcConfig* config, const std::string& family);

// For each list: its families before the first one that resolves, each to the font that one
// resolves to. Nothing for a list whose first family resolves, or none of whose families do.
std::vector<FontAlias> missing_family_aliases(FcConfig* config, const std::vector<std::vector<std::string>>& lists);

// The @font-face rules of the aliases: every weight of the font, from the font itself.
std::string font_alias_style_sheet(const std::vector<FontAlias>& aliases);

// The style sheet for the families of `css` on this system's fontconfig set-up ("" when none is
// needed or fontconfig cannot be read).
std::string font_alias_style_sheet_for(const std::string& css);

}  // namespace lark::shell::gtk
