#pragma once
// File-system access for the page: writing a file's bytes to a path the user has just chosen
// in the save dialog. No other path is reachable.

#include "larkspan/shell/plugin.hpp"

namespace lark::fs {

class FsPlugin : public shell::Plugin {
 public:
  std::string_view name() const override { return "fs"; }
  void setup(shell::Services& services) override { scope_ = services.file_scope; }
  bool handle(std::string_view command, shell::Request& request, shell::Respond& respond) override;

 private:
  shell::FileScope* scope_ = nullptr;
};

}  // namespace lark::fs
