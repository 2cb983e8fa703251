// send_invoice_email end to end: the password from the real keyring, the message built from
// the page's records, delivered to the test server and read back by Python's e-mail parser.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <random>
#include <thread>

#include "email/records.hpp"
#include "email/send.hpp"
#include "larkspan/smtp/base64.hpp"
#include "services.hpp"

namespace {

using lark::test::call;
using lark::test::services;
using json = lark::test::json;

const std::string NO_PASSWORD = "No email password saved. Enter it under My Company \xE2\x86\x92 Email sending.";

class Send : public ::testing::Test {
 protected:
  // Each test starts with the right password saved, including after
  // ReplacedPasswordIsUsedFromTheNextSend has saved a wrong one.
  void SetUp() override {
    if (lark::test::no_provider()) GTEST_SKIP() << "needs the secret service";
    auto saved = call("save_smtp_password", {{"username", services().user}, {"password", services().password}});
    ASSERT_TRUE(saved.result.ok) << saved.result.error;
  }

  // port_name picks one of the test server's named listeners; TransportFailuresReachThePage uses
  // "plain" to get one that does not offer STARTTLS.
  static json config(const std::string& port_name = "starttls") {
    return {{"host", "localhost"},
            {"port", services().server->port(port_name)},
            {"username", services().user},
            {"from_name", "Sam Crew"},
            {"from_email", "sam@larkspan.test"}};
  }

  static lark::test::Answer send(json message, json cfg = config()) {
    return call("send_invoice_email", {{"config", std::move(cfg)}, {"message", std::move(message)}});
  }

