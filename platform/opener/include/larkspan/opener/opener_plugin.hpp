#pragma once
// The URL opener: hands web, mail and telephone addresses to the desktop's default handler,
// and opens new-window links from the page that way.

#include "larkspan/shell/context.hpp"
#include "larkspan/shell/plugin.hpp"

namespace lark::opener {

class OpenerPlugin : public shell::Plugin {
 public:
  // `scope`: the addresses that may be opened (allow patterns, deny patterns).
  explicit OpenerPlugin(shell::UrlScope scope);

  std::string_view name() const override { return "opener"; }
  void setup(shell::Services& services) override { ui_ = services.ui; }
  std::string page_script() const override;
  bool handle(std::string_view command, shell::Request& request, shell::Respond& respond) override;

  bool admits(const std::string& url) const;

 private:
  shell::UrlScope scope_;
  shell::NativeUi* ui_ = nullptr;
};

}  // namespace lark::opener
