// Links the Windows credential store backend and the EHLO name code with the MinGW-w64
// cross compiler, so that code which only builds on Windows is compiled on every test run.
#include <string>

#include "larkspan/credentials/credentials.hpp"

namespace lark::smtp {
std::string local_hello_name();
}

int main() {
  std::optional<lark::credentials::Entry> entry;
  if (lark::credentials::Entry::open("Larkspan SMTP", "user", entry)) return 1;
  lark::credentials::Secret secret;
  if (entry->set_password("x") || entry->get_password(secret)) return 2;
  return lark::smtp::local_hello_name().empty() ? 3 : 0;
}
