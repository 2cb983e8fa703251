#pragma once
// How a call whose arguments do not fit its command is refused: one text form for every plugin
// and for the host's own commands.

#include <string>
#include <string_view>

namespace lark::shell {

// "invalid args `KEY` for command `COMMAND`: REASON".
inline std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return text;
}

// The refusal of a call that lacks KEY: "... : command COMMAND missing required key KEY".
inline std::string missing_key_text(std::string_view key, std::string_view command) {
  std::string reason = "command ";
  reason.append(command).append(" missing required key ").append(key);
  return invalid_args_text(key, command, reason);
}

}  // namespace lark::shell
