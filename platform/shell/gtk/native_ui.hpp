#pragma once
// Native dialogs and the URL launcher on GTK. Every method is called on the main thread.

#include <gtk/gtk.h>

#include "larkspan/shell/services.hpp"

namespace lark::shell::gtk {

class GtkNativeUi : public NativeUi {
 public:
  void set_parent(GtkWindow* parent) { parent_ = parent; }
  void message(const std::string& text, const std::optional<std::string>& title) override;
  void confirm(const std::string& text, const std::optional<std::string>& title,
               std::function<void(bool)> done) override;
  void save_file(const SaveDialogOptions& options,
                 std::function<void(std::optional<std::filesystem::path>)> done) override;
  std::string open_url(const std::string& url) override;

 private:
  GtkWindow* parent_ = nullptr;
};

}  // namespace lark::shell::gtk
