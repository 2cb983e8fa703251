// The SMTP client against the aiosmtpd test server on 127.0.0.1: TLS modes, login, delivery,
// and the failure texts of each way a send can go wrong.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include "email/send.hpp"
#include "larkspan/smtp/base64.hpp"
#include "larkspan/smtp/client.hpp"
#include "larkspan/smtp/message.hpp"
#include "services.hpp"

namespace {

using namespace lark::smtp;
using lark::test::json;
using lark::test::services;

TransportOptions options(const std::string& port_name, Security security, const std::string& host = "localhost") {
  TransportOptions o;
  o.host = host;
  o.port = services().server->port(port_name);
  o.security = security;
  o.username = services().user;
  return o;
}

BuiltMessage simple_message(const std::vector<std::string>& to = {"a@x.test"}, std::string text = "Hello") {
  MessageSpec spec;
  spec.from = {"Crew", "crew@larkspan.test"};
  for (auto& t : to) spec.to.push_back({"", t});
  spec.subject = "Test";
  spec.text = std::move(text);
  BuiltMessage built;
  EXPECT_FALSE(build_message(spec, built));
  return built;
}

std::optional<std::string> send(const TransportOptions& o, const BuiltMessage& m,
                                std::optional<std::string> password = std::nullopt) {
  auto e = send_message(o, password ? *password : services().password, m.envelope, m.data);
  if (!e) return std::nullopt;
  return lark::email::transport_error_text(*e);
}

std::uint16_t closed_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error(std::string("no free port on 127.0.0.1: ") + std::strerror(errno));
  close(fd);  // nothing listens there now
  return ntohs(a.sin_port);
}

struct DeliverCase {
  const char* name;
  const char* port;
  Security security;
  const char* host;
};

void PrintTo(const DeliverCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.name)); }

class Delivers : public ::testing::TestWithParam<DeliverCase> {};

TEST_P(Delivers, TheMessageArrivesAfterLogin) {
  const auto& c = GetParam();
  const auto before = services().server->count();
  auto m = simple_message({"first@x.test", "second@x.test"});
  ASSERT_EQ(send(options(c.port, c.security, c.host), m), std::nullopt);
  auto got = services().server->messages();
  ASSERT_EQ(got.size(), before + 1);
  const auto& last = got.back();
  EXPECT_EQ(last["port"], c.port);
  EXPECT_EQ(last["login"], services().user);
  EXPECT_EQ(last["mail_from"], "crew@larkspan.test");
  EXPECT_EQ(last["rcpt_tos"], json({"first@x.test", "second@x.test"}));
  // Every test server here offers SIZE.
  EXPECT_EQ(last["mail_options"], json({"SIZE=" + std::to_string(m.data.size())}));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Delivers,
    ::testing::Values(DeliverCase{"starttls_plain_auth", "starttls", Security::StartTlsRequired, "localhost"},
                      DeliverCase{"starttls_by_address", "starttls", Security::StartTlsRequired, "127.0.0.1"},
                      DeliverCase{"implicit_tls", "implicit", Security::ImplicitTls, "localhost"},
                      DeliverCase{"implicit_by_address", "implicit", Security::ImplicitTls, "127.0.0.1"},
                      DeliverCase{"login_mechanism", "login_only", Security::StartTlsRequired, "localhost"}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailCase {
  const char* name;
  const char* port;  // nullptr: a closed port
  Security security;
  const char* host;
  const char* text;  // the whole text, or its start when `prefix`
  bool prefix;
  const char* contains;  // also contained, when given
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.name)); }

class Fails : public ::testing::TestWithParam<FailCase> {};

