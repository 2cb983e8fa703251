// The app as WebKitWebDriver drives it: the same start-up, plugins and router as the product,
// but its window is created when a WebDriver session asks for one. Test builds only.
#include "startup.hpp"

namespace {
void automation_main() {
  lark::app::RunOptions options;
  options.allow_automation = true;
  lark::app::run(options);
}
}  // namespace

int main(int argc, char** argv) { return lark::app::entry_main(argc, argv, &automation_main); }
