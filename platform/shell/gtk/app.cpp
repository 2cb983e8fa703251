#include "larkspan/shell/app.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fonts.hpp"
#include "larkspan/shell/assets.hpp"
#include "larkspan/shell/core.hpp"
#include "larkspan/shell/instance.hpp"
#include "larkspan/shell/ipc_script.hpp"
#include "larkspan/shell/wire.hpp"
#include "native_ui.hpp"
#include "web_engine.hpp"

namespace lark::shell {

namespace {

// Runs `fn` on the main loop; callable from any thread.
void on_main_loop(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool is_app_uri(const char* uri) {
  return uri && std::strncmp(uri, APP_ORIGIN, std::strlen(APP_ORIGIN)) == 0 &&
         (uri[std::strlen(APP_ORIGIN)] == '/' || uri[std::strlen(APP_ORIGIN)] == '\0');
}

// How long a second start waits for the running copy to listen and answer: that copy may have
// taken the folder an instant ago and still be starting its window.
constexpr std::chrono::milliseconds HANDOVER_WAIT{20'000};
// A connection that has not sent its request by then is dropped; at most this many wait at once.
constexpr guint HANDOVER_READ_MS = 2'000;
constexpr int MAX_HANDOVER_CONNECTIONS = 8;
// Once the calls that hold the window have ended, how long the page may take to say that it has
// recorded their outcome: a page that is gone or hung does not keep the window for ever.
constexpr guint PAGE_SETTLE_MS = 10'000;
// Asked of the page before the window closes (ui/shell/closing.ts): true to close, false to stay
// (an outcome the user has to read). A page without the function has nothing to finish.
constexpr const char* BEFORE_CLOSE_SCRIPT = "const settle = window.__LARKSPAN_BEFORE_CLOSE__;\n"
                                            "return typeof settle === 'function' ? await settle() : true;";
// The signals that end the app as closing its window does: logout (SIGTERM, then SIGHUP), Ctrl+C.
constexpr int CLOSE_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT};

class DesktopApp {
 public:
  DesktopApp(ApplicationContext context, std::vector<PluginPtr> plugins, CommandHandler handler,
             std::set<std::string> held_commands, bool automation, const std::filesystem::path& config_dir,
             const instance::PresentListener* listener, StartupObserver observer)
      : automation_(automation),
        listener_(listener),
        observer_(std::move(observer)),
        held_commands_(std::move(held_commands)) {
    core_ = std::make_unique<Core>(std::move(context), std::move(plugins), std::move(handler), &ui_, config_dir);
    if (listener_) handover_watch_ = g_unix_fd_add(listener_->fd(), G_IO_IN, &DesktopApp::on_handover, this);
  }

  ~DesktopApp() {
    for (const guint source : signal_sources_) g_source_remove(source);
    if (page_timer_) g_source_remove(page_timer_);
    if (handover_watch_) g_source_remove(handover_watch_);
    for (auto* c : handover_connections_) close_connection(c, false);
  }
  DesktopApp(const DesktopApp&) = delete;
  DesktopApp& operator=(const DesktopApp&) = delete;

  void run() {
    // Reading the system's fonts takes a while; it runs beside the plugins' set-up.
    font_faces_ = std::async(std::launch::async, [this] { return font_faces(); });
    core_->setup();
    web_context_ = create_web_context();
    const auto& windows = core_->context().windows;
    if (windows.empty()) throw RunError("the configuration has no window");
    if (!automation_) {
      for (const auto& w : windows) {
        if (w.create) open_window(w, false);
      }
    }
    for (const int sig : CLOSE_SIGNALS) signal_sources_.push_back(g_unix_signal_add(sig, &DesktopApp::on_signal, this));
    gtk_main();
    core_->exit();
  }

 private:
  WebKitWebContext* create_web_context() {
    WebKitWebContext* ctx = gtk::new_web_context(core_->context().identity.identifier);

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
    webkit_security_manager_register_uri_scheme_as_secure(security, APP_SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, APP_SCHEME);
    webkit_web_context_register_uri_scheme(ctx, APP_SCHEME, &DesktopApp::on_scheme_request, this, nullptr);

    if (automation_) {
      webkit_web_context_set_automation_allowed(ctx, TRUE);
      g_signal_connect(ctx, "automation-started", G_CALLBACK(&DesktopApp::on_automation_started), this);
    }
    return ctx;
  }

  // The font faces that make the style sheets' missing families resolve at once (fonts.hpp).
  std::string font_faces() const {
    std::string css;
    try {
      for (const auto& [key, bytes] : core_->context().assets.assets) {
        if (content_type_for(key) == "text/css") css += brotli_decompress(bytes);
      }
    } catch (const std::exception&) {
      return {};  // the asset answers its own error when the page asks for it
    }
    return gtk::font_alias_style_sheet_for(css);
  }

  GtkWidget* open_window(const WindowSettings& w, bool controlled) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    if (font_faces_.valid()) font_style_sheet_ = font_faces_.get();
    if (!font_style_sheet_.empty()) {
      WebKitUserStyleSheet* sheet =
          webkit_user_style_sheet_new(font_style_sheet_.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                      WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
      webkit_user_content_manager_add_style_sheet(content, sheet);
      webkit_user_style_sheet_unref(sheet);
    }
    const std::string scripts = core_->page_scripts(ipc_script());
    WebKitUserScript* script = webkit_user_script_new(scripts.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    g_signal_connect(content, "script-message-with-reply-received::larkspan", G_CALLBACK(&DesktopApp::on_message),
                     this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "larkspan", nullptr);

    WebKitSettings* settings = gtk::new_web_settings();

    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                              content, "settings", settings, "is-controlled-by-automation",
                                              controlled ? TRUE : FALSE, nullptr));
    g_object_set_data(G_OBJECT(content), "larkspan-view", view);
    g_object_unref(content);
    g_object_unref(settings);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&DesktopApp::on_decide_policy), this);
    g_signal_connect(view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                       return nullptr;  // no second windows; new-window links go to the opener
                     }),
                     nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* win = GTK_WINDOW(window);
    gtk_window_set_title(win, w.title.c_str());
    gtk_window_set_default_size(win, w.inner_size.width, w.inner_size.height);
    gtk_window_set_resizable(win, w.resizable ? TRUE : FALSE);
    gtk_window_set_decorated(win, w.decorations ? TRUE : FALSE);
    gtk_window_set_keep_above(win, w.always_on_top ? TRUE : FALSE);
    gtk_window_set_role(win, w.label.c_str());
    if (w.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
    GdkGeometry geometry{};
    int hints = 0;
    if (w.min_inner_size) {
      geometry.min_width = w.min_inner_size->width;
      geometry.min_height = w.min_inner_size->height;
      hints |= GDK_HINT_MIN_SIZE;
    }
    if (w.max_inner_size) {
      geometry.max_width = w.max_inner_size->width;
      geometry.max_height = w.max_inner_size->height;
      hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints) gtk_window_set_geometry_hints(win, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
    set_icon(win);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_object_set_data_full(G_OBJECT(view), "larkspan-window-label", g_strdup(w.label.c_str()), g_free);
    g_signal_connect(window, "destroy", G_CALLBACK(&DesktopApp::on_window_destroyed), this);
    g_signal_connect(window, "delete-event", G_CALLBACK(&DesktopApp::on_delete), this);
    // A web view that asks to close (WebDriver's close, window.close()) closes its window.
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView* v, gpointer) {
                       GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(v));
                       if (GTK_IS_WINDOW(top)) gtk_widget_destroy(top);
                     }),
                     nullptr);
    windows_.push_back(window);
    if (!parent_) {
      parent_ = win;
      ui_.set_parent(win);
    }
    if (w.maximized) gtk_window_maximize(win);
    gtk_widget_show_all(window);
    if (w.focus) gtk_window_present(win);
    if (observer_.step) {
      observer_.step("window shown");
      g_signal_connect(view, "load-changed", G_CALLBACK(&DesktopApp::on_load_changed), this);
    }
    if (!controlled) {
      const std::string uri = std::string(APP_ORIGIN) + "/" + w.page;
      webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
    }
    return view;
  }

  void set_icon(GtkWindow* win) {
    const Icon& icon = core_->context().default_icon;
    if (icon.width <= 0 || icon.rgba.size() != static_cast<size_t>(icon.width) * static_cast<size_t>(icon.height) * 4)
      return;
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
    g_bytes_unref(bytes);
    gtk_window_set_icon(win, pixbuf);
    g_object_unref(pixbuf);
  }

  static void on_window_destroyed(GtkWidget* window, gpointer self_ptr) {
    auto* self = static_cast<DesktopApp*>(self_ptr);
    if (self->parent_ == GTK_WINDOW(window)) self->parent_ = nullptr;
    std::erase(self->windows_, window);
    if (self->windows_.empty()) gtk_main_quit();
  }

  // ---- Closing: never while a held call (an e-mail send) runs or the page records its outcome ----

  // One held call under way; the window may close once every one has been dropped.
  struct Hold {
    explicit Hold(DesktopApp* a) : app(a) {}
    DesktopApp* app;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() {
      DesktopApp* a = app;
      on_main_loop([a] { a->held_call_ended(); });
    }
  };

  std::shared_ptr<Hold> hold_window() {
    ++held_calls_;
    return std::make_shared<Hold>(this);
  }

  void held_call_ended() {
    --held_calls_;
    close_when_done();
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self_ptr) {
    static_cast<DesktopApp*>(self_ptr)->request_close(false);
    return TRUE;  // the window goes once nothing holds it (close_when_done)
  }

  static gboolean on_signal(gpointer self_ptr) {
    static_cast<DesktopApp*>(self_ptr)->request_close(true);
    return G_SOURCE_CONTINUE;
  }

  // The window closes once the held calls have ended and the page has said it has recorded their
  // outcome. A signal closes it then whatever the page says; a close by the user leaves it open
  // when the page says the outcome must be read (a send that failed).
  void request_close(bool by_signal) {
    if (windows_.empty()) {
      gtk_main_quit();  // the automation build before its window
      return;
    }
    by_signal_ = by_signal_ || by_signal;
    if (closing_) return;
    closing_ = true;
    ++close_round_;
    page_settled_ = false;
    page_keeps_open_ = false;
    ask_page();
    close_when_done();
  }

  struct PageQuestion {
    DesktopApp* app;
    unsigned round;
  };

  void ask_page() {
    GtkWidget* child = parent_ ? gtk_bin_get_child(GTK_BIN(parent_)) : nullptr;
    if (!child || !WEBKIT_IS_WEB_VIEW(child)) {
      page_settled_ = true;
      return;
    }
    webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(child), BEFORE_CLOSE_SCRIPT, -1, nullptr, nullptr,
                                                   nullptr, nullptr, &DesktopApp::on_page_answer,
                                                   new PageQuestion{this, close_round_});
  }

  static void on_page_answer(GObject* view, GAsyncResult* result, gpointer p) {
    const std::unique_ptr<PageQuestion> question(static_cast<PageQuestion*>(p));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    // A page that cannot answer (gone, its script broken) has nothing left to record.
    const bool keep = value && jsc_value_is_boolean(value) && !jsc_value_to_boolean(value);
    if (value) g_object_unref(value);
    if (error) g_error_free(error);
    DesktopApp* self = question->app;
    if (!self->closing_ || question->round != self->close_round_) return;  // a close that has ended
    self->page_settled_ = true;
    self->page_keeps_open_ = keep;
    self->close_when_done();
  }

  void close_when_done() {
    if (!closing_) return;
    if (held_calls_ > 0) {
      stop_page_timer();  // the page's time counts from the end of the held calls
      return;
    }
    if (!page_settled_) {
      if (!page_timer_) page_timer_ = g_timeout_add(PAGE_SETTLE_MS, &DesktopApp::on_page_silent, this);
      return;
    }
    stop_page_timer();
    closing_ = false;
    ++close_round_;
    if (page_keeps_open_ && !by_signal_) {
      present_main_window();  // the outcome stays on screen for the user to read
      return;
    }
    for (GtkWidget* window : std::vector<GtkWidget*>(windows_)) gtk_widget_destroy(window);
  }

  static gboolean on_page_silent(gpointer self_ptr) {
    auto* self = static_cast<DesktopApp*>(self_ptr);
    self->page_timer_ = 0;
    self->page_settled_ = true;
    self->page_keeps_open_ = false;
    self->close_when_done();
    return G_SOURCE_REMOVE;
  }

  void stop_page_timer() {
    if (page_timer_) g_source_remove(page_timer_);
    page_timer_ = 0;
  }

  // ---- A later start asking this copy to show its window ----

  struct HandoverConnection {
    DesktopApp* app;
    int fd;
    instance::RequestReader reader;
    guint watch = 0;
    guint timer = 0;
  };

  static gboolean on_handover(gint, GIOCondition, gpointer self_ptr) {
    auto* self = static_cast<DesktopApp*>(self_ptr);
    for (int fd; (fd = self->listener_->accept_peer()) >= 0;) {
      if (static_cast<int>(self->handover_connections_.size()) >= MAX_HANDOVER_CONNECTIONS) {
        ::close(fd);
        continue;
      }
      auto* c = new HandoverConnection{self, fd, {}};
      c->watch = g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                               &DesktopApp::on_handover_readable, c);
      c->timer = g_timeout_add(
          HANDOVER_READ_MS,
          +[](gpointer p) -> gboolean {
            auto* conn = static_cast<HandoverConnection*>(p);
            conn->timer = 0;
            conn->app->close_connection(conn, true);
            return G_SOURCE_REMOVE;
          },
          c);
      self->handover_connections_.push_back(c);
    }
    return G_SOURCE_CONTINUE;
  }

  static gboolean on_handover_readable(gint fd, GIOCondition, gpointer p) {
    auto* c = static_cast<HandoverConnection*>(p);
    char buf[16];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
    const auto verdict = n > 0 ? c->reader.feed(std::string_view(buf, static_cast<size_t>(n)))
                               : instance::RequestReader::Verdict::Refuse;
    if (verdict == instance::RequestReader::Verdict::More) return G_SOURCE_CONTINUE;
    if (verdict == instance::RequestReader::Verdict::Present) {
      // A closing window shows what it is finishing; the later start waits for it to end.
      c->app->present_main_window();
      const std::string_view answer = c->app->closing_ ? instance::CLOSING_ANSWER : instance::PRESENT_ANSWER;
      (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    }
    c->watch = 0;
    c->app->close_connection(c, true);
    return G_SOURCE_REMOVE;
  }

  void close_connection(HandoverConnection* c, bool forget) {
    if (c->watch) g_source_remove(c->watch);
    if (c->timer) g_source_remove(c->timer);
    ::close(c->fd);
    if (forget) std::erase(handover_connections_, c);
    delete c;
  }

  // Brings the window to the front. On X11 with the server's time, so that the window manager
  // takes it as the user's own request rather than a window stealing the focus.
  void present_main_window() {
    if (!parent_) return;  // not open yet (automation): it opens in front anyway
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(parent_));
    if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) {
      gtk_window_present_with_time(parent_, gdk_x11_get_server_time(gdk_window));
    } else {
      gtk_window_present(parent_);
    }
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self_ptr) {
    auto* self = static_cast<DesktopApp*>(self_ptr);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->core_->context().identity.product_name.c_str());
    const auto& v = self->core_->context().package.version;
    webkit_application_info_set_version(info, static_cast<guint64>(v.major), static_cast<guint64>(v.minor),
                                        static_cast<guint64>(v.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer p) -> WebKitWebView* {
                       auto* app = static_cast<DesktopApp*>(p);
                       return WEBKIT_WEB_VIEW(app->open_window(app->core_->context().windows.front(), true));
                     }),
                     self);
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self_ptr) {
    auto* self = static_cast<DesktopApp*>(self_ptr);
    if (event == WEBKIT_LOAD_COMMITTED) self->observer_.step("page load committed");
    if (event != WEBKIT_LOAD_FINISHED) return;
    self->observer_.step("page loaded");
    if (self->observer_.page_script.empty()) return;
    webkit_web_view_call_async_javascript_function(
        view, self->observer_.page_script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer p) {
          auto* app = static_cast<DesktopApp*>(p);
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          std::string answer;
          if (value) {
            gchar* text = jsc_value_to_json(value, 0);
            answer = text ? text : "null";
            g_free(text);
            g_object_unref(value);
          } else {
            answer = json{{"error", error ? error->message : "no answer"}}.dump();
            if (error) g_error_free(error);
          }
          if (app->observer_.page_answer) app->observer_.page_answer(answer);
        },
        self);
  }

  // Only the app's own pages load inside the window; anything else goes nowhere.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !is_app_uri(uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }

  static Caller caller_of(WebKitWebView* view) {
    Caller caller;
    const char* label =
        view ? static_cast<const char*>(g_object_get_data(G_OBJECT(view), "larkspan-window-label")) : nullptr;
    caller.window = label ? label : "";
    caller.local = view && is_app_uri(webkit_web_view_get_uri(view));
    return caller;
  }

  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self_ptr) {
    auto* self = static_cast<DesktopApp*>(self_ptr);
    webkit_script_message_reply_ref(reply);
    // The answer is made in the message's own script context, kept alive until then: a context
    // made and dropped per answer tears down a whole script engine each time.
    JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    // Set once the call is read, when the start-up is observed.
    auto answered = std::make_shared<std::string>();
    auto finish = [self, reply, context, answered](Result r) {
      // Moved, never copied, on its way to the main loop: a large answer's text is megabytes.
      on_main_loop([self, reply, context, answered, text = answer_json(std::move(r))]() {
        JSCValue* v = jsc_value_new_string(context, text.c_str());
        webkit_script_message_reply_return_value(reply, v);
        g_object_unref(v);
        g_object_unref(context);
        webkit_script_message_reply_unref(reply);
        if (!answered->empty()) self->observer_.step(*answered);
      });
    };
    Request request;
    try {
      if (!jsc_value_is_string(value)) throw std::runtime_error("not a text");
      gchar* raw = jsc_value_to_string(value);
      const std::string text = raw;
      g_free(raw);
      request = parse_call(text);
    } catch (const std::exception& e) {
      finish(Result::failure(std::string("malformed call: ") + e.what()));
      return TRUE;
    }
    request.caller = caller_of(view_of(manager));
    if (self->observer_.step) {
      self->observer_.step("call " + request.command + " asked");
      *answered = "call " + request.command + " answered";
    }
    if (self->held_commands_.contains(request.command)) {
      // Dropped with the last copy of the responder, after the answer is on its way to the page.
      self->core_->dispatch(std::move(request),
                            [finish, hold = self->hold_window()](Result r) { finish(std::move(r)); });
      return TRUE;
    }
    self->core_->dispatch(std::move(request), finish);
    return TRUE;
  }

  static WebKitWebView* view_of(WebKitUserContentManager* manager) {
    return static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(manager), "larkspan-view"));
  }

  static void finish_request(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                             std::string body, const std::string& policy) {
    auto* heap = new std::string(std::move(body));
    GInputStream* stream = g_memory_input_stream_new_from_data(
        heap->data(), static_cast<gssize>(heap->size()), +[](gpointer) {});
    g_object_set_data_full(
        G_OBJECT(stream), "larkspan-body", heap, +[](gpointer p) { delete static_cast<std::string*>(p); });
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(heap->size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (!policy.empty()) soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self_ptr) {
    auto* self = static_cast<DesktopApp*>(self_ptr);
    const char* path = webkit_uri_scheme_request_get_path(request);
    const std::string p = path ? path : "/";
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (p.rfind(RAW_CALL_PREFIX, 0) == 0 && method && std::strcmp(method, "POST") == 0) {
      self->raw_call(request, p.substr(std::strlen(RAW_CALL_PREFIX)));
      return;
    }
    if (self->observer_.step) self->observer_.step("asset " + p + " asked");
    const ApplicationContext& ctx = self->core_->context();
    std::optional<ServedAsset> asset;
    try {
      asset = resolve_asset(ctx.assets, p);
    } catch (const std::exception& e) {
      finish_request(request, 500, "text/plain", e.what(), {});
      return;
    }
    if (!asset) {
      finish_request(request, 404, "text/plain", "not found", {});
      return;
    }
    std::string policy;
    if (asset->content_type == "text/html") policy = page_policy(ctx.content_security_policy, ctx.assets, asset->key);
    finish_request(request, 200, asset->content_type, std::move(asset->bytes), policy);
    if (self->observer_.step) self->observer_.step("asset " + p + " served");
  }

  void raw_call(WebKitURISchemeRequest* scheme_request, const std::string& encoded_command) {
    Request request;
    request.command = percent_decode(encoded_command);
    request.caller = caller_of(webkit_uri_scheme_request_get_web_view(scheme_request));
    if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(scheme_request)) {
      SoupMessageHeadersIter iter;
      soup_message_headers_iter_init(&iter, h);
      const char *name, *value;
      while (soup_message_headers_iter_next(&iter, &name, &value)) {
        request.headers[lower_ascii(name)] = value;
      }
    }
    if (GInputStream* body = webkit_uri_scheme_request_get_http_body(scheme_request)) {
      char buf[1 << 16];
      gssize n;
      while ((n = g_input_stream_read(body, buf, sizeof buf, nullptr, nullptr)) > 0) {
        request.body.append(buf, static_cast<size_t>(n));
      }
      g_object_unref(body);
    }
    g_object_ref(scheme_request);
    core_->dispatch(std::move(request), [scheme_request](Result r) {
      on_main_loop([scheme_request, text = answer_json(std::move(r))]() mutable {
        finish_request(scheme_request, 200, "application/json", std::move(text), {});
        g_object_unref(scheme_request);
      });
    });
  }

  bool automation_;
  const instance::PresentListener* listener_ = nullptr;
  StartupObserver observer_;
  guint handover_watch_ = 0;
  std::vector<HandoverConnection*> handover_connections_;
  std::future<std::string> font_faces_;
  std::string font_style_sheet_;
  std::unique_ptr<Core> core_;
  gtk::GtkNativeUi ui_;
  WebKitWebContext* web_context_ = nullptr;
  GtkWindow* parent_ = nullptr;
  std::vector<GtkWidget*> windows_;
  std::set<std::string> held_commands_;
  int held_calls_ = 0;
  std::vector<guint> signal_sources_;
  bool closing_ = false;
  bool by_signal_ = false;
  unsigned close_round_ = 0;
  bool page_settled_ = false;
  bool page_keeps_open_ = false;
  guint page_timer_ = 0;
};

