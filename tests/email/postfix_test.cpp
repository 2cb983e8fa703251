// Sends to Debian's own Postfix 3.7 with Dovecot SASL, a private instance on 127.0.0.1 with strict
// settings and no local header rewriting (tests/email/postfix_server.py): what a crew member's
// own server makes of the messages, read back as Postfix relays them on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <regex>
#include <set>

#include "email/send.hpp"
#include "larkspan/smtp/base64.hpp"
#include "larkspan/smtp/client.hpp"
#include "larkspan/smtp/message.hpp"
#include "services.hpp"

namespace {

using lark::test::call;
using lark::test::services;
using json = lark::test::json;
namespace fs = std::filesystem;

// Postfix is started with this as its --size-limit, and TooLargeIsRefusedAtMailFromBeforeTheUpload
// attaches exactly this many raw bytes, which base64 then grows by about a third, so the size the
// client declares is always above the limit.
constexpr std::size_t SIZE_LIMIT = 2'000'000;  // message_size_limit

class Postfix : public ::testing::Test {
 protected:
  // Runs once before the suite. Without root it returns at once and leaves server_ null, which is
  // harmless only because SetUp skips every test under the same check.
  static void SetUpTestSuite() {
    if (geteuid() != 0) return;
    // Outside the run's folder: Dovecot's password file holds the password in plain text.
    work_ = std::make_unique<lark::test::TempDir>();
    const auto password_file = work_->path() / "password";
    // Written in binary with no newline, so the file holds the password and nothing else.
    std::ofstream(password_file, std::ios::binary) << services().password;
    fs::permissions(password_file, fs::perms::owner_read | fs::perms::owner_write);
    // Postfix's daemons, as the postfix account, reach the instance's folders through this one.
    fs::permissions(work_->path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    // The server script gets the instance folder, the certificates, the login, the password file
    // and the size limit; messages Postfix relays on go to the --out folder under the run's work
    // folder.
    server_ = std::make_unique<lark::test::SmtpServer>(
        services().work / "postfix-mail",
        std::vector<std::string>{"/usr/bin/python3", std::string(LARK_TEST_SOURCE_DIR) + "/postfix_server.py", "--work",
                                 (work_->path() / "instance").string(), "--certs", services().certs.string(), "--out",
                                 (services().work / "postfix-mail").string(), "--user", services().user,
                                 "--password-file", password_file.string(), "--size-limit",
                                 std::to_string(SIZE_LIMIT)});
  }
  static void TearDownTestSuite() {
    // Stops the server before the instance folder's owner goes, the reverse of the order they were
    // made in.
    server_.reset();
    work_.reset();
  }

  void SetUp() override {
    // Postfix's master and daemons start as root and drop to the postfix account.
    if (geteuid() != 0) GTEST_SKIP() << "a private Postfix instance needs root";
    // Root is checked first, so a run without root reports that reason. Each test then saves the
    // right password, whatever an earlier test left in the keyring.
    if (lark::test::no_provider()) GTEST_SKIP() << "needs the secret service";
    auto saved = call("save_smtp_password", {{"username", services().user}, {"password", services().password}});
    ASSERT_TRUE(saved.result.ok) << saved.result.error;
  }

  // The STARTTLS submission port through the whole command, as the page sends.
  static lark::test::Answer send(json message, const std::string& from_name = "Sam Crew") {
    // The from_name default is used unless a case passes its own.
    const json config = {{"host", "localhost"},
                         {"port", server_->port("submission")},
                         {"username", services().user},
                         {"from_name", from_name},
                         {"from_email", "sam@larkspan.test"}};
    return call("send_invoice_email", {{"config", config}, {"message", std::move(message)}});
  }

  // The next message Postfix relays on, once it has.
  static json delivered(std::size_t before) {
    // Waits for the count to reach before + 1 and returns the entry at index before, the first
    // message relayed after the caller took its count. On timeout it records a failure and returns
    // an empty object, which callers catch with ASSERT_FALSE(m.empty()).
    if (!server_->wait_for_count(before + 1, std::chrono::seconds(30))) {
      ADD_FAILURE() << "Postfix relayed nothing within 30 s";
      return json::object();
    }
    return server_->messages().at(before);
  }

  static std::string header(const json& msg, const std::string& name) {
    // Returns the first header whose name matches exactly, case included; "<absent>" makes a
    // missing header show up in a failed comparison.
    for (const auto& h : msg["headers"])
      if (h[0] == name) return h[1];
    return "<absent>";
  }

  static inline std::unique_ptr<lark::test::TempDir> work_;
  static inline std::unique_ptr<lark::test::SmtpServer> server_;
};

std::string pdf_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  // Adds one pseudo-random byte at a time after the header, so for any n of at least 9 the result
  // is exactly n bytes; the same seed always gives the same bytes.
  std::string s = "%PDF-1.7\n";
  while (s.size() < n) s += static_cast<char>(rng());
  return s;
}

struct Case {
  const char* name;
  const char* from_name;
  const char* to;
  const char* cc;  // nullptr: none
  const char* subject;
  std::string body;
  const char* filename;
  // The expected envelope recipients, compared as a set so their order does not matter.
  std::set<std::string> recipients;
};

TEST_F(Postfix, DeliversEachCaseWithAValidUniqueMessageIdAndThePdfByteForByte) {
  const Case cases[] = {
      {"plain",
       "Sam Crew",
       "client@acme.test",
       nullptr,
       "Invoice INV-0007",
       "Hi,\n\nthe invoice is attached.\n",
       "INV-0007.pdf",
       {"client@acme.test"}},
      {"non-ascii",
       "J\xc3\xb6rg S\xc3\xa6mundsson",
       "Jos\xc3\xa9 <jos\xc3\xa9@cliente.test>",
       nullptr,
       "Rechnung INV-0008 \xe2\x80\x94 M\xc3\xa4rz",
       "Gr\xc3\xbc\xc3\x9f"
       "e,\n.\nanbei die Rechnung: 1.200 \xe2\x82\xac\n",
       "Rechnung M\xc3\xa4rz.pdf",
       {"jos\xc3\xa9@cliente.test"}},
      {"multi-recipient",
       "Sam Crew",
       " client@acme.test, , Billing <billing@acme.test> ",
       "sam@larkspan.test",
       "Invoice INV-0009",
       std::string(200, 'w') + "\n..dots\n",
       "INV-0009.pdf",
       {"client@acme.test", "billing@acme.test", "sam@larkspan.test"}},
  };
  // A set, so two equal Message-IDs collapse into one and the count check after the loop fails.
  std::set<std::string> ids;
  unsigned seed = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The seed goes up per case, so each case sends a different PDF.
    const auto pdf = pdf_bytes(120'000, seed++);
    json message = {{"to", c.to},
                    {"subject", c.subject},
                    {"body", c.body},
                    {"attachment_name", c.filename},
                    {"attachment_b64", lark::smtp::base64_encode(pdf)}};
    if (c.cc) message["cc"] = c.cc;
    const auto before = server_->count();
    const auto a = send(message, c.from_name);
    ASSERT_TRUE(a.result.ok) << a.result.error;
    const auto m = delivered(before);
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m["mail_from"], "sam@larkspan.test");
    EXPECT_EQ(m["rcpt_tos"].get<std::set<std::string>>(), c.recipients);
    EXPECT_EQ(header(m, "Subject"), c.subject);
    EXPECT_TRUE(m["defects"].empty()) << m["defects"].dump();
    // Postfix added none (local header rewriting is off): this one is the client's own.
    const auto id = header(m, "Message-ID");
    // Exactly 32 lowercase hex digits, then the domain of from_email.
    EXPECT_TRUE(std::regex_match(id, std::regex("<[0-9a-f]{32}@larkspan\\.test>"))) << id;
    ids.insert(id);
    ASSERT_EQ(m["parts"].size(), 2u);
    EXPECT_EQ(m["parts"][1]["filename"], c.filename);
    std::string bytes;
    // base64_decode returns an error value; false means the payload decoded.
    ASSERT_FALSE(lark::smtp::base64_decode(m["parts"][1]["payload_b64"].get<std::string>(), bytes));
    EXPECT_TRUE(bytes == pdf) << "the PDF arrives byte for byte";
  }
  EXPECT_EQ(ids.size(), std::size(cases)) << "every message has its own Message-ID";
}

