#pragma once
// Sending one e-mail through the user's SMTP server with the password from the credential store.

#include <optional>
#include <string>

#include "larkspan/shell/ipc.hpp"
#include "larkspan/smtp/client.hpp"
#include "records.hpp"

namespace lark::email {

inline constexpr std::string_view NO_PASSWORD_TEXT =
    "No email password saved. Enter it under My Company \xE2\x86\x92 Email sending.";

// Builds and sends the message; blocks until the send has ended. Gives nothing once the server
// has accepted the message, else the error text. No connection is opened before the password
// has been read and the whole message has been built.
std::optional<std::string> send_email(const SmtpConfig& config, EmailMessage message);

// Same, with the SMTP client's settings adjusted (tests shorten the time-out).
std::optional<std::string> send_email(const SmtpConfig& config, EmailMessage message,
                                      const smtp::TransportOptions& overrides);

// The display text of a transport failure: its kind, then ": " and the cause.
std::string transport_error_text(const smtp::TransportError& error);

// Wraps a responder so that it answers at most once, and answers with a cancellation text when
// every copy is dropped unanswered (a task the runtime discarded without running).
shell::Respond answer_once(shell::Respond respond);

// The body of send_invoice_email: reads the arguments, then runs the send on the blocking pool
// and answers the call from there.
void send_invoice_email_task(shell::Request request, shell::Respond respond);

}  // namespace lark::email
