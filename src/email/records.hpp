#pragma once
// The records the page sends with `send_invoice_email`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lark::email {

// The name every SMTP password is stored under in the credential store.
inline constexpr std::string_view CREDENTIAL_SERVICE = "Larkspan SMTP";

struct SmtpConfig {
  std::string host;
  std::uint16_t port = 0;
  std::string username;
  std::string from_name;
  std::string from_email;
};

struct EmailMessage {
  std::string to;
  std::optional<std::string> cc;
  std::string subject;
  std::string body;
  std::optional<std::string> attachment_name;
  std::optional<std::string> attachment_b64;
};

}  // namespace lark::email
