/*
 * Shows GTK message, yes/no and save dialogs over the window given by set_parent, and opens URLs
 * with the desktop's default handler. No method blocks. Each one shows its dialog and returns, and
 * the answer arrives later through the "response" signal on the main loop. The caller's callback
 * is moved into a heap std::function that is passed as signal user data. The response handler runs
 * it once and then deletes it.
 */
#include "native_ui.hpp"

#include <memory>

namespace lark::shell::gtk {

namespace {

// The dialog is modal and is destroyed with its parent. The text goes through "%s", so a '%' in it
// is shown as written rather than read as a format directive.
GtkWidget* message_dialog(GtkWindow* parent, GtkMessageType type, GtkButtonsType buttons, const std::string& text,
                          const std::optional<std::string>& title) {
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             type, buttons, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title ? title->c_str() : "Larkspan");
  return dialog;
}

}  // namespace

void GtkNativeUi::message(const std::string& text, const std::optional<std::string>& title) {
  GtkWidget* dialog = message_dialog(parent_, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, text, title);
  // An information dialog returns no answer, so any response just destroys it.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

void GtkNativeUi::confirm(const std::string& text, const std::optional<std::string>& title,
                          std::function<void(bool)> done) {
  GtkWidget* dialog = message_dialog(parent_, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, text, title);
  auto* callback = new std::function<void(bool)>(std::move(done));
  // The dialog is destroyed before the callback runs. Any response other than GTK_RESPONSE_YES,
  // including closing the dialog, reports false.
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     auto* cb = static_cast<std::function<void(bool)>*>(data);
                     gtk_widget_destroy(GTK_WIDGET(d));
                     (*cb)(response == GTK_RESPONSE_YES);
                     delete cb;
                   }),
                   callback);
  gtk_widget_show(dialog);
}

void GtkNativeUi::save_file(const SaveDialogOptions& options,
                            std::function<void(std::optional<std::filesystem::path>)> done) {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      options.title ? options.title->c_str() : "Save File", parent_, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  // An absolute default path sets both the folder and the name: "/home/u/inv.pdf" opens in
  // "/home/u" with "inv.pdf" filled in. A relative one only suggests the name.
  if (options.default_path) {
    const std::filesystem::path p(*options.default_path);
    if (p.is_absolute()) {
      gtk_file_chooser_set_current_folder(fc, p.parent_path().c_str());
      gtk_file_chooser_set_current_name(fc, p.filename().c_str());
    } else {
      gtk_file_chooser_set_current_name(fc, options.default_path->c_str());
    }
  }
  for (const auto& f : options.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    // Each extension becomes a glob, so "pdf" adds "*.pdf".
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(fc, filter);
  }
  auto* callback = new std::function<void(std::optional<std::filesystem::path>)>(std::move(done));
  // The native chooser is not a widget, so the handler drops its reference after the callback. A
  // cancel, or an accept without a filename, reports nullopt.
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                     auto* cb = static_cast<std::function<void(std::optional<std::filesystem::path>)>*>(data);
                     std::optional<std::filesystem::path> chosen;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                         chosen = std::filesystem::path(name);
                         g_free(name);
                       }
                     }
                     (*cb)(chosen);
                     delete cb;
                     g_object_unref(d);
                   }),
                   callback);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

std::string GtkNativeUi::open_url(const std::string& url) {
  GError* error = nullptr;
  // Returns empty text on success. Otherwise it returns GLib's message, or a fallback naming the
  // URL, and frees the error once the text has been copied.
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
  std::string text = error ? error->message : "failed to open " + url;
  if (error) g_error_free(error);
  return text;
}

}  // namespace lark::shell::gtk
