// The floor of the page round-trip benchmark (bench/page/roundtrip.mjs): WebKit's own message
// channel with nothing of the app's behind it. A bare window with the app's engine set-up loads a
// page that sends a message of the size of a one-row select, awaits the host's answer (the text
// sent back at once, made in the message's own script context as the app makes its answers) and
// sends the next, timing batches the way the app's page is timed. Prints one JSON line and exits.
//   bench_channel_floor [calls]     (default 2000; needs a display)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "web_engine.hpp"

namespace {

const char* PAGE = R"HTML(<!doctype html><html><body><script>
(async () => {
  const calls = Number(location.hash.slice(1)), batch = 100;
  const channel = window.webkit.messageHandlers.echo;
  const message = JSON.stringify({ cmd: 'plugin:sql|select', args: { db: 'sqlite:larkspan.db',
    query: 'SELECT id, company, email, city, archived, created_at FROM clients WHERE id = $1', values: [1] }, headers: {} });
  const once = () => channel.postMessage(message).then((text) => JSON.parse(text));
  for (let i = 0; i < batch; i++) await once();
  const perCall = [];
  for (let b = 0; b < Math.ceil(calls / batch); b++) {
    const t0 = performance.now();
    for (let i = 0; i < batch; i++) await once();
    perCall.push((performance.now() - t0) / batch);
  }
  window.webkit.messageHandlers.done.postMessage(JSON.stringify({ perCall }));
})().catch((e) => window.webkit.messageHandlers.done.postMessage(JSON.stringify({ error: String(e) })));
</script></body></html>)HTML";

// The answer a one-row select gets, so both sides carry the same bytes.
const char* ANSWER =
    R"({"ok":true,"value":[{"id":1,"company":"Acme Live Productions","email":"ap@acme.test","city":"Nashville","archived":0,"created_at":"2026-01-01 00:00:00"}]})";

gboolean on_echo(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  gchar* text = jsc_value_to_string(value);  // read, as the app reads every call
  g_free(text);
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), ANSWER);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

gboolean on_done(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  gchar* text = jsc_value_to_string(value);
  std::printf("%s\n", text);
  std::fflush(stdout);
  g_free(text);
  JSCValue* none = jsc_value_new_null(jsc_value_get_context(value));
  webkit_script_message_reply_return_value(reply, none);
  g_object_unref(none);
  gtk_main_quit();
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const int calls = argc > 1 ? std::max(100, std::atoi(argv[1])) : 2000;
  WebKitWebContext* context = lark::shell::gtk::new_web_context("com.larkspan.bench-channel");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::echo", G_CALLBACK(&on_echo), nullptr);
  g_signal_connect(content, "script-message-with-reply-received::done", G_CALLBACK(&on_done), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "echo", nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "done", nullptr);
  WebKitSettings* settings = lark::shell::gtk::new_web_settings();
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "settings", settings, nullptr));
  g_object_unref(settings);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 400);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  const std::string base = "https://localhost/#" + std::to_string(calls);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), PAGE, base.c_str());
  gtk_main();
  return 0;
}