TEST_P(Fails, WithTheTransportText) {
  const auto& c = GetParam();
  TransportOptions o;
  o.host = c.host;
  o.port = c.port ? services().server->port(c.port) : closed_port();
  o.security = c.security;
  o.username = services().user;
  const auto before = services().server->count();
  auto text = send(o, simple_message());
  ASSERT_TRUE(text.has_value());
  if (c.prefix) {
    EXPECT_EQ(text->rfind(c.text, 0), 0u) << *text;
  } else {
    EXPECT_EQ(*text, c.text);
  }
  if (c.contains) {
    EXPECT_NE(text->find(c.contains), std::string::npos) << *text;
  }
  EXPECT_EQ(services().server->count(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Fails,
    ::testing::Values(FailCase{"no_starttls", "plain", Security::StartTlsRequired, "localhost",
                               "internal client error: STARTTLS is not supported on this server", false, nullptr},
                      FailCase{"untrusted_certificate", "untrusted", Security::ImplicitTls, "localhost",
                               "tls error: ", true, "certificate verify failed"},
                      FailCase{"wrong_host_name", "wrong_name", Security::ImplicitTls, "localhost", "tls error: ", true,
                               "hostname mismatch"},
                      FailCase{"wrong_address", "wrong_name", Security::ImplicitTls, "127.0.0.1", "tls error: ", true,
                               "IP address mismatch"},
                      FailCase{"closed_port", nullptr, Security::StartTlsRequired, "127.0.0.1",
                               "Connection error: Connection refused", false, nullptr},
                      FailCase{"unknown_host", nullptr, Security::StartTlsRequired, "no-such-host.invalid",
                               "Connection error: ", true, nullptr},
                      FailCase{"no_mechanism", "no_auth", Security::ImplicitTls, "localhost",
                               "internal client error: No compatible authentication mechanism was found", false,
                               nullptr},
                      FailCase{"line_too_long", "scripted_long_line", Security::StartTlsRequired, "127.0.0.1",
                               "response error: SMTP response line too long", false, nullptr},
                      FailCase{"reply_too_large", "scripted_huge_reply", Security::StartTlsRequired, "127.0.0.1",
                               "response error: SMTP response too large", false, nullptr},
                      FailCase{"malformed_reply", "scripted_garbage", Security::StartTlsRequired, "127.0.0.1",
                               "response error: incomplete response", false, nullptr},
                      FailCase{"closed_mid_reply", "scripted_closes", Security::StartTlsRequired, "127.0.0.1",
                               "response error: incomplete response", false, nullptr},
                      FailCase{"endless_challenges", "scripted_challenges", Security::ImplicitTls, "localhost",
                               "response error: Unexpected number of challenges", false, nullptr},
                      FailCase{"data_before_handshake", "scripted_starttls_inject", Security::StartTlsRequired,
                               "127.0.0.1", "tls error: the server sent data before the TLS handshake", false, nullptr},
                      FailCase{"greeting_refused", "scripted_greeting_554", Security::StartTlsRequired, "127.0.0.1",
                               "permanent error (554): 5.3.2 no service for you", false, nullptr},
                      FailCase{"recipient_deferred", "scripted_rcpt_451", Security::ImplicitTls, "localhost",
                               "transient error (451): 4.3.0 mailbox busy,4.3.0 try later", false, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SmtpClient, RefusedLoginIsPermanent535) {
  for (const char* port : {"starttls", "login_only"}) {
    auto text = send(options(port, Security::StartTlsRequired), simple_message(), std::string("not the password"));
    EXPECT_EQ(text, "permanent error (535): 5.7.8 Authentication credentials invalid") << port;
  }
}

TEST(SmtpClient, SilentServerTimesOut) {
  // The time-out is shortened here; the send itself uses 60 seconds.
  for (auto [port, security] :
       {std::pair{"scripted_silent", Security::StartTlsRequired}, std::pair{"implicit", Security::StartTlsRequired},
        std::pair{"scripted_silent", Security::ImplicitTls}}) {
    auto o = options(port, security, "127.0.0.1");
    o.timeout = std::chrono::milliseconds(300);
    auto text = send(o, simple_message());
    ASSERT_TRUE(text);
    const bool network = text->rfind("network error: ", 0) == 0 || text->rfind("tls error: ", 0) == 0;
    EXPECT_TRUE(network) << *text;
    EXPECT_NE(text->find("timed out"), std::string::npos) << *text;
  }
}

// A send run on its own thread, so that a send that never ends cannot hold the test up.
struct TimedSend {
  std::optional<std::string> text;
  std::chrono::steady_clock::duration elapsed{};
};

TimedSend send_within(const TransportOptions& o, const BuiltMessage& message, std::chrono::seconds limit,
                      const char* what) {
  auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
  auto pending = answer->get_future();
  const auto start = std::chrono::steady_clock::now();
  // Detached: if a time limit did not hold, the call would never end.
  std::thread([answer, o, message] { answer->set_value(send(o, message)); }).detach();
  if (pending.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << what << ": still sending after " << limit.count() << " s";
    return {std::string("<still sending>"), limit};
  }
  return {pending.get(), std::chrono::steady_clock::now() - start};
}

const std::string TIMED_OUT = "network error: " + std::string(std::strerror(ETIMEDOUT));

TEST(SmtpClient, TricklingGreetingIsCutOffAtTheReplysTimeout) {
  // Each byte of a greeting that never ends comes well inside the time-out; the reply as a whole
  // does not. The time-out is shortened here (60 s).
  for (auto [port, security] : {std::pair{"scripted_trickle", Security::StartTlsRequired},
                                std::pair{"scripted_trickle_tls", Security::ImplicitTls}}) {
    auto o = options(port, security);
    o.timeout = std::chrono::seconds(2);
    const auto sent = send_within(o, simple_message(), std::chrono::seconds(20), port);
    EXPECT_EQ(sent.text, TIMED_OUT) << port;
    // Not a read's time-out: the bytes kept coming until the reply's.
    EXPECT_GE(sent.elapsed, o.timeout) << port;
  }
}

// A message of `bytes` bytes, mostly an attachment.
BuiltMessage large_message(std::size_t bytes) {
  MessageSpec spec;
  spec.from = {"Crew", "crew@larkspan.test"};
  spec.to = {{"", "a@x.test"}};
  spec.subject = "Invoice";
  spec.text = "Attached.";
  std::string pdf(bytes * 3 / 4, '\0');
  for (std::size_t i = 0; i < pdf.size(); ++i) pdf[i] = static_cast<char>(i * 2654435761u >> 13);
  spec.attachments.push_back({"INV-0001.pdf", "application/pdf", std::move(pdf)});
  BuiltMessage built;
  EXPECT_FALSE(build_message(spec, built));
  return built;
}

struct PacedCase {
  const char* name;
  const char* port;
  std::size_t bytes;
  std::chrono::milliseconds timeout;
  std::chrono::milliseconds final_reply_timeout;
  const char* text;  // nullptr: the send succeeds and the server has the message whole
};

void PrintTo(const PacedCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.name)); }

class Paced : public ::testing::TestWithParam<PacedCase> {};

// Time limits shortened (60 s, 10 min) so that each case runs in seconds; the servers' pace is
// theirs (tests/email/smtp_server.py): slow_reader takes about 800 kB/s through a small window,
// late_reply answers 2 s after the message's end.
TEST_P(Paced, SlowButWorkingSendsSucceedAndStalledRepliesEnd) {
  const auto& c = GetParam();
  auto o = options(c.port, Security::ImplicitTls);
  o.timeout = c.timeout;
  o.final_reply_timeout = c.final_reply_timeout;
  const auto message = large_message(c.bytes);
  const auto before = services().server->count();
  const auto sent = send_within(o, message, std::chrono::seconds(60), c.name);
  // The server has the message whole in every case (it records it before its slow answer): the
  // data as sent, the message, its final line end and the dot line (no line starts with a dot).
  const auto got = services().server->messages();
  ASSERT_EQ(got.size(), before + 1);
  EXPECT_EQ(got.back()["data_bytes"], message.data.size() + 3);
  EXPECT_EQ(got.back()["mail"], "MAIL FROM:<crew@larkspan.test> SIZE=" + std::to_string(message.data.size()));
  if (!c.text) {
    EXPECT_EQ(sent.text, std::nullopt);
  } else {
    EXPECT_EQ(sent.text, c.text);
    EXPECT_GE(sent.elapsed, c.final_reply_timeout);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Paced,
    ::testing::Values(
        // The upload lasts many times every time limit: no cap on a send that keeps progressing,
        // and the wait for the last reply is the upload itself while the socket still holds most of it.
        PacedCase{"slow_upload", "paced_slow_reader", 4'000'000, std::chrono::seconds(1), std::chrono::seconds(1),
                  nullptr},
        // The last reply comes long after the message has left: within the final reply's limit.
        PacedCase{"late_last_reply", "paced_late_reply", 20'000, std::chrono::seconds(1), std::chrono::seconds(10),
                  nullptr},
        // The same reply past that limit.
        PacedCase{"last_reply_too_late", "paced_late_reply", 20'000, std::chrono::seconds(10),
                  std::chrono::milliseconds(500), TIMED_OUT.c_str()},
        // A reply trickled after the message's end must still come whole within the limit.
        PacedCase{"trickled_last_reply", "paced_final_trickle", 20'000, std::chrono::seconds(10),
                  std::chrono::seconds(1), TIMED_OUT.c_str()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SmtpClient, UnansweredQuitAfterAcceptanceIsSuccessWithinSeconds) {
  // The program's own time limits: QUIT gets a few seconds, not the 60 of a reply.
  auto o = options("paced_quit_silent", Security::ImplicitTls);
  const auto before = services().server->count();
  const auto sent = send_within(o, simple_message(), std::chrono::seconds(90), "quit_silent");
  EXPECT_EQ(sent.text, std::nullopt);
  EXPECT_EQ(services().server->count(), before + 1);
  EXPECT_LT(sent.elapsed, TransportOptions{}.timeout);
}

TEST(SmtpClient, SizeIsDeclaredSoATooLargeMessageIsRefusedBeforeTheUpload) {
  const auto small = simple_message();
  ASSERT_EQ(send(options("small_size", Security::StartTlsRequired), small), std::nullopt);
  EXPECT_EQ(services().server->messages().back()["mail_options"], json({"SIZE=" + std::to_string(small.data.size())}));
  // Refused at MAIL FROM ("message size exceeds fixed maximum"), not after the data ("Too much mail data").
  const auto before = services().server->count();
  EXPECT_EQ(send(options("small_size", Security::StartTlsRequired), large_message(30000)),
            "permanent error (552): Error: message size exceeds fixed maximum message size");
  EXPECT_EQ(services().server->count(), before);
}

TEST(SmtpClient, NonAsciiEnvelopeNeedsSmtpUtf8) {
  auto m = simple_message({"jos\xc3\xa9@x.test"});
  EXPECT_EQ(send(options("implicit", Security::ImplicitTls), m),
            "internal client error: Envelope contains non-ascii chars but server does not support SMTPUTF8");
  ASSERT_EQ(send(options("starttls", Security::StartTlsRequired), m), std::nullopt);
  const auto last = services().server->messages().back();
  EXPECT_EQ(last["rcpt_tos"], json({"jos\xc3\xa9@x.test"}));
  EXPECT_NE(last["mail_options"].dump().find("SMTPUTF8"), std::string::npos);
}

struct BodyCase {
  const char* name;
  std::string text;
  const char* encoding;
};

void PrintTo(const BodyCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.name)); }

class Bodies : public ::testing::TestWithParam<BodyCase> {};

std::string crlf_to_lf(std::string s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    out += s[i];
  }
  return out;
}

TEST_P(Bodies, ArriveIntactInTheChosenEncoding) {
  const auto& c = GetParam();
  ASSERT_EQ(send(options("starttls", Security::StartTlsRequired), simple_message({"a@x.test"}, c.text)), std::nullopt);
  const auto last = services().server->messages().back();
  ASSERT_EQ(last["parts"].size(), 1u);
  const auto& part = last["parts"][0];
  EXPECT_EQ(part["content_type"], "text/plain");
  EXPECT_EQ(part["charset"], "utf-8");
  EXPECT_EQ(part["transfer_encoding"], c.encoding);
  std::string decoded;
  ASSERT_FALSE(base64_decode(part["payload_b64"].get<std::string>(), decoded));
  // Every line end goes as CRLF; the part reads back as the text with its line ends unified.
  std::string expected = c.text;
  for (std::size_t p; (p = expected.find("\r\n")) != std::string::npos;) expected.replace(p, 2, "\n");
  for (auto& ch : expected)
    if (ch == '\r') ch = '\n';
  EXPECT_EQ(crlf_to_lf(decoded), expected);
  EXPECT_TRUE(last["defects"].empty()) << last["defects"].dump();
}

INSTANTIATE_TEST_SUITE_P(
    Table, Bodies,
    ::testing::Values(
        BodyCase{"short_ascii", "Hi Sam,\nthanks for the show.\n", "7bit"},
        BodyCase{"dot_lines", ".\n..leading dots\n.\r\nend", "7bit"},
        BodyCase{"mixed_line_ends", "one\r\ntwo\rthree\nfour", "7bit"},
        BodyCase{"long_line", std::string(300, 'w') + " and more", "quoted-printable"},
        BodyCase{"accents", "Caf\xc3\xa9 cr\xc3\xa8me = 5 \xe2\x82\xac  \nnext line \t", "quoted-printable"},
        BodyCase{"mostly_non_latin",
                 "\xe8\xab\x8b\xe6\xb1\x82\xe6\x9b\xb8\xe3\x82\x92\xe9\x80\x81\xe3\x82\x8a\xe3\x81\xbe\xe3\x81\x99",
                 "base64"},
        BodyCase{"empty", "", "7bit"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
