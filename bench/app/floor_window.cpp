// The floors of the start-up benchmark (bench/app.sh): a bare WebKitGTK window with the app's own
// engine set-up (same context, sandbox, cache model and view settings) and window size, showing a
// page from a scheme of its own. Nothing else: no plugins, no page scripts, no call channel, no
// interface.
//   bench_floor_window              a page of the app's background colour
//   bench_floor_window PAGE_FILE    that page, plain markup without scripts (bench_app_marks saves
//                                   the app's first page so), with the font faces the app's window
//                                   gives the same style sheet
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>
#include <string>

#include "fonts.hpp"
#include "web_engine.hpp"

namespace {

std::string page =  // read from PAGE_FILE, when given, before the loop
    "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\"><title>floor</title></head>"
    "<body style=\"margin:0;background:#0f1115\"></body></html>";

void serve(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(page.data(), static_cast<gssize>(page.size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(page.size()), "text/html");
  g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::future<std::string> faces;
  if (argc > 1) {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "bench_floor_window: cannot read %s\n", argv[1]);
      return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    page = text.str();
    // As the app's window does for its style sheet (platform/shell/gtk/fonts.hpp), beside the
    // engine's set-up.
    faces = std::async(std::launch::async, [] { return lark::shell::gtk::font_alias_style_sheet_for(page); });
  }
  WebKitWebContext* context = lark::shell::gtk::new_web_context("com.larkspan.bench-floor");
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "floor");
  webkit_web_context_register_uri_scheme(context, "floor", &serve, nullptr, nullptr);
  if (faces.valid()) {
    const std::string sheet_text = faces.get();
    if (!sheet_text.empty()) {
      WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(
          sheet_text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
      webkit_user_content_manager_add_style_sheet(content, sheet);
      webkit_user_style_sheet_unref(sheet);
    }
  }
  WebKitSettings* settings = lark::shell::gtk::new_web_settings();
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "settings", settings, nullptr));
  g_object_unref(content);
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
