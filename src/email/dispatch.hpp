#pragma once
// The host's own commands: has_smtp_password, save_smtp_password, send_invoice_email.

#include <string_view>

#include "larkspan/shell/ipc.hpp"

namespace lark::email {

// The command that sends an invoice: the window holds open while one runs.
inline constexpr std::string_view SEND_INVOICE_EMAIL = "send_invoice_email";

// Answers or starts one of the three e-mail commands and returns true; returns false for any
// other name.
bool dispatch_command(shell::Request& request, shell::Respond& respond);

}  // namespace lark::email
