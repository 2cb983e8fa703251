/*
 * Starts the app: run registers the plugins, the e-mail command handler and the held command on a
 * shell::Builder. It builds the application context on a separate thread with a larger stack, runs
 * the builder, and exits with 0 when that returns. Any failure along the way goes through panic,
 * which prints to stderr and ends the process with status 101.
 */
#include "startup.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "assets.hpp"
#include "email/dispatch.hpp"
#include "larkspan/config/app_config.hpp"
#include "plugins.hpp"

namespace lark::app {

namespace {

// std::_Exit skips atexit handlers and static destructors and does not flush streams, so stderr is
// flushed first.
[[noreturn]] void panic(const std::string& message) {
  std::fprintf(stderr, "larkspan: %s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

struct ThreadJob {
  std::function<shell::ApplicationContext()> builder;
  std::optional<shell::ApplicationContext> context;
  std::string failure;
};

}  // namespace

shell::ApplicationContext run_context_builder(shell::AssetTable assets) {
  return config::build_app_context(std::move(assets));
}

shell::ApplicationContext build_context_on_thread(std::function<shell::ApplicationContext()> builder) {
  // job lives in this stack frame until pthread_join returns, so the thread can write into it
  // through the raw pointer.
  ThreadJob job{std::move(builder), std::nullopt, {}};
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, CONTEXT_THREAD_STACK) != 0 ||
      pthread_create(
          &thread, &attr,
          +[](void* p) -> void* {
            auto* j = static_cast<ThreadJob*>(p);
            pthread_setname_np(pthread_self(), "gen-context");
            try {
              j->context = j->builder();
            } catch (const std::exception& e) {
              j->failure = e.what();
            } catch (...) {
              j->failure = "unknown failure";
            }
            return nullptr;
          },
          &job) != 0) {
    panic("unable to create thread with 8MiB stack");
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!job.context) panic("the generated context panicked during its creation: " + job.failure);
  return std::move(*job.context);
}

void run(const RunOptions& options) {
  shell::Builder builder;
  for (auto& plugin : registered_plugins()) builder.plugin(std::move(plugin));
  builder.invoke_handler(&email::dispatch_command);
  // The window waits for a send under way, so that its outcome is recorded before the app ends.
  builder.hold_window_for(std::string(email::SEND_INVOICE_EMAIL));
  builder.allow_automation(options.allow_automation);
  if (options.observer.step) builder.observe_startup(options.observer);

  auto make = options.builder ? options.builder : [] { return run_context_builder(embedded_assets()); };
  shell::ApplicationContext context = build_context_on_thread(std::move(make));
  try {
    builder.run(std::move(context));
  } catch (const std::exception& e) {
    panic(std::string("error while running the application: ") + e.what());
  }
  std::exit(0);
}

int entry_main(int, char**, void (*main_fn)()) {
  pthread_setname_np(pthread_self(), "main");
  try {
    main_fn();
  } catch (const std::exception& e) {
    panic(e.what());
  }
  return 0;
}

}  // namespace lark::app
