// The test host: the app's router, permission table, plugins and e-mail commands, served over
// HTTP on 127.0.0.1 instead of a window. Never part of the app.
//
//   larkspan-test-host --data-dir DIR [--port-file FILE]
//
// POST /invoke          {"cmd", "args", "headers"?}   → {"ok": true, "value"} | {"ok": false, "error"}
// POST /raw/<command>   raw body, headers as sent     → the same answer (the file write)
// POST /control/next-save     {"path": "/abs/file.pdf" | null}   queues the save dialog's next answer
// POST /control/next-confirm  {"answer": true | false}           queues the confirmation's next answer
// GET  /control/log           {"opened": [...], "messages": [...], "confirms": [...], "saves": [...]}
// POST /control/shutdown
// Without a queued answer the save dialog is cancelled and confirmations answer No.

#include <httplib.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <future>
#include <iostream>
#include <mutex>

#include "email/dispatch.hpp"
#include "larkspan/config/app_config.hpp"
#include "larkspan/shell/core.hpp"
#include "larkspan/shell/instance.hpp"
#include "larkspan/shell/wire.hpp"
#include "plugins.hpp"

using lark::shell::json;

namespace {

class ScriptedUi : public lark::shell::NativeUi {
 public:
  void message(const std::string& text, const std::optional<std::string>&) override {
    std::lock_guard lock(mutex_);
    messages_.push_back(text);
  }
  void confirm(const std::string& text, const std::optional<std::string>&, std::function<void(bool)> done) override {
    bool answer = false;
    {
      std::lock_guard lock(mutex_);
      confirms_.push_back(text);
      if (!confirm_answers_.empty()) {
        answer = confirm_answers_.front();
        confirm_answers_.pop_front();
      }
    }
    done(answer);
  }
  void save_file(const lark::shell::SaveDialogOptions& options,
                 std::function<void(std::optional<std::filesystem::path>)> done) override {
    std::optional<std::filesystem::path> answer;
    {
      std::lock_guard lock(mutex_);
      json asked = {{"defaultPath", options.default_path ? json(*options.default_path) : json(nullptr)},
                    {"filters", json::array()}};
      for (const auto& f : options.filters)
        asked["filters"].push_back({{"name", f.name}, {"extensions", f.extensions}});
      saves_.push_back(asked);
      if (!save_answers_.empty()) {
        answer = save_answers_.front();
        save_answers_.pop_front();
      }
    }
    done(answer);
  }
  std::string open_url(const std::string& url) override {
    std::lock_guard lock(mutex_);
    opened_.push_back(url);
    return {};
  }

  void queue_save(std::optional<std::filesystem::path> p) {
    std::lock_guard lock(mutex_);
    save_answers_.push_back(std::move(p));
  }
  void queue_confirm(bool yes) {
    std::lock_guard lock(mutex_);
    confirm_answers_.push_back(yes);
  }
  json log() {
    std::lock_guard lock(mutex_);
    return {{"opened", opened_}, {"messages", messages_}, {"confirms", confirms_}, {"saves", saves_}};
  }

 private:
  std::mutex mutex_;
  std::deque<std::optional<std::filesystem::path>> save_answers_;
  std::deque<bool> confirm_answers_;
  std::vector<std::string> opened_, messages_, confirms_;
  json saves_ = json::array();
};

// Dispatches through the router and waits for its answer (commands answer from worker threads).
std::string call(lark::shell::Core& core, lark::shell::Request request) {
  auto promise = std::make_shared<std::promise<std::string>>();
  auto future = promise->get_future();
  auto answered = std::make_shared<std::once_flag>();
  core.dispatch(std::move(request), [promise, answered](lark::shell::Result r) {
    std::call_once(*answered, [&] { promise->set_value(lark::shell::answer_json(std::move(r))); });
  });
  return future.get();
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path data_dir, port_file;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--data-dir") data_dir = argv[i + 1];
    else if (flag == "--port-file") port_file = argv[i + 1];
  }
  if (data_dir.empty()) {
    std::cerr << "usage: larkspan-test-host --data-dir DIR [--port-file FILE]\n";
    return 2;
  }

  // The folder is the app's: refuse it while a running copy holds it, and hold it while serving.
  const auto lock = lark::shell::instance::FolderLock::take(data_dir);
  if (lock.state() == lark::shell::instance::FolderLock::State::Busy) {
    std::cerr << "larkspan-test-host: " << data_dir.string()
              << " is in use by a running copy of Larkspan; close it or choose another --data-dir\n";
    return 1;
  }
  if (lock.state() == lark::shell::instance::FolderLock::State::Unavailable)
    std::cerr << "larkspan-test-host: serving without holding the data folder: " << lock.error() << "\n";

  ScriptedUi ui;
  lark::shell::Core core(lark::config::build_app_context({}), lark::app::registered_plugins(),
                         &lark::email::dispatch_command, &ui, data_dir);
  core.setup();

  httplib::Server server;
  // Without it every answer waits on Nagle's algorithm against the client's delayed ACK (~29 ms a call).
  server.set_tcp_nodelay(true);
  server.Post("/invoke", [&](const httplib::Request& req, httplib::Response& res) {
    lark::shell::Request request;
    try {
      request = lark::shell::parse_call(req.body);
    } catch (const std::exception& e) {
      res.set_content(
          lark::shell::answer_json(lark::shell::Result::failure(std::string("malformed call: ") + e.what())),
          "application/json");
      return;
    }
    res.set_content(call(core, std::move(request)), "application/json");
  });
  server.Post(R"(/raw/(.+))", [&](const httplib::Request& req, httplib::Response& res) {
    lark::shell::Request request;
    request.command = lark::shell::percent_decode(req.matches[1].str());
    for (const auto& [k, v] : req.headers) request.headers[lark::shell::lower_ascii(k)] = v;
    request.body = req.body;
    res.set_content(call(core, std::move(request)), "application/json");
  });
  server.Post("/control/next-save", [&](const httplib::Request& req, httplib::Response& res) {
    json body = json::parse(req.body, nullptr, false);
    if (body.is_object() && body.contains("path") && body["path"].is_string()) {
      ui.queue_save(std::filesystem::path(body["path"].get<std::string>()));
    } else {
      ui.queue_save(std::nullopt);
    }
    res.set_content("{}", "application/json");
  });
  server.Post("/control/next-confirm", [&](const httplib::Request& req, httplib::Response& res) {
    json body = json::parse(req.body, nullptr, false);
    ui.queue_confirm(body.is_object() && body.value("answer", false));
    res.set_content("{}", "application/json");
  });
  server.Get("/control/log", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(ui.log().dump(), "application/json");
  });
  server.Post("/control/shutdown", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content("{}", "application/json");
    server.stop();
  });

  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::cerr << "larkspan-test-host: cannot listen on 127.0.0.1\n";
    return 1;
  }
  if (!port_file.empty()) {
    // Written whole under another name, then renamed: a reader never sees half a number.
    std::filesystem::path tmp = port_file;
    tmp += ".tmp";
    std::ofstream(tmp) << port << "\n";
    std::filesystem::rename(tmp, port_file);
  }
  std::printf("listening on 127.0.0.1:%d\n", port);
  std::fflush(stdout);
  server.listen_after_bind();
  core.exit();
  return 0;
}
