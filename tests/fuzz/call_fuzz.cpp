// Reading a page call from its text, as the window and the test host do, and routing it.
// Checks: nothing crashes; whatever nlohmann's own reader accepts within the depth bound reads
// the same (repeated keys: first place, last value); refused depth is the only difference.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "larkspan/config/app_config.hpp"
#include "larkspan/shell/router.hpp"
#include "larkspan/shell/wire.hpp"

using lark::shell::json;

namespace {

// Answers every command it is asked about, so routing is exercised without side effects.
class Answering : public lark::shell::Plugin {
 public:
  explicit Answering(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  bool handle(std::string_view command, lark::shell::Request&, lark::shell::Respond& respond) override {
    if (command.empty()) return false;
    respond(lark::shell::Result::success(std::string(command)));
    return true;
  }

 private:
  std::string name_;
};

std::size_t depth(const json& v) {
  if (!v.is_structured() || v.empty()) return v.is_structured() ? 1 : 0;
  std::size_t deepest = 0;
  for (const auto& child : v) deepest = std::max(deepest, depth(child));
  return deepest + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto permissions = lark::config::permission_table();
  static std::vector<lark::shell::PluginPtr> plugins = [] {
    std::vector<lark::shell::PluginPtr> p;
    for (const char* name : {"opener", "sql", "dialog", "fs"}) p.push_back(std::make_unique<Answering>(name));
    return p;
  }();
  static lark::shell::Router router(permissions, plugins, [](lark::shell::Request& r, lark::shell::Respond& respond) {
    if (r.command != "has_smtp_password") return false;
    respond(lark::shell::Result::success(false));
    return true;
  });

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  json mine;
  bool read = true;
  try {
    mine = lark::shell::read_json(text);
  } catch (const std::exception&) {
    read = false;
  }
  const json theirs = json::parse(text, nullptr, false);
  if (read && mine != theirs) std::abort();
  if (!read && !theirs.is_discarded() && depth(theirs) <= lark::shell::MAX_CALL_DEPTH) std::abort();

  lark::shell::Request request;
  try {
    request = lark::shell::parse_call(text);
  } catch (const std::exception&) {
    return 0;
  }
  int answers = 0;
  std::string answer;
  router.dispatch(std::move(request), [&](const lark::shell::Result& r) {
    ++answers;
    answer = lark::shell::answer_json(r);
  });
  if (answers != 1) std::abort();
  return 0;
}
