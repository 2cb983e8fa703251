#pragma once
// Mailboxes (RFC 5322) and the MIME message builder: a multipart/mixed message with one
// plain-text part and optional file attachments, formatted in memory.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lark::smtp {

struct Mailbox {
  std::string name;     // display name, may be empty
  std::string address;  // local-part@domain
};

// Parses a display name followed by an address in angle brackets, or a bare address.
// White space around the text is ignored. Gives nothing when the text is not a mailbox.
std::optional<Mailbox> parse_mailbox(std::string_view text);

// The mailbox as a header field value (the name quoted or encoded as needed).
std::string format_mailbox(const Mailbox& mailbox);

// An RFC 2047 encoded-word header value (UTF-8, base64), folded between words.
std::string encode_header_words(std::string_view text);

// The Content-Disposition value of an attachment, with the file name quoted, or in the
// RFC 2231 form when it is not plain ASCII.
std::string attachment_disposition(std::string_view filename);

// Picks the text part's transfer encoding: "7bit", "quoted-printable" or "base64".
std::string choose_text_encoding(std::string_view crlf_text);

// Line ends of any kind (CRLF, LF, CR) as CRLF.
std::string to_crlf(std::string_view text);

std::string quoted_printable_encode(std::string_view crlf_text);

struct Attachment {
  std::string filename;
  std::string content_type;
  std::string bytes;
};

struct MessageSpec {
  Mailbox from;
  std::vector<Mailbox> to;
  std::vector<Mailbox> cc;
  std::string subject;
  std::string text;
  std::vector<Attachment> attachments;
  std::time_t date = 0;  // 0: now
};

struct Envelope {
  std::string from;
  std::vector<std::string> to;
};

struct BuiltMessage {
  Envelope envelope;
  std::string data;  // the formatted message, CRLF line ends
};

// Formats the message. Gives the builder's error text on failure.
std::optional<std::string> build_message(const MessageSpec& spec, BuiltMessage& out);

}  // namespace lark::smtp
