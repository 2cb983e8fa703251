// Placeholder until the e-mail commands land: declines every name.
#include "dispatch.hpp"

namespace lark::email {

bool dispatch_command(shell::Request&, shell::Respond&) { return false; }

}  // namespace lark::email
