// Mailbox parsing (the sender and each recipient of an e-mail), and the message built from it
// with the same text as subject, body and attachment name.
// Checks: nothing crashes; a parsed mailbox formats without line breaks; the built message's
// header lines are all "Name: value" or folded continuations, so no text can add a header.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "larkspan/smtp/message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto mailbox = lark::smtp::parse_mailbox(text);
  if (!mailbox) return 0;
  // Folding ("\r\n ") is the only line break a formatted mailbox may hold.
  std::string formatted = lark::smtp::format_mailbox(*mailbox);
  for (std::size_t at; (at = formatted.find("\r\n ")) != std::string::npos;) formatted.erase(at, 2);
  if (formatted.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) std::abort();
  if (!lark::smtp::parse_mailbox(mailbox->address)) std::abort();

  lark::smtp::MessageSpec spec;
  spec.from = *mailbox;
  spec.to = {*mailbox};
  spec.cc = {*mailbox};
  spec.subject = text;
  spec.text = text;
  spec.attachments.push_back({text, "application/pdf", text});
  spec.date = 1;
  lark::smtp::BuiltMessage built;
  if (lark::smtp::build_message(spec, built)) std::abort();
  const auto end = built.data.find("\r\n\r\n");
  if (end == std::string::npos) std::abort();
  const std::string_view headers(built.data.data(), end + 2);  // each line with its CRLF
  for (std::size_t line = 0; line < headers.size();) {
    const auto next = headers.find("\r\n", line);
    const auto l = headers.substr(line, next - line);
    const bool header = !l.empty() && l.front() != ' ' && l.front() != '\t' && l.find(':') != std::string_view::npos;
    const bool folded = !l.empty() && (l.front() == ' ' || l.front() == '\t');
    if ((!header && !folded) || l.find_first_of("\r\n") != std::string_view::npos) std::abort();
    line = next + 2;
  }
  return 0;
}
