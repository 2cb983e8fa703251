#include "larkspan/shell/wire.hpp"

namespace lark::shell {

std::string lower_ascii(std::string text) {
  for (auto& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

Request parse_call(std::string_view text) {
  const json message = json::parse(text);
  Request request;
  request.command = message.at("cmd").get<std::string>();
  request.args = message.value("args", json::object());
  if (auto h = message.find("headers"); h != message.end() && h->is_object()) {
    for (const auto& [k, v] : h->items()) {
      if (v.is_string()) request.headers[lower_ascii(k)] = v.get<std::string>();
    }
  }
  return request;
}

std::string answer_json(const Result& r) {
  const json answer = r.ok ? json{{"ok", true}, {"value", r.value}} : json{{"ok", false}, {"error", r.error}};
  return answer.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace lark::shell
