#pragma once
// The task runtime: a pool of worker threads for commands, and a separate pool for work that
// blocks for long (network sends), so that neither ever runs on the window's main thread.

#include <functional>

namespace lark::runtime {

// Runs `task` on a worker thread.
void spawn(std::function<void()> task);

// Runs `task` on the blocking pool.
void spawn_blocking(std::function<void()> task);

// Waits for queued work to finish and stops both pools. Called once at exit.
void shutdown();

}  // namespace lark::runtime
