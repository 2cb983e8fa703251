#pragma once
// The host's own commands: has_smtp_password, save_smtp_password, send_invoice_email.

#include "larkspan/shell/ipc.hpp"

namespace lark::email {

// Answers or starts one of the three e-mail commands and returns true; returns false for any
// other name.
bool dispatch_command(shell::Request& request, shell::Respond& respond);

}  // namespace lark::email
