/*
 * Turns call text into Request values and turns results back into answer text. read_json drives
 * nlohmann's SAX parser with Reader, which builds values on a stack of open containers, caps
 * nesting at MAX_CALL_DEPTH and indexes the keys of large objects. parse_call takes the command,
 * the arguments and the string headers from a parsed call. answer_json and answer_value handle
 * both kinds of result: those that carry a value and those that carry an answer already written as
 * text.
 */
#include "larkspan/shell/wire.hpp"

#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lark::shell {

namespace {

// Builds the value from the parser's events. nlohmann's own builder inserts each key of an
// insertion-ordered object with a linear search, so an object of n keys costs n² steps; here
// each object keeps an index of its keys while it is read. A key read twice keeps its first
// place and its last value, as the ordered type does.
class Reader {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  // Each scalar event wraps its value and passes it to put. Returning false from any event stops
  // the parse.
  bool null() { return put(json(nullptr)); }
  bool boolean(bool v) { return put(json(v)); }
  bool number_integer(number_integer_t v) { return put(json(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(json(v)); }
  bool number_float(number_float_t v, const string_t&) { return put(json(v)); }
  bool string(string_t& v) { return put(json(std::move(v))); }
  bool binary(binary_t& v) { return put(json::binary(std::move(v))); }

  // The size hints are ignored. open refuses past the depth limit, which stops the parse with that
  // message.
  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) { return open(json::array()); }
  // The key waits on the open object until its value arrives in put.
  bool key(string_t& k) {
    open_.back().key = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  // The parser's message is kept so that take can throw it.
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& e) {
    error_ = e.what();
    return false;
  }

  json take(bool parsed) {
    // On failure, the stored message is thrown: the depth message or the parser's. A generic text
    // is used when neither was set.
    if (!parsed) throw std::runtime_error(error_.empty() ? "the text is not JSON" : error_);
    return std::move(root_);
  }

 private:
  using Members = json::object_t::Container;

  struct Open {
    json value;
    std::string key;                                  // the key whose value comes next (objects)
    std::unordered_map<std::string, std::size_t> at;  // key → its place, once the object is large
  };

  // open_.size() counts the levels already open, so up to MAX_CALL_DEPTH containers nest and the
  // next open fails.
  bool open(json container) {
    if (open_.size() >= MAX_CALL_DEPTH) {
      error_ = "nested deeper than " + std::to_string(MAX_CALL_DEPTH) + " levels";
      return false;
    }
    open_.push_back(Open{std::move(container), {}, {}});
    return true;
  }

  bool close() {
    // A finished container goes into its parent like any other value, or becomes the root.
    json done = std::move(open_.back().value);
    open_.pop_back();
    return put(std::move(done));
  }

  bool put(json v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return true;
    }
    Open& top = open_.back();
    if (top.value.is_array()) {
      top.value.get_ref<json::array_t&>().push_back(std::move(v));
      return true;
    }
    // Members is the ordered object's vector of pairs. Reaching it directly lets a new key be
    // appended with no search.
    auto& members = static_cast<Members&>(top.value.get_ref<json::object_t&>());
    if (json* same = find(top, members)) {
      *same = std::move(v);
      return true;
    }
    // Once the index exists, each new key is recorded with its place before it is appended; for
    // example, the 33rd key gets place 32.
    if (!top.at.empty()) top.at.emplace(top.key, members.size());
    members.emplace_back(std::move(top.key), std::move(v));
    // When the 32nd member arrives, the index is built from all existing keys. After that, every
    // new key is added to it, so find can rely on it.
    if (members.size() == INDEXED_FROM) {
      for (std::size_t i = 0; i < members.size(); ++i) top.at.emplace(members[i].first, i);
    }
    return true;
  }

  // Small objects (nearly all) are searched in place; larger ones through their index.
  static json* find(Open& top, Members& members) {
    // The switch point here is the same INDEXED_FROM that put uses, so the index is complete
    // whenever it is consulted.
    if (members.size() < INDEXED_FROM) {
      for (auto& m : members) {
        if (m.first == top.key) return &m.second;
      }
      return nullptr;
    }
    auto it = top.at.find(top.key);
    return it == top.at.end() ? nullptr : &members[it->second].second;
  }

  static constexpr std::size_t INDEXED_FROM = 32;

  std::vector<Open> open_;
  json root_;
  std::string error_;
};

}  // namespace

std::string lower_ascii(std::string text) {
  for (auto& c : text) {
    // Only A–Z change; other bytes, including the parts of UTF-8 characters, pass through
    // unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

json read_json(std::string_view text) {
  Reader reader;
  // sax_parse returns false when the parser or any handler event fails; take then throws.
  const bool parsed = json::sax_parse(text.begin(), text.end(), &reader);
  return reader.take(parsed);
}

Request parse_call(std::string_view text) {
  json message = read_json(text);
  if (!message.is_object()) throw std::runtime_error("a call is a JSON object");
  Request request;
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) throw std::runtime_error("a call names its command in \"cmd\"");
  // The command string is moved out of the parsed message, which is discarded afterwards.
  request.command = std::move(cmd->get_ref<std::string&>());
  // args keeps whatever JSON type was sent. When it is absent, the Request's default value stays.
  if (auto args = message.find("args"); args != message.end()) request.args = std::move(*args);
  if (auto h = message.find("headers"); h != message.end() && h->is_object()) {
    for (auto it = h->begin(); it != h->end(); ++it) {
      // Headers with non-string values are dropped. Lower-casing can map two names to one, and the
      // one read later wins.
      if (it->is_string()) request.headers[lower_ascii(it.key())] = std::move(it->get_ref<std::string&>());
    }
  }
  return request;
}

std::string answer_json(const Result& r) {
  // A result that already has answer text is returned as it is, and that text is taken to be the
  // whole answer.
  if (r.ok && !r.text.empty()) return r.text;
  const json answer = r.ok ? json{{"ok", true}, {"value", r.value}} : json{{"ok", false}, {"error", r.error}};
  // error_handler_t::replace puts U+FFFD in place of invalid UTF-8 in strings instead of throwing.
  return answer.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string answer_json(Result&& r) {
  if (r.ok && !r.text.empty()) return std::move(r.text);
  return answer_json(static_cast<const Result&>(r));
}

json answer_value(const Result& r) {
  // A written answer is parsed back to get its "value". If that key is missing, operator[] on the
  // non-const object gives null.
  if (!r.ok || r.text.empty()) return r.value;
  json answer = read_json(r.text);
  return std::move(answer["value"]);
}

}  // namespace lark::shell
