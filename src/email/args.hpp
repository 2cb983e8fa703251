#pragma once
// Reading the commands' named arguments from the call's JSON, with the error texts the page
// shows when a call is malformed.

#include <optional>
#include <string>
#include <string_view>

#include "larkspan/shell/ipc.hpp"
#include "records.hpp"

namespace lark::email {

using json = shell::json;

// "null", "boolean `true`", "integer `5`", "floating point `5.5`", "string \"x\"", "sequence", "map".
std::string describe_value(const json& value);

// Reads a text argument; gives the argument error text on failure.
std::optional<std::string> read_string_arg(const shell::Request& request, std::string_view key, std::string& out);

std::string smtp_config_expecting();
std::string email_message_expecting();

// Field position by exact name, or -1 for a key that is not a field.
int smtp_config_field_index(std::string_view key);
int email_message_field_index(std::string_view key);

// The record from an object or an array; each gives the reason text on failure.
std::optional<std::string> smtp_config_from_map(const json& object, SmtpConfig& out);
std::optional<std::string> email_message_from_map(const json& object, EmailMessage& out);
std::optional<std::string> smtp_config_from_value(const json& value, SmtpConfig& out);
std::optional<std::string> email_message_from_value(const json& value, EmailMessage& out);

// The `config` and `message` arguments of send_invoice_email; each gives the argument error text.
std::optional<std::string> read_config_arg(const shell::Request& request, SmtpConfig& out);
std::optional<std::string> read_message_arg(const shell::Request& request, EmailMessage& out);

}  // namespace lark::email
