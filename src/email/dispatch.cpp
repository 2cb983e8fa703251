#include "dispatch.hpp"

#include <memory>

#include "args.hpp"
#include "larkspan/credentials/credentials.hpp"
#include "larkspan/runtime/runtime.hpp"
#include "records.hpp"
#include "send.hpp"

namespace lark::email {
namespace {

// The keyring can block for long (an unlock prompt waits for the user; a service that does not
// answer holds each call for D-Bus's 25 s), so its calls run on the blocking pool, never on the
// thread that delivers the page's calls (the window's).
void has_smtp_password(shell::Request& request, shell::Respond& respond) {
  std::string username;
  if (auto e = read_string_arg(request, "username", username)) return respond(shell::Result::failure(*e));
  runtime::spawn_blocking([username = std::move(username), once = answer_once(std::move(respond))] {
    std::optional<credentials::Entry> entry;
    credentials::Secret password;  // read only to prove it can be read; wiped on return
    const bool found = !credentials::Entry::open(CREDENTIAL_SERVICE, username, entry) && !entry->get_password(password);
    once(shell::Result::success(found));
  });
}

void save_smtp_password(shell::Request& request, shell::Respond& respond) {
  std::string username;
  if (auto e = read_string_arg(request, "username", username)) return respond(shell::Result::failure(*e));
  std::string typed;
  if (auto e = read_string_arg(request, "password", typed)) return respond(shell::Result::failure(*e));
  credentials::Secret password(std::move(typed));
  credentials::wipe(typed);  // a moved-from short string keeps its bytes in its own buffer
  // The call's own copy of the password goes too.
  if (auto it = request.args.find("password"); it != request.args.end() && it->is_string()) {
    credentials::wipe(it->get_ref<std::string&>());
  }
  runtime::spawn_blocking([username = std::move(username),
                           password = std::make_shared<credentials::Secret>(std::move(password)),
                           once = answer_once(std::move(respond))] {
    std::optional<credentials::Entry> entry;
    std::optional<credentials::Error> error = credentials::Entry::open(CREDENTIAL_SERVICE, username, entry);
    if (!error) error = entry->set_password(password->view());
    once(error ? shell::Result::failure(error->text()) : shell::Result::success(nullptr));
  });
}

}  // namespace

bool dispatch_command(shell::Request& request, shell::Respond& respond) {
  const std::string& name = request.command;
  if (name.size() == 17 && name == "has_smtp_password") {
    has_smtp_password(request, respond);
    return true;
  }
  if (name.size() == 18) {
    if (name == "save_smtp_password") {
      save_smtp_password(request, respond);
      return true;
    }
    if (name == SEND_INVOICE_EMAIL) {
      // Nothing waits for the task: the call is answered from the pool when the send ends.
      runtime::spawn([request = std::move(request), once = answer_once(std::move(respond))]() mutable {
        send_invoice_email_task(std::move(request), std::move(once));
      });
      return true;
    }
  }
  return false;
}

}  // namespace lark::email
