// The window's font faces for the families this system lacks: reading a style sheet's family
// lists, and judging each family on a fontconfig set-up of our own (DejaVu Sans and a few aliases).
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fonts.hpp"
#include "larkspan/shell/fonts.hpp"

namespace lark::shell::gtk {
void PrintTo(const FontAlias& a, std::ostream* os) { *os << a.family << " → " << a.font; }
}  // namespace lark::shell::gtk

namespace {

using lark::shell::font_family_lists;
using lark::shell::gtk::FontAlias;
using Lists = std::vector<std::vector<std::string>>;

TEST(FontFamilyLists, ReadsEveryDeclarationUnquoted) {
  struct Case {
    std::string css;
    Lists lists;
  };
  const std::vector<Case> cases = {
      {":root{font-family:Segoe UI,SF Pro Text,-apple-system,Roboto,Helvetica,Arial,sans-serif;color-scheme:dark}",
       {{"Segoe UI", "SF Pro Text", "-apple-system", "Roboto", "Helvetica", "Arial", "sans-serif"}}},
      {":root {\n  font-family: Segoe  UI, \"SF Pro, Text\", 'Roboto' ;\n}", {{"Segoe UI", "SF Pro, Text", "Roboto"}}},
      {"a{font-family:A,B}b{font-family:C !important}", {{"A", "B"}, {"C"}}},
      {"p{font-family:Last One", {{"Last One"}}},
      // Not a family list: the shorthand, a custom property, a selector that ends in the word.
      {"button{font:inherit}:root{--x-font-family:A}.font-family{color:red}", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(font_family_lists(c.css), c.lists) << c.css;
}

TEST(FontFamilyLists, KnowsTheGenericFamilies) {
  for (const char* g : {"sans-serif", "Sans-Serif", "serif", "monospace", "system-ui"}) {
    EXPECT_TRUE(lark::shell::is_generic_family(g)) << g;
  }
  for (const char* f : {"Segoe UI", "-apple-system", "sans", "DejaVu Sans"}) {
    EXPECT_FALSE(lark::shell::is_generic_family(f)) << f;
  }
}

// A fontconfig set-up of DejaVu Sans alone, with a strong alias, a weak one and the generic family.
class FontAliases : public ::testing::Test {
 protected:
  static constexpr const char* FONT_DIR = "/usr/share/fonts/truetype/dejavu";

  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(std::string(FONT_DIR) + "/DejaVuSans.ttf")) << "fonts-dejavu-core";
    char dir[] = "/tmp/larkspan-fonts-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    cache_ = dir;
    const std::string xml = std::string("<?xml version=\"1.0\"?><fontconfig><dir>") + FONT_DIR + "</dir><cachedir>" +
                            cache_ +
                            "</cachedir>"
                            "<alias binding=\"same\"><family>Stage Sans</family><accept><family>DejaVu "
                            "Sans</family></accept></alias>"
                            "<alias><family>Weak Sans</family><accept><family>DejaVu Sans</family></accept></alias>"
                            "<alias><family>sans-serif</family><prefer><family>DejaVu Sans</family></prefer></alias>"
                            "</fontconfig>";
    config_ = FcConfigCreate();
    ASSERT_TRUE(FcConfigParseAndLoadFromMemory(config_, reinterpret_cast<const FcChar8*>(xml.c_str()), FcTrue));
    ASSERT_TRUE(FcConfigBuildFonts(config_));
  }
  void TearDown() override {
    if (config_) FcConfigDestroy(config_);
    std::filesystem::remove_all(cache_);
  }

  FcConfig* config_ = nullptr;
  std::string cache_;
};

TEST_F(FontAliases, JudgesEachFamilyAsTheEngineDoes) {
  struct Case {
    const char* family;
    const char* resolves_to;  // nullptr: missing, the engine moves on
  };
  for (const Case& c : std::vector<Case>{
           {"DejaVu Sans", "DejaVu Sans"},
           {"dejavu sans", "DejaVu Sans"},
           {"Stage Sans", "DejaVu Sans"},  // strongly aliased
           {"sans-serif", "DejaVu Sans"},  // generic: always
           {"Weak Sans", nullptr},         // only weakly aliased
           {"Segoe UI", nullptr},
           {"-apple-system", nullptr},
           {"Helvetica", nullptr},  // nor its alternate, Arial
       }) {
    const auto got = lark::shell::gtk::resolved_family(config_, c.family);
    if (c.resolves_to) {
      EXPECT_EQ(got.value_or("(missing)"), c.resolves_to) << c.family;
    } else {
      EXPECT_FALSE(got) << c.family << " → " << *got;
    }
  }
}

TEST_F(FontAliases, AliasesTheFamiliesBeforeTheFirstOneThere) {
  struct Case {
    Lists lists;
    std::vector<FontAlias> aliases;
  };
  const std::vector<Case> cases = {
      {{{"Segoe UI", "SF Pro Text", "-apple-system", "Roboto", "Helvetica", "Arial", "sans-serif"}},
       {{"Segoe UI", "DejaVu Sans"},
        {"SF Pro Text", "DejaVu Sans"},
        {"-apple-system", "DejaVu Sans"},
        {"Roboto", "DejaVu Sans"},
        {"Helvetica", "DejaVu Sans"},
        {"Arial", "DejaVu Sans"}}},
      // Up to the first family that is there, not past it.
      {{{"Segoe UI", "Stage Sans", "Roboto", "sans-serif"}}, {{"Segoe UI", "DejaVu Sans"}}},
      // The first family is there: nothing to do. None is: nothing to alias to.
      {{{"DejaVu Sans", "Segoe UI"}}, {}},
      {{{"Segoe UI", "Roboto"}}, {}},
      // A family named by two lists keeps the first list's answer.
      {{{"Roboto", "Stage Sans"}, {"Roboto", "Segoe UI", "DejaVu Sans"}},
       {{"Roboto", "DejaVu Sans"}, {"Segoe UI", "DejaVu Sans"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lark::shell::gtk::missing_family_aliases(config_, c.lists), c.aliases);
  }
}

TEST(FontAliasStyleSheet, OneFaceOverEveryWeightPerFamily) {
  EXPECT_EQ(
      lark::shell::gtk::font_alias_style_sheet({{"Segoe UI", "DejaVu Sans"}, {"Odd \"Name\\", "Liberation Sans"}}),
      "@font-face{font-family:\"Segoe UI\";src:local(\"DejaVu Sans\");font-weight:1 1000}\n"
      "@font-face{font-family:\"Odd \\\"Name\\\\\";src:local(\"Liberation Sans\");font-weight:1 1000}\n");
  EXPECT_EQ(lark::shell::gtk::font_alias_style_sheet({}), "");
}

}  // namespace
