#include "services.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace lark::test {
namespace {

Services g_services;
std::unique_ptr<TempDir> g_temp;
std::unique_ptr<SmtpServer> g_server;

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_temp = std::make_unique<TempDir>();
    // The wrapper may name a folder it checks for leaked passwords afterwards.
    g_services.work = env_or("LARK_TEST_WORK", g_temp->path().string());
    g_services.certs = g_temp->path() / "certs";
    fs::create_directories(g_services.certs);
    ASSERT_EQ(run_command({"/bin/sh", LARK_TEST_SOURCE_DIR "/make-certs.sh", g_services.certs.string()}), 0);
    // The client verifies against OpenSSL's default trust store; this points it at the test CA.
    setenv("SSL_CERT_FILE", (g_services.certs / "ca.pem").c_str(), 1);
    g_services.user = "crew@larkspan.test";
    std::random_device rd;
    g_services.password = env_or("LARK_TEST_SMTP_PASSWORD", "S\xc3\xa9same-" + std::to_string(rd()) + "-\xe2\x9c\x93");
    const auto password_file = g_temp->path() / "password";
    std::ofstream(password_file, std::ios::binary) << g_services.password;
    g_server = std::make_unique<SmtpServer>(g_services.certs, g_services.work / "mail", g_services.user, password_file);
    g_services.server = g_server.get();
  }
  void TearDown() override {
    g_server.reset();
    g_temp.reset();
  }
};

const auto* const g_registered = ::testing::AddGlobalTestEnvironment(new Environment);

}  // namespace

Services& services() { return g_services; }

bool no_provider() { return env_or("LARK_TEST_NO_PROVIDER", "") == "1"; }

}  // namespace lark::test
