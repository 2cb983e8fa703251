// The strict base64 decoder, mailbox parsing and the pieces of the MIME builder.
#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <set>

#include "email/send.hpp"
#include "larkspan/smtp/base64.hpp"
#include "larkspan/smtp/message.hpp"

namespace {

using namespace lark::smtp;

// One decode case: an input, and either the bytes it should decode to or the exact error text.
struct DecodeCase {
  const char* input;
  const char* output;  // nullptr when decoding fails
  // The expected text when output is nullptr; it is not read otherwise.
  const char* error;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.input)); }

class Base64Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Base64Decode, GivesBytesOrTheExactText) {
  const auto& c = GetParam();
  // out starts non-empty. Success must then replace its contents, and failure must leave it empty
  // rather than keep the old text.
  std::string out = "stale";
  auto error = base64_decode(c.input, out);
  if (c.output) {
    EXPECT_FALSE(error) << *error;
    EXPECT_EQ(out, c.output);
  } else {
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, c.error);
    EXPECT_TRUE(out.empty());
  }
}

// Only the standard alphabet with full padding is accepted. Spaces, CR/LF, "-" and "_" are
// rejected, and so is a data: prefix, reported at the first bad byte by decimal code and index. A
// length of 4n+1 gives "Invalid input length", while 4n+2 or 4n+3 gives "Invalid padding".
// "Invalid last symbol" means leftover bits are not zero. In "QR==", R is 17, and its low four
// bits 0001 must be 0 when only one byte is encoded.
INSTANTIATE_TEST_SUITE_P(
    Table, Base64Decode,
    ::testing::Values(
        DecodeCase{"", "", nullptr}, DecodeCase{"QUJD", "ABC", nullptr}, DecodeCase{"QUI=", "AB", nullptr},
        DecodeCase{"QQ==", "A", nullptr}, DecodeCase{"+/+/", "\xfb\xff\xbf", nullptr},
        DecodeCase{"data:application/pdf;base64,JVBERi0=", nullptr, "Invalid symbol 58, offset 4."},
        DecodeCase{"QUJ D", nullptr, "Invalid symbol 32, offset 3."},
        DecodeCase{"QUJD\r\nQUJD", nullptr, "Invalid symbol 13, offset 4."},
        DecodeCase{"QUJD-_", nullptr, "Invalid symbol 45, offset 4."},
        DecodeCase{"=QUJ", nullptr, "Invalid symbol 61, offset 0."},
        DecodeCase{"Q===", nullptr, "Invalid symbol 61, offset 1."},
        DecodeCase{"QQ===", nullptr, "Invalid symbol 61, offset 4."},
        DecodeCase{"QQ==QQ==", nullptr, "Invalid symbol 81, offset 4."},
        DecodeCase{"QUJDR", nullptr, "Invalid input length: 5"}, DecodeCase{"Q", nullptr, "Invalid input length: 1"},
        DecodeCase{"QUI", nullptr, "Invalid padding"}, DecodeCase{"QQ", nullptr, "Invalid padding"},
        DecodeCase{"QQ=", nullptr, "Invalid padding"}, DecodeCase{"QR==", nullptr, "Invalid last symbol 82, offset 1."},
        DecodeCase{"QUJ=", nullptr, "Invalid last symbol 74, offset 2."}));

// A fixed seed makes the bytes the same on every run. Lengths 0 to 199 cover all three remainders
// modulo 3. Each length is tried unwrapped (0) and with 76-character MIME lines.
TEST(Base64, EncodeDecodeRoundTripsEveryLength) {
  std::mt19937 rng(7);
  for (std::size_t n = 0; n < 200; ++n) {
    std::string bytes(n, '\0');
    for (auto& b : bytes) b = static_cast<char>(rng());
    for (std::size_t line : {std::size_t{0}, std::size_t{76}}) {
      std::string encoded = base64_encode(bytes, line);
      if (line) {
        // MIME lines: split, check their length, and decode the joined text.
        std::string joined;
        std::size_t start = 0;
        // The <= bound also handles the last segment, which may be empty; after a segment that
        // ends at encoded.size(), start becomes size + 2 and the loop ends.
        while (start <= encoded.size()) {
          auto end = encoded.find("\r\n", start);
          if (end == std::string::npos) end = encoded.size();
          EXPECT_LE(end - start, 76u);
          joined += encoded.substr(start, end - start);
          start = end + 2;
        }
        encoded = joined;
      }
      std::string decoded;
      // The decoder rejects CR (see the table), so wrapped output is only decodable after its
      // lines are joined.
      ASSERT_FALSE(base64_decode(encoded, decoded)) << n;
      EXPECT_EQ(decoded, bytes);
    }
  }
}

// The name and address are checked only when valid is true.
struct MailboxCase {
  const char* text;
  bool valid;
  const char* name;
  const char* address;
};

