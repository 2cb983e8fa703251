#pragma once
// Start-up: the four plugins in their order, the e-mail command handler, the context built on
// its own 8 MiB thread, then the window until it closes.

#include <functional>

#include "larkspan/shell/app.hpp"
#include "larkspan/shell/context.hpp"

namespace lark::app {

inline constexpr size_t CONTEXT_THREAD_STACK = 8 * 1024 * 1024;

// The body of the context thread.
shell::ApplicationContext run_context_builder(shell::AssetTable assets);

// Runs the context builder on a thread with an 8 MiB stack and waits for it. Ends the process
// with status 101 when the thread cannot be made or the builder fails.
shell::ApplicationContext build_context_on_thread(std::function<shell::ApplicationContext()> builder);

struct RunOptions {
  bool allow_automation = false;                       // test builds only
  shell::StartupObserver observer;                     // benchmark builds only
  std::function<shell::ApplicationContext()> builder;  // empty: the real one
};

// Returns only by ending the process.
[[noreturn]] void run(const RunOptions& options = {});

// The C-level main: names the main thread, ignores the arguments, calls `run`.
int entry_main(int argc, char** argv, void (*main_fn)());

}  // namespace lark::app