  static std::string header(const json& msg, const std::string& name) {
    for (const auto& h : msg["headers"])
      if (h[0] == name) return h[1];
    return "<absent>";
  }
};

std::string random_bytes(std::size_t n) {
  // Fixed seed, so the attachment is the same on every run; its bytes may take any value, NUL
  // included.
  std::mt19937 rng(42);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

TEST_F(Send, InvoiceWithAttachmentArrivesWhole) {
  const std::string pdf = "%PDF-1.7\n" + random_bytes(70000);
  const auto before = services().server->count();
  // Blanks around the addresses, an empty entry and a trailing comma must all be dropped without
  // an error.
  auto a = send({{"to", "  client@acme.test , ,billing@acme.test  ,"},
                 {"cc", "sam@larkspan.test"},
                 {"subject", "Invoice INV-0007 \xe2\x80\x94 M\xc3\xa4rz"},
                 {"body", "Hi,\n\nplease find the invoice attached.\n.\nThanks"},
                 {"attachment_name", "INV-0007.pdf"},
                 {"attachment_b64", lark::smtp::base64_encode(pdf)}});
  ASSERT_TRUE(a.handled);
  ASSERT_TRUE(a.result.ok) << a.result.error;
  EXPECT_TRUE(a.result.value.is_null());
  auto got = services().server->messages();
  ASSERT_EQ(got.size(), before + 1);
  const auto& m = got.back();
  EXPECT_EQ(m["mail_from"], "sam@larkspan.test");
  // The envelope lists the To addresses first, then Cc.
  EXPECT_EQ(m["rcpt_tos"], json({"client@acme.test", "billing@acme.test", "sam@larkspan.test"}));
  EXPECT_EQ(header(m, "From"), "Sam Crew <sam@larkspan.test>");
  // Cc addresses go only into the Cc header, never into To.
  EXPECT_EQ(header(m, "To"), "client@acme.test, billing@acme.test");
  EXPECT_EQ(header(m, "Cc"), "sam@larkspan.test");
  EXPECT_EQ(header(m, "Subject"), "Invoice INV-0007 \xe2\x80\x94 M\xc3\xa4rz");
  EXPECT_EQ(header(m, "MIME-Version"), "1.0");
  EXPECT_NE(header(m, "Date"), "<absent>");
  EXPECT_NE(header(m, "Message-ID").find("@larkspan.test>"), std::string::npos) << header(m, "Message-ID");
  EXPECT_EQ(m["content_type"], "multipart/mixed");
  EXPECT_TRUE(m["defects"].empty()) << m["defects"].dump();
  ASSERT_EQ(m["parts"].size(), 2u);
  const auto& text = m["parts"][0];
  EXPECT_EQ(text["content_type"], "text/plain");
  EXPECT_EQ(text["charset"], "utf-8");
  std::string body;
  ASSERT_FALSE(lark::smtp::base64_decode(text["payload_b64"].get<std::string>(), body));
  // Each LF comes back as CRLF, and the line holding a single "." arrives intact, so the
  // dot-stuffing on the wire was undone.
  EXPECT_EQ(body, "Hi,\r\n\r\nplease find the invoice attached.\r\n.\r\nThanks");
  const auto& att = m["parts"][1];
  EXPECT_EQ(att["content_type"], "application/pdf");
  EXPECT_EQ(att["disposition"], "attachment");
  EXPECT_EQ(att["filename"], "INV-0007.pdf");
  EXPECT_EQ(att["transfer_encoding"], "base64");
  std::string bytes;
  ASSERT_FALSE(lark::smtp::base64_decode(att["payload_b64"].get<std::string>(), bytes));
  EXPECT_TRUE(bytes == pdf) << "the attachment decodes to the original bytes";
  // The SMTP login's password never appears anywhere in the delivered message.
  EXPECT_EQ(m["raw"].get<std::string>().find(services().password), std::string::npos);
}

TEST_F(Send, AttachmentNamesAndTypes) {
  struct Case {
    std::string name;
    std::string filename;
  } cases[] = {{"other extension", "receipts.txt"},
               {"non-ascii", "Rechnung M\xc3\xa4rz \xe2\x84\x96"
                             "7.pdf"},
               {"quotes", "say \"hi\".pdf"},
               {"long", std::string(180, 'n') + "\xc3\xa9.pdf"},
               {"empty name", ""}};
  for (const auto& c : cases) {
    auto a = send({{"to", "client@acme.test"},
                   {"subject", "s"},
                   {"body", "b"},
                   {"attachment_name", c.filename},
                   {"attachment_b64", "JVBERg=="}});
    ASSERT_TRUE(a.result.ok) << c.name << ": " << a.result.error;
    const auto m = services().server->messages().back();
    ASSERT_EQ(m["parts"].size(), 2u) << c.name;
    // The type stays application/pdf even for a .txt name.
    EXPECT_EQ(m["parts"][1]["content_type"], "application/pdf") << c.name;
    // An empty name sends no filename to compare.
    if (!c.filename.empty()) {
      EXPECT_EQ(m["parts"][1]["filename"], c.filename) << c.name;
    }
    EXPECT_TRUE(m["defects"].empty()) << c.name;
  }
}

TEST_F(Send, AttachmentNeedsBothFields) {
  // An attachment needs both a name and non-null data; each of these cases still sends
  // multipart/mixed, with the text part only.
  for (const json& message :
       {json{{"to", "client@acme.test"}, {"subject", "s"}, {"body", "b"}},
        json{{"to", "client@acme.test"},
             {"subject", "s"},
             {"body", "b"},
             {"attachment_name", "a.pdf"},
             {"attachment_b64", nullptr}},
        json{{"to", "client@acme.test"}, {"subject", "s"}, {"body", "b"}, {"attachment_b64", "JVBERg=="}}}) {
    auto a = send(message);
    ASSERT_TRUE(a.result.ok) << a.result.error;
    const auto m = services().server->messages().back();
    EXPECT_EQ(m["content_type"], "multipart/mixed");
    EXPECT_EQ(m["parts"].size(), 1u) << message.dump();
  }
}

TEST_F(Send, CopyOnlyHasNoToHeader) {
  // A To field made only of separators gives no To header, and the Cc addresses alone become the
  // recipients.
  auto a = send({{"to", " , "}, {"cc", "a@x.test,b@x.test"}, {"subject", "s"}, {"body", "b"}});
  ASSERT_TRUE(a.result.ok) << a.result.error;
  const auto m = services().server->messages().back();
  EXPECT_EQ(m["rcpt_tos"], json({"a@x.test", "b@x.test"}));
  EXPECT_EQ(header(m, "To"), "<absent>");
  EXPECT_EQ(header(m, "Cc"), "a@x.test, b@x.test");
}

TEST_F(Send, ArrayFormsWork) {
  const auto c = config();
  // The config array follows the order host, port, username, from_name, from_email; in the message
  // array only the first value is an address, and it becomes the sole recipient.
  auto a = send(json::array({"a@x.test", nullptr, "s", "b", nullptr, nullptr}),
                json::array({c["host"], c["port"], c["username"], c["from_name"], c["from_email"]}));
  ASSERT_TRUE(a.result.ok) << a.result.error;
  EXPECT_EQ(services().server->messages().back()["rcpt_tos"], json({"a@x.test"}));
}

TEST_F(Send, MessageErrorsComeBeforeAnyConnection) {
  struct Case {
    json message;
    json from_email;
    std::string error;
  } cases[] = {
      {{{"to", "a@x.test, not an address "}, {"subject", "s"}, {"body", "b"}},
       "sam@larkspan.test",
       "Invalid recipient address: not an address"},
      {{{"to", "\"Doe, Jane\" <j@x.test>"}, {"subject", "s"}, {"body", "b"}},
       "sam@larkspan.test",
       "Invalid recipient address: \"Doe"},
      {{{"to", "a@x.test"}, {"cc", "ok@x.test, nope"}, {"subject", "s"}, {"body", "b"}},
       "sam@larkspan.test",
       "Invalid cc address: nope"},
      {{{"to", "a@x.test"}, {"subject", "s"}, {"body", "b"}}, "not-an-address", "Invalid from address"},
      {{{"to", "a@x.test"}, {"subject", "s"}, {"body", "b"}}, "", "Invalid from address"},
      {{{"to", ""}, {"cc", nullptr}, {"subject", "s"}, {"body", "b"}},
       "sam@larkspan.test",
       "missing destination address, invalid envelope"},
      {{{"to", ",,"}, {"cc", " , "}, {"subject", "s"}, {"body", "b"}},
       "sam@larkspan.test",
       "missing destination address, invalid envelope"},
      {{{"to", "a@x.test"},
        {"subject", "s"},
        {"body", "b"},
        {"attachment_name", "INV.pdf"},
        {"attachment_b64", "data:application/pdf;base64,JVBERg=="}},
       "sam@larkspan.test",
       "Bad attachment data: Invalid symbol 58, offset 4."},
      {{{"to", "a@x.test"},
        {"subject", "s"},
        {"body", "b"},
        {"attachment_name", "INV.pdf"},
        {"attachment_b64", "JVBER"}},
       "sam@larkspan.test",
       "Bad attachment data: Invalid input length: 5"},
  };
  const auto before = services().server->count();
  for (const auto& c : cases) {
    auto cfg = config();
    cfg["from_email"] = c.from_email;
    auto a = send(c.message, cfg);
    EXPECT_FALSE(a.result.ok);
    EXPECT_EQ(a.result.error, c.error) << c.message.dump();
  }
  // No case reached the server.
  EXPECT_EQ(services().server->count(), before);
}

// A listening socket that nothing should ever connect to.
class Tripwire {
 public:
  Tripwire() {
    // The zeroed address has port 0, so the kernel picks a free loopback port, which getsockname
    // reads back.
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 4) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error(std::string("no listening socket on 127.0.0.1: ") + std::strerror(errno));
    port_ = ntohs(a.sin_port);
  }
  ~Tripwire() { close(fd_); }
  std::uint16_t port() const { return port_; }
  bool connected() const {
    pollfd p{fd_, POLLIN, 0};
    // A zero timeout makes this a check, not a wait: POLLIN on a listening socket means a
    // connection sits in the backlog, unaccepted.
    return poll(&p, 1, 0) > 0;
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

TEST_F(Send, NoSavedPasswordComesFirstAndConnectsNowhere) {
  Tripwire wire;
  auto cfg = config();
  cfg["host"] = "127.0.0.1";
  cfg["port"] = wire.port();
  cfg["username"] = "nobody-saved-this@larkspan.test";
  // Every other field is invalid as well, so getting NO_PASSWORD shows the password lookup runs
  // before validation and before connecting.
  cfg["from_email"] = "not an address";
  auto a = send({{"to", "also not an address"},
                 {"subject", "s"},
                 {"body", "b"},
                 {"attachment_name", "x.pdf"},
                 {"attachment_b64", "!!"}},
                cfg);
  EXPECT_EQ(a.result.error, NO_PASSWORD);
  EXPECT_FALSE(wire.connected());
  // The same call with a saved password does connect, so the tripwire works.
  cfg["username"] = services().user;
  cfg["from_email"] = "sam@larkspan.test";
  std::thread([&] {
    lark::smtp::TransportOptions quick;
    // Nothing ever accepts, so no greeting comes; the short timeout makes send_email fail fast,
    // and the queued connection is still enough for connected().
    quick.timeout = std::chrono::milliseconds(200);
    lark::email::EmailMessage m;
    m.to = "a@x.test";
    lark::email::SmtpConfig c{"127.0.0.1", wire.port(), services().user, "", "sam@larkspan.test"};
    auto e = lark::email::send_email(c, m, quick);
    EXPECT_TRUE(e.has_value());
  }).join();
  EXPECT_TRUE(wire.connected());
}

TEST_F(Send, ReplacedPasswordIsUsedFromTheNextSend) {
  auto wrong = call("save_smtp_password", {{"username", services().user}, {"password", "an old password"}});
  ASSERT_TRUE(wrong.result.ok);
  auto a = send({{"to", "a@x.test"}, {"subject", "s"}, {"body", "b"}});
  // The server refuses the old password with 535; the next send must read the newly saved one, not
  // a remembered copy.
  EXPECT_EQ(a.result.error, "permanent error (535): 5.7.8 Authentication credentials invalid");
  auto right = call("save_smtp_password", {{"username", services().user}, {"password", services().password}});
  ASSERT_TRUE(right.result.ok);
  a = send({{"to", "a@x.test"}, {"subject", "s"}, {"body", "b"}});
  EXPECT_TRUE(a.result.ok) << a.result.error;
}

TEST_F(Send, Port465IsTlsFromTheFirstByte) {
  if (!services().server->has_port("port465")) GTEST_SKIP() << "port 465 is not free on this machine";
  auto cfg = config();
  // The config has no security field: port 465 alone makes the client use TLS from the first byte.
  cfg["port"] = 465;
  auto a = send({{"to", "a@x.test"}, {"subject", "s"}, {"body", "b"}}, cfg);
  ASSERT_TRUE(a.result.ok) << a.result.error;
  EXPECT_EQ(services().server->messages().back()["port"], "port465");
}

TEST_F(Send, TransportFailuresReachThePage) {
  auto cfg = config("plain");
  auto a = send({{"to", "a@x.test"}, {"subject", "s"}, {"body", "b"}}, cfg);
  // Without STARTTLS on offer, the client refuses rather than going on in clear text.
  EXPECT_EQ(a.result.error, "internal client error: STARTTLS is not supported on this server");
  cfg["host"] = "no-such-host.invalid";
  a = send({{"to", "a@x.test"}, {"subject", "s"}, {"body", "b"}}, cfg);
  // The .invalid name never resolves; rfind at position 0 checks only that the error starts with
  // the prefix.
  EXPECT_EQ(a.result.error.rfind("Connection error: ", 0), 0u) << a.result.error;
}

TEST_F(Send, ConcurrentSendsEachDeliver) {
  const auto before = services().server->count();
  std::vector<std::thread> threads;
  std::vector<lark::test::Answer> answers(4);
  for (std::size_t i = 0; i < answers.size(); ++i) {
    threads.emplace_back([&, i] {
      // Each thread writes only its own slot, so the answers need no lock; each send goes to its
      // own recipient.
      answers[i] = send({{"to", "r" + std::to_string(i) + "@x.test"}, {"subject", "s"}, {"body", "b"}});
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& a : answers) EXPECT_TRUE(a.result.ok) << a.result.error;
  // The count goes up by four, one message per thread.
  EXPECT_EQ(services().server->count(), before + answers.size());
}

}  // namespace