void PrintTo(const MailboxCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.text)); }

class Mailboxes : public ::testing::TestWithParam<MailboxCase> {};

TEST_P(Mailboxes, Parse) {
  const auto& c = GetParam();
  auto m = parse_mailbox(c.text);
  ASSERT_EQ(m.has_value(), c.valid) << c.text;
  if (m) {
    EXPECT_EQ(m->name, c.name);
    EXPECT_EQ(m->address, c.address);
  }
}

// A bare address gives an empty name. Unquoted names may hold commas and periods. Quotes and
// backslash escapes are removed, and quoted words join the name with single spaces ("Sam The Man
// Crew"). Rejected: a second or missing "@", an empty local part or domain, ".." or a trailing
// dot, a label starting with "-", text after ">", and an empty input. Also rejected are invalid
// UTF-8 and any CR or LF, so no mailbox can start a new header line.
INSTANTIATE_TEST_SUITE_P(
    Table, Mailboxes,
    ::testing::Values(MailboxCase{"a@b.test", true, "", "a@b.test"},
                      MailboxCase{"Jane Doe <jane@x.test>", true, "Jane Doe", "jane@x.test"},
                      MailboxCase{" <jane@x.test>", true, "", "jane@x.test"},
                      MailboxCase{"\"Doe, Jane\" <j@x.test>", true, "Doe, Jane", "j@x.test"},
                      MailboxCase{"Acme, Inc. <billing@acme.test>", true, "Acme, Inc.", "billing@acme.test"},
                      MailboxCase{"first.last+tag@sub.example.test", true, "", "first.last+tag@sub.example.test"},
                      MailboxCase{"a@[127.0.0.1]", true, "", "a@[127.0.0.1]"},
                      MailboxCase{"Jos\xc3\xa9 <jos\xc3\xa9@ex\xc3\xa4mple.test>", true, "Jos\xc3\xa9",
                                  "jos\xc3\xa9@ex\xc3\xa4mple.test"},
                      MailboxCase{"\"odd\\\"name\" <o@x.test>", true, "odd\"name", "o@x.test"},
                      MailboxCase{"Sam \"The Man\" Crew <s@x.test>", true, "Sam The Man Crew", "s@x.test"},
                      MailboxCase{"jane", false, "", ""}, MailboxCase{"jane@", false, "", ""},
                      MailboxCase{"@x.test", false, "", ""}, MailboxCase{"a@@x.test", false, "", ""},
                      MailboxCase{"a b@x.test", false, "", ""}, MailboxCase{"<a@x.test", false, "", ""},
                      MailboxCase{"Jane <a@x.test> extra", false, "", ""}, MailboxCase{"a@x..test", false, "", ""},
                      MailboxCase{"a.@x.test", false, "", ""}, MailboxCase{"a@-x.test", false, "", ""},
                      MailboxCase{"Jane <>", false, "", ""}, MailboxCase{"\"Doe", false, "", ""},
                      MailboxCase{"Jane\" <j@x.test>", false, "", ""},
                      MailboxCase{"a@x.test\r\nBcc: evil@x.test", false, "", ""},
                      MailboxCase{"Evil\nBcc: e@x.test <a@x.test>", false, "", ""},
                      MailboxCase{"a@x\xff.test", false, "", ""}, MailboxCase{"", false, "", ""}));

// Plain names are left bare. A comma makes the name quoted, with quote and backslash escaped. A
// non-ASCII name becomes an RFC 2047 base64 encoded-word.
TEST(Mailboxes, FormatQuotesOrEncodesTheName) {
  EXPECT_EQ(format_mailbox({"", "a@x.test"}), "a@x.test");
  EXPECT_EQ(format_mailbox({"Jane Doe", "a@x.test"}), "Jane Doe <a@x.test>");
  EXPECT_EQ(format_mailbox({"Doe, Jane", "a@x.test"}), "\"Doe, Jane\" <a@x.test>");
  EXPECT_EQ(format_mailbox({"a\"b\\c", "a@x.test"}), "\"a\\\"b\\\\c\" <a@x.test>");
  EXPECT_EQ(format_mailbox({"Jos\xc3\xa9", "a@x.test"}), "=?utf-8?b?Sm9zw6k=?= <a@x.test>");
}

