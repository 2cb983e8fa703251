// Reading the e-mail commands' arguments from a call's JSON: the user name and password texts,
// and the `config` and `message` records in their object and array forms.
// Checks: nothing crashes; a failure is always the argument error form.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "email/args.hpp"
#include "larkspan/shell/wire.hpp"

namespace {

void expect_argument_error(const std::optional<std::string>& error) {
  if (error && error->rfind("invalid args `", 0) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the form of the call: JSON arguments, or raw bytes instead.
  const bool bytes = data[0] & 1;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  lark::shell::Request request;
  try {
    request.args = lark::shell::read_json(text);
  } catch (const std::exception&) {
    return 0;
  }
  if (bytes) request.body = "bytes";
  for (const char* command : {"has_smtp_password", "save_smtp_password", "send_invoice_email"}) {
    request.command = command;
    std::string out;
    expect_argument_error(lark::email::read_string_arg(request, "username", out));
    expect_argument_error(lark::email::read_string_arg(request, "password", out));
    lark::email::SmtpConfig config;
    expect_argument_error(lark::email::read_config_arg(request, config));
    lark::email::EmailMessage message;
    expect_argument_error(lark::email::read_message_arg(request, message));
  }
  if (request.args.is_object()) {
    for (const auto& [key, value] : request.args.items()) (void)lark::email::describe_value(value);
  }
  return 0;
}
