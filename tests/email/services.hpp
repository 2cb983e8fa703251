#pragma once
// What the service tests share: the SMTP test server with its certificates, and the login it
// accepts. Set up once per test process.

#include <string>

#include "support.hpp"

namespace lark::test {

struct Services {
  fs::path work;
  fs::path certs;
  std::string user;      // the login the server accepts
  std::string password;  // its password (never printed)
  SmtpServer* server;
};

Services& services();

// True when the process runs on a bus without any secret service.
bool no_provider();

}  // namespace lark::test
