/*
 * Turns a send_invoice_email call into one SMTP send. send_invoice_email_task reads the arguments,
 * then runs a job on the blocking pool that calls send_email and answers through an answer_once
 * responder. send_email reads the password, builds the whole message in memory and only then
 * contacts the server. It returns nothing on success, or the display text of the first failure.
 */
#include "send.hpp"

#include <memory>

#include "args.hpp"
#include "larkspan/credentials/credentials.hpp"
#include "larkspan/runtime/runtime.hpp"
#include "larkspan/smtp/base64.hpp"
#include "larkspan/smtp/message.hpp"

namespace lark::email {
namespace {

// For "  ab \n", b is 2 and e is 3, so substr(2, 2) gives "ab"; an all-blank text gives an empty
// view.
std::string_view trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// Splits at every comma, trims each piece and skips empty ones.
std::optional<std::string> parse_list(std::string_view text, const char* error_prefix,
                                      std::vector<smtp::Mailbox>& out) {
  std::size_t start = 0;
  while (start <= text.size()) {
    auto comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const auto piece = trim(text.substr(start, comma - start));
    if (!piece.empty()) {
      auto mailbox = smtp::parse_mailbox(piece);
      // The first piece that does not parse ends the call with the prefix plus that trimmed piece;
      // mailboxes pushed before it stay in out.
      if (!mailbox) return error_prefix + std::string(piece);
      out.push_back(std::move(*mailbox));
    }
    start = comma + 1;
  }
  return std::nullopt;
}

// Answers a call exactly once. If the task holding it is dropped without answering (the
// runtime shut down before it ran), the call is answered with that.
class OnceResponder {
 public:
  explicit OnceResponder(shell::Respond respond) : respond_(std::move(respond)) {}
  OnceResponder(const OnceResponder&) = delete;
  OnceResponder& operator=(const OnceResponder&) = delete;
  ~OnceResponder() {
    if (respond_) respond_(shell::Result::failure("The e-mail send task was cancelled before it finished"));
  }
  void operator()(shell::Result result) {
    // Taking the function out and clearing the member before calling means a second call, or the
    // destructor, finds nothing to call. The explicit nullptr matters because a moved-from
    // std::function is not guaranteed to be empty.
    auto respond = std::move(respond_);
    respond_ = nullptr;
    if (respond) respond(std::move(result));
  }

 private:
  shell::Respond respond_;
};

}  // namespace

shell::Respond answer_once(shell::Respond respond) {
  // The shared_ptr makes every copy of the returned function share one responder, so the
  // cancellation answer comes only when the last copy is dropped.
  auto once = std::make_shared<OnceResponder>(std::move(respond));
  return [once](shell::Result result) { (*once)(std::move(result)); };
}

std::string transport_error_text(const smtp::TransportError& error) {
  using Kind = smtp::TransportError::Kind;
  std::string kind;
  switch (error.kind) {
    case Kind::Transient: kind = "transient error (" + std::to_string(error.code) + ")"; break;
    case Kind::Permanent: kind = "permanent error (" + std::to_string(error.code) + ")"; break;
    case Kind::Response: kind = "response error"; break;
    case Kind::Client: kind = "internal client error"; break;
    case Kind::Connection: kind = "Connection error"; break;
    case Kind::Network: kind = "network error"; break;
    case Kind::Tls: kind = "tls error"; break;
  }
  // A Transient error with code 450 and cause "busy" gives "transient error (450): busy".
  if (error.cause.empty()) return kind;
  return kind + ": " + error.cause;
}

std::optional<std::string> send_email(const SmtpConfig& config, EmailMessage message) {
  return send_email(config, std::move(message), smtp::TransportOptions{});
}

std::optional<std::string> send_email(const SmtpConfig& config, EmailMessage message,
                                      const smtp::TransportOptions& overrides) {
  // 1. The password, read afresh for every send. Only a password that is not there is "not
  // saved": a keyring that is locked, not running or not answering says so, since saving the
  // password again would not help.
  credentials::Secret password;
  {
    std::optional<credentials::Entry> entry;
    // A failure to open the entry also gives the not-saved text; of get_password's errors, only
    // NoEntry does.
    if (credentials::Entry::open(CREDENTIAL_SERVICE, config.username, entry)) return std::string(NO_PASSWORD_TEXT);
    if (auto e = entry->get_password(password)) {
      if (e->kind == credentials::ErrorKind::NoEntry) return std::string(NO_PASSWORD_TEXT);
      return e->text();
    }
  }

  // 2-8. The whole message, in memory, before any connection.
  smtp::MessageSpec spec;
  auto from = smtp::parse_mailbox(config.from_name + " <" + config.from_email + ">");
  if (!from) return std::string("Invalid from address");
  spec.from = std::move(*from);
  spec.subject = std::move(message.subject);
  if (auto e = parse_list(message.to, "Invalid recipient address: ", spec.to)) return e;
  if (message.cc) {
    if (auto e = parse_list(*message.cc, "Invalid cc address: ", spec.cc)) return e;
  }
  spec.text = std::move(message.body);
  // Both name and data are needed, or no attachment is added and no error is given. The encoded
  // text is freed as soon as it is decoded.
  if (message.attachment_name && message.attachment_b64) {
    smtp::Attachment attachment;
    if (auto e = smtp::base64_decode(*message.attachment_b64, attachment.bytes)) return "Bad attachment data: " + *e;
    message.attachment_b64.reset();
    attachment.filename = std::move(*message.attachment_name);
    attachment.content_type = "application/pdf";
    spec.attachments.push_back(std::move(attachment));
  }
  smtp::BuiltMessage built;
  if (auto e = smtp::build_message(spec, built)) return e;

  // 9-10. The transport for this one send.
  smtp::TransportOptions options = overrides;
  options.host = config.host;
  options.port = config.port;
  options.security = config.port == 465 ? smtp::Security::ImplicitTls : smtp::Security::StartTlsRequired;
  options.username = config.username;
  if (auto e = smtp::tls_ready()) return transport_error_text(*e);
  if (auto e = smtp::send_message(options, password.view(), built.envelope, built.data))
    return transport_error_text(*e);
  return std::nullopt;
}

void send_invoice_email_task(shell::Request request, shell::Respond respond) {
  auto responder = answer_once(std::move(respond));
  SmtpConfig config;
  EmailMessage message;
  if (auto e = read_config_arg(request, config)) return responder(shell::Result::failure(*e));
  if (auto e = read_message_arg(request, message)) return responder(shell::Result::failure(*e));
  request.args = nullptr;  // the attachment's text is not needed twice
  // The job holds a copy of the responder; catching here answers a throw from send_email with its
  // own text instead of the cancellation text.
  auto job = [responder, config = std::move(config), message = std::move(message)]() mutable {
    try {
      auto error = send_email(config, std::move(message));
      responder(error ? shell::Result::failure(*error) : shell::Result::success(nullptr));
    } catch (const std::exception& e) {
      responder(shell::Result::failure(std::string("The e-mail send task failed: ") + e.what()));
    } catch (...) {
      responder(shell::Result::failure("The e-mail send task failed"));
    }
  };
  runtime::spawn_blocking(std::move(job));
}

}  // namespace lark::email