// Each long input must be folded or encoded: a 1500-character name, a 5000-character body line, a
// 300-character file name. No line may pass 998 characters, and every line must end in CRLF. A
// CRLF inside the subject must not produce a Bcc line.
TEST(Message, HeadersCannotBeInjectedAndLinesStayShort) {
  MessageSpec spec;
  spec.from = {std::string(1500, 'C'), "crew@x.test"};
  spec.to = {{"", "a@x.test"}};
  spec.subject = "Invoice\r\nBcc: evil@x.test";
  spec.text = std::string(5000, 'x') + "\nend";
  spec.attachments.push_back({std::string(300, 'n') + ".pdf", "application/pdf", std::string(10000, '\x01')});
  BuiltMessage built;
  ASSERT_FALSE(build_message(spec, built));
  EXPECT_EQ(built.data.find("\r\nBcc:"), std::string::npos);
  std::size_t start = 0;
  while (start < built.data.size()) {
    const auto end = built.data.find("\r\n", start);
    // find fails on a last line without CRLF, so this also requires the data to end in a line
    // break.
    ASSERT_NE(end, std::string::npos) << "the message ends with a line break";
    EXPECT_LE(end - start, 998u);
    EXPECT_EQ(built.data.substr(start, end - start).find('\n'), std::string::npos) << "no bare line feed";
    start = end + 2;
  }
}

// An empty to list is refused with this text, even though a sender is given.
TEST(Message, NoRecipientIsAnInvalidEnvelope) {
  MessageSpec spec;
  spec.from = {"", "crew@x.test"};
  BuiltMessage built;
  EXPECT_EQ(build_message(spec, built), "missing destination address, invalid envelope");
}

// The envelope holds addresses only, with no names. Recipients keep the given order (b before a),
// with to first and then cc.
TEST(Message, EnvelopeIsFromThenToThenCc) {
  MessageSpec spec;
  spec.from = {"Crew", "crew@x.test"};
  spec.to = {{"", "b@x.test"}, {"", "a@x.test"}};
  spec.cc = {{"", "c@x.test"}};
  BuiltMessage built;
  ASSERT_FALSE(build_message(spec, built));
  EXPECT_EQ(built.envelope.from, "crew@x.test");
  EXPECT_EQ(built.envelope.to, (std::vector<std::string>{"b@x.test", "a@x.test", "c@x.test"}));
}

// The header's value in a built message, or "" when it has none.
std::string header_value(const std::string& data, const std::string& name) {
  // The + 2 keeps the CRLF that ends the last header, so the find below still finds an end for it.
  // Searching for "\r\nName: " matches only at a line start, so a header on the very first line is
  // never found.
  const auto head = data.substr(0, data.find("\r\n\r\n") + 2);
  const auto at = head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  // Skips the leading "\r\n" (2), the name, and ": " (2).
  const auto start = at + name.size() + 4;
  return head.substr(start, head.find("\r\n", start) - start);
}

// The ID must be "<", 32 lowercase hex digits and "@" (34 characters in all), then the sender's
// domain as written, with case and brackets kept, then ">". Three builds for one sender must give
// three different IDs.
TEST(Message, CarriesAUniqueMessageIdInTheSendersDomain) {
  for (const auto& [from, domain] :
       {std::pair{"crew@x.test", "x.test"}, std::pair{"\"a b\"@Mail.Example.ORG", "Mail.Example.ORG"},
        std::pair{"crew@[192.0.2.7]", "[192.0.2.7]"}}) {
    std::set<std::string> seen;
    for (int i = 0; i < 3; ++i) {
      MessageSpec spec;
      spec.from = {"Crew", from};
      spec.to = {{"", "a@y.test"}};
      BuiltMessage built;
      ASSERT_FALSE(build_message(spec, built));
      const auto id = header_value(built.data, "Message-ID");
      EXPECT_TRUE(std::regex_match(id.substr(0, 34), std::regex("<[0-9a-f]{32}@"))) << from << ": " << id;
      EXPECT_EQ(id.substr(34), std::string(domain) + ">") << from;
      seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 3u) << from;
  }
}

// The expected form is the kind's word, then the code in parentheses for transient and permanent
// errors, then ": " and the cause. An empty cause leaves the colon out too ("tls error").
TEST(TransportErrorText, KindThenCause) {
  using K = TransportError::Kind;
  struct Case {
    TransportError error;
    const char* text;
  } cases[] = {
      {{K::Transient, 451, "4.3.0 busy,4.3.0 later"}, "transient error (451): 4.3.0 busy,4.3.0 later"},
      {{K::Permanent, 535, "5.7.8 Authentication credentials invalid"},
       "permanent error (535): 5.7.8 Authentication credentials invalid"},
      {{K::Response, 0, "incomplete response"}, "response error: incomplete response"},
      {{K::Client, 0, "STARTTLS is not supported on this server"},
       "internal client error: STARTTLS is not supported on this server"},
      {{K::Connection, 0, "Connection refused"}, "Connection error: Connection refused"},
      {{K::Network, 0, "Broken pipe"}, "network error: Broken pipe"},
      {{K::Tls, 0, "handshake failure"}, "tls error: handshake failure"},
      {{K::Tls, 0, ""}, "tls error"},
  };
  for (const auto& c : cases) EXPECT_EQ(lark::email::transport_error_text(c.error), c.text);
}

}  // namespace