// A start that finds the folder held by a copy that is closing, or that does not answer, waits in
// a window that says so, and takes the folder as soon as that copy lets it go. Nothing when the
// user quits the window first.
std::unique_ptr<instance::Claim> wait_for_folder(const std::filesystem::path& dir, const instance::Claim& found) {
  const bool closing = found.kind == instance::Claim::Kind::Closing;
  const std::string primary =
      closing ? "Larkspan is still closing" : "Larkspan is already running, but it does not answer";
  const std::string secondary =
      closing ? "The open Larkspan window is finishing an e-mail before it closes. Larkspan opens here as soon as "
                "it has closed."
              : "Another copy is using " + dir.string() + " (" + found.error +
                    "). Larkspan opens here as soon as that copy has ended.";
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s", primary.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", secondary.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_Quit", GTK_RESPONSE_CLOSE);
  gtk_window_set_title(GTK_WINDOW(dialog), "Starting Larkspan");
  struct Waiting {
    const std::filesystem::path& dir;
    GtkWidget* dialog;
    std::unique_ptr<instance::Claim> claim;
    guint timer = 0;
  } waiting{dir, dialog, nullptr};
  waiting.timer = g_timeout_add(
      50,
      +[](gpointer p) -> gboolean {
        auto* w = static_cast<Waiting*>(p);
        std::optional<instance::Claim> claim = instance::claim_if_free(w->dir);
        if (!claim) return G_SOURCE_CONTINUE;
        w->claim = std::make_unique<instance::Claim>(std::move(*claim));
        w->timer = 0;
        gtk_dialog_response(GTK_DIALOG(w->dialog), GTK_RESPONSE_ACCEPT);
        return G_SOURCE_REMOVE;
      },
      &waiting);
  gtk_dialog_run(GTK_DIALOG(dialog));
  if (waiting.timer) g_source_remove(waiting.timer);
  gtk_widget_destroy(dialog);
  return std::move(waiting.claim);  // none when the user quit first
}

}  // namespace

