// The product's entry point. It reads no argument and no environment variable.
#include "startup.hpp"

namespace {
void larkspan_main() { lark::app::run(); }
}  // namespace

int main(int argc, char** argv) { return lark::app::entry_main(argc, argv, &larkspan_main); }
