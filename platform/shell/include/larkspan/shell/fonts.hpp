#pragma once
// The font-family lists of the page's style sheets, read from their text, so that the window can
// make the families this system lacks resolve at once (platform/shell/gtk/fonts.hpp).

#include <string>
#include <string_view>
#include <vector>

namespace lark::shell {

// Every `font-family` declaration's list, in the order of the text, each family unquoted and
// trimmed ("Segoe UI", "sans-serif"). A list is read up to the declaration's `;`, `}` or `!`.
std::vector<std::vector<std::string>> font_family_lists(std::string_view css);

// The CSS generic families, which the engine always resolves (to its own settings).
bool is_generic_family(std::string_view family);

}  // namespace lark::shell