Builder& Builder::plugin(PluginPtr p) {
  add_plugin(plugins_, std::move(p));
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Builder& Builder::hold_window_for(std::string command) {
  held_commands_.insert(std::move(command));
  return *this;
}

Builder& Builder::allow_automation(bool allow) {
  automation_ = allow;
  return *this;
}

Builder& Builder::observe_startup(StartupObserver observer) {
  observer_ = std::move(observer);
  return *this;
}

void Builder::run(ApplicationContext context) {
  gchar* dir = g_build_filename(g_get_user_config_dir(), context.identity.identifier.c_str(), nullptr);
  const std::filesystem::path config_dir = dir;
  g_free(dir);
  // Before the window and before the page can migrate the database: one copy per data folder.
  auto claim = std::make_unique<instance::Claim>(instance::claim_folder(config_dir, HANDOVER_WAIT));
  if (claim->kind == instance::Claim::Kind::HandedOver) return;  // the running copy is in front now
  if (!gtk_init_check(nullptr, nullptr)) {
    throw RunError(
        "cannot open a display (Larkspan needs a graphical session; on a machine without one, use xvfb-run)");
  }
  if (claim->kind == instance::Claim::Kind::NoAnswer || claim->kind == instance::Claim::Kind::Closing) {
    claim = wait_for_folder(config_dir, *claim);
    if (!claim) return;  // the user stopped waiting
  }
  switch (claim->kind) {
    case instance::Claim::Kind::Unheld:
      // The page reports what is wrong with the folder when it opens the database.
      std::fprintf(stderr, "larkspan: running without holding the data folder: %s\n", claim->error.c_str());
      break;
    case instance::Claim::Kind::Primary:
      if (!claim->error.empty())
        std::fprintf(stderr, "larkspan: a later start cannot reach this copy: %s\n", claim->error.c_str());
      break;
    default: break;
  }
  try {
    DesktopApp app(std::move(context), std::move(plugins_), std::move(handler_), std::move(held_commands_), automation_,
                   config_dir, claim->listener ? &*claim->listener : nullptr, std::move(observer_));
    app.run();
  } catch (const RunError&) {
    throw;
  } catch (const std::exception& e) {
    throw RunError(e.what());
  }
}

}  // namespace lark::shell
