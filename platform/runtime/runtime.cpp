/*
 * Runs tasks on two asio thread pools that are created together on first use. The mutex guards
 * only the creation and hand-over of the pools, so after shutdown a further spawn would create new
 * pools.
 */
#include "larkspan/runtime/runtime.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace lark::runtime {
namespace {

struct Pools {
  // hardware_concurrency may return 0; max keeps the pool at 2 or more threads.
  asio::thread_pool workers{std::max(2u, std::thread::hardware_concurrency())};
  asio::thread_pool blocking{16};
};

std::mutex g_mutex;
std::unique_ptr<Pools> g_pools;

Pools& pools() {
  std::lock_guard lock(g_mutex);
  if (!g_pools) g_pools = std::make_unique<Pools>();
  return *g_pools;
}

}  // namespace

void spawn(std::function<void()> task) { asio::post(pools().workers, std::move(task)); }

void spawn_blocking(std::function<void()> task) { asio::post(pools().blocking, std::move(task)); }

// The pools are taken out under the lock but joined after it is released, so a finishing task that
// calls spawn does not block on g_mutex.
void shutdown() {
  std::unique_ptr<Pools> p;
  {
    std::lock_guard lock(g_mutex);
    p = std::move(g_pools);
  }
  if (p) {
    p->workers.join();
    p->blocking.join();
  }
}

}  // namespace lark::runtime
