#pragma once
// Native dialogs: message boxes, yes/no confirmations and the save dialog. Its page script
// replaces the page's alert and confirm with the native boxes.

#include "larkspan/shell/plugin.hpp"

namespace lark::dialog {

class DialogPlugin : public shell::Plugin {
 public:
  std::string_view name() const override { return "dialog"; }
  void setup(shell::Services& services) override;
  std::string page_script() const override;
  bool handle(std::string_view command, shell::Request& request, shell::Respond& respond) override;

 private:
  shell::NativeUi* ui_ = nullptr;
  shell::FileScope* scope_ = nullptr;
};

}  // namespace lark::dialog
