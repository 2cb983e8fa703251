// The floor of the start-up benchmark (bench/app.sh): a bare WebKitGTK window with the app's own
// engine set-up (same context, sandbox, cache model and view settings) and window size, showing a
// page of the app's background colour from a scheme of its own. Nothing else: no plugins, no
// page scripts, no call channel, no interface.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

#include "web_engine.hpp"

namespace {

const char PAGE[] =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\"><title>floor</title></head>"
    "<body style=\"margin:0;background:#0f1115\"></body></html>";

void serve(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(PAGE, static_cast<gssize>(std::strlen(PAGE)), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(std::strlen(PAGE)), "text/html");
  g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = lark::shell::gtk::new_web_context("com.larkspan.bench-floor");
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "floor");
  webkit_web_context_register_uri_scheme(context, "floor", &serve, nullptr, nullptr);
  WebKitSettings* settings = lark::shell::gtk::new_web_settings();
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
  g_object_unref(settings);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Larkspan floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "floor://localhost/index.html");
  gtk_main();
  return 0;
}
