// The floor of the page round-trip benchmark (bench/page/roundtrip.mjs): WebKit's own message
// channel with nothing of the app's behind it. A bare window with the app's engine set-up loads a
// page that sends a message of the size of a one-row select, awaits the host's answer (the text
// sent back at once, made in the message's own script context as the app makes its answers) and
// sends the next, timing batches the way the app's page is timed. Prints one JSON line and exits.
//   bench_channel_floor [calls]     (default 2000; needs a display)
// With --answer FILE, the answer is the text of FILE (a large select's answer, as the app gave it)
// and each call is timed alone, through the message channel and through a URI-scheme handler
// serving the same bytes to fetch(); each answer is parsed as the app's page parses it.
//   bench_channel_floor --answer FILE [calls]     (default 20)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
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

// Large answers: each call timed alone, the message channel and the scheme in turn.
const char* LARGE_PAGE = R"HTML(<!doctype html><html><body><script>
(async () => {
  const calls = Number(location.hash.slice(1));
  const channel = window.webkit.messageHandlers.echo;
  const message = JSON.stringify({ cmd: 'plugin:sql|select', args: { db: 'sqlite:larkspan.db',
    query: 'SELECT * FROM expenses WHERE show_id=$1 ORDER BY expense_date, id', values: [1] }, headers: {} });
  const unwrap = (text) => { const a = JSON.parse(text); if (!a.ok) throw new Error(a.error); return a.value; };
  const viaMessage = () => channel.postMessage(message).then(unwrap);
  const viaScheme = () => fetch('/answer', { method: 'POST', body: message }).then((r) => r.text()).then(unwrap);
  const time = async (call) => { const t0 = performance.now(); await call(); return performance.now() - t0; };
  await viaMessage(); await viaScheme();
  const out = { message: [], scheme: [] };
  for (let i = 0; i < calls; i++) {
    out.message.push(await time(viaMessage));
    out.scheme.push(await time(viaScheme));
  }
  window.webkit.messageHandlers.done.postMessage(JSON.stringify(out));
})().catch((e) => window.webkit.messageHandlers.done.postMessage(JSON.stringify({ error: String(e) })));
</script></body></html>)HTML";

std::string large_answer;  // with --answer: the text every call is answered with

// The answer a one-row select gets, so both sides carry the same bytes.
const char* ANSWER =
    R"({"ok":true,"value":[{"id":1,"company":"Acme Live Productions","email":"ap@acme.test","city":"Nashville","archived":0,"created_at":"2026-01-01 00:00:00"}]})";

gboolean on_echo(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  gchar* text = jsc_value_to_string(value);  // read, as the app reads every call
  g_free(text);
  JSCValue* answer =
      jsc_value_new_string(jsc_value_get_context(value), large_answer.empty() ? ANSWER : large_answer.c_str());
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

// The page, and with --answer the same answer over the scheme (read from the request's body first,
// as the app reads a call sent this way).
void on_scheme(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  const bool answer = path && std::string(path) == "/answer";
  if (answer) {
    if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
      char buf[1 << 16];
      while (g_input_stream_read(body, buf, sizeof buf, nullptr, nullptr) > 0) {
      }
      g_object_unref(body);
    }
  }
  const std::string& text = answer ? large_answer
                                   : *static_cast<std::string*>(g_object_get_data(
                                         G_OBJECT(webkit_uri_scheme_request_get_web_view(request)), "page"));
  GInputStream* stream = g_memory_input_stream_new_from_data(text.data(), static_cast<gssize>(text.size()), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(text.size()));
  webkit_uri_scheme_response_set_content_type(response, answer ? "application/json" : "text/html");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  int first = 1;
  if (argc > 2 && std::string(argv[1]) == "--answer") {
    std::ifstream in(argv[2], std::ios::binary);
    large_answer.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (large_answer.empty()) {
      std::printf("{\"error\":\"no answer in %s\"}\n", argv[2]);
      return 1;
    }
    first = 3;
  }
  const bool large = !large_answer.empty();
  const int calls = argc > first ? std::max(large ? 1 : 100, std::atoi(argv[first])) : (large ? 20 : 2000);
  WebKitWebContext* context = lark::shell::gtk::new_web_context("com.larkspan.bench-channel");
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "floor");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "floor");
  webkit_web_context_register_uri_scheme(context, "floor", &on_scheme, nullptr, nullptr);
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
  std::string page = large ? LARGE_PAGE : PAGE;
  g_object_set_data(G_OBJECT(view), "page", &page);
  const std::string uri = "floor://localhost/#" + std::to_string(calls);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
  gtk_main();
  return 0;
}