TEST_F(Postfix, ImplicitTlsDelivers) {
  lark::smtp::MessageSpec spec;
  spec.from = {"Sam Crew", "sam@larkspan.test"};
  spec.to = {{"", "client@acme.test"}};
  spec.subject = "Invoice INV-0010";
  spec.text = "Attached.";
  lark::smtp::BuiltMessage built;
  // build_message also reports an error value, so false here means the message was built.
  ASSERT_FALSE(lark::smtp::build_message(spec, built));
  lark::smtp::TransportOptions o;
  o.host = "localhost";
  o.port = server_->port("submissions");
  // Port "submissions" speaks TLS from the first byte; this calls the library directly rather than
  // going through the command.
  o.security = lark::smtp::Security::ImplicitTls;
  o.username = services().user;
  const auto before = server_->count();
  const auto e = lark::smtp::send_message(o, services().password, built.envelope, built.data);
  ASSERT_FALSE(e) << lark::email::transport_error_text(*e);
  EXPECT_EQ(header(delivered(before), "Subject"), "Invoice INV-0010");
}

TEST_F(Postfix, TooLargeIsRefusedAtMailFromBeforeTheUpload) {
  const auto before = server_->count();
  const auto a = send({{"to", "client@acme.test"},
                       {"subject", "Invoice INV-0011"},
                       {"body", "Attached."},
                       {"attachment_name", "INV-0011.pdf"},
                       {"attachment_b64", lark::smtp::base64_encode(pdf_bytes(SIZE_LIMIT, 7))}});
  // The refusal of the declared size; after an upload Postfix would say "message file too big".
  EXPECT_FALSE(a.result.ok);
  // Postfix refuses at MAIL FROM because of the declared size, before any message data is sent.
  EXPECT_EQ(a.result.error, "permanent error (552): 5.3.4 Message size exceeds fixed limit");
  // An unchanged count shows nothing was relayed.
  EXPECT_EQ(server_->count(), before);
}

}  // namespace
