/*
 * Lends connections of one file from a stack of idle ones, opening new ones up to max_connections
 * and otherwise waiting, until the acquire timeout, for one to come back. open_ counts idle, lent
 * and opening connections under the mutex. Each acquire either takes an idle connection or
 * reserves a slot by raising open_, and each release, reap or close lowers it by the connections
 * it drops. A reaper thread closes idle connections past the idle timeout or the maximum lifetime.
 * Dropped connections are closed after the mutex is let go.
 */
#include "pool.hpp"

#include <vector>

namespace lark::sql {

using Clock = std::chrono::steady_clock;

Pool::Lease::~Lease() {
  // A moved-from lease holds no connection and gives nothing back. Its shared pointer keeps the
  // pool alive until the connection has been returned.
  if (pool_ && connection_) pool_->release(std::move(connection_));
}

Pool::Pool(std::filesystem::path file, std::filesystem::path folder, PoolOptions options)
    : file_(std::move(file)), folder_(std::move(folder)), options_(options), watch_(FileWatch::for_file(file_)) {
  if (options_.max_connections == 0) throw Error("a connection pool needs room for at least one connection");
}

std::shared_ptr<Pool> Pool::open(const std::filesystem::path& file, const std::filesystem::path& folder,
                                 const PoolOptions& options) {
  std::shared_ptr<Pool> pool(new Pool(file, folder, options));
  // Opened before start(), so the watch records the file only after a connection has opened it.
  // create is false, so a missing file fails here.
  auto first = std::make_unique<Connection>(file, false, folder);
  pool->watch_->start();
  {
    std::lock_guard lock(pool->mutex_);
    pool->idle_.push_back({std::move(first), Clock::now()});
    pool->open_ = 1;
  }
  // The reaper only borrows the pool: the destructor stops and joins it.
  pool->reaper_ = std::thread([p = pool.get()] { p->reap(); });
  return pool;
}

Pool::~Pool() {
  close();
  if (reaper_.joinable()) reaper_.join();
}

bool Pool::expired(const Connection& c, Clock::time_point idle_since, Clock::time_point now) const {
  return now - idle_since >= options_.idle_timeout || now - c.opened_at() >= options_.max_lifetime;
}

Pool::Lease Pool::acquire() {
  const auto deadline = Clock::now() + options_.acquire_timeout;
  std::vector<std::unique_ptr<Connection>> stale;  // closed outside the lock
  std::unique_lock lock(mutex_);
  for (;;) {
    if (closed_) throw Error("attempted to acquire a connection on a closed pool");
    const auto now = Clock::now();
    while (!idle_.empty()) {
      // Taken from the back, the most recently used, so connections that are seldom needed stay at
      // the front and age out.
      Idle entry = std::move(idle_.back());
      idle_.pop_back();
      // An expired connection is dropped and its slot freed before the next one is looked at.
      if (expired(*entry.connection, entry.since, now)) {
        stale.push_back(std::move(entry.connection));
        --open_;
        continue;
      }
      lock.unlock();
      stale.clear();
      return Lease(shared_from_this(), std::move(entry.connection));
    }
    // The slot is reserved before unlocking, so acquires running at the same time cannot open more
    // than max_connections while this one is still opening.
    if (open_ < options_.max_connections) {
      ++open_;
      lock.unlock();
      stale.clear();
      try {
        return Lease(shared_from_this(), std::make_unique<Connection>(file_, false, folder_));
      } catch (...) {
        lock.lock();
        --open_;
        freed_.notify_one();
        throw;
      }
    }
    // A wake before the deadline, or one that finds nothing free, loops back to look again; only a
    // timeout at or past the deadline throws.
    if (freed_.wait_until(lock, deadline) == std::cv_status::timeout && Clock::now() >= deadline) {
      throw Error("pool timed out while waiting for an open connection");
    }
  }
}

void Pool::release(std::unique_ptr<Connection> connection) {
  // Done before locking, so a rollback never holds the mutex. A connection past its lifetime, or
  // one returned after close, is closed instead of kept.
  connection->end_open_transaction();
  const auto now = Clock::now();
  std::unique_lock lock(mutex_);
  if (closed_ || now - connection->opened_at() >= options_.max_lifetime) {
    --open_;
    freed_.notify_one();
    lock.unlock();
    connection.reset();
    return;
  }
  idle_.push_back({std::move(connection), now});
  freed_.notify_one();
  // Lets the reaper work out its next deadline with the new idle entry included.
  reaper_wake_.notify_one();
}

void Pool::reap() {
  std::unique_lock lock(mutex_);
  while (!closed_) {
    const auto now = Clock::now();
    std::vector<std::unique_ptr<Connection>> stale;
    auto next = Clock::time_point::max();
    for (auto it = idle_.begin(); it != idle_.end();) {
      if (expired(*it->connection, it->since, now)) {
        stale.push_back(std::move(it->connection));
        it = idle_.erase(it);
        --open_;
        continue;
      }
      // The earliest moment any remaining idle connection expires, whether by idle time or by age.
      next = std::min({next, it->since + options_.idle_timeout, it->connection->opened_at() + options_.max_lifetime});
      ++it;
    }
    if (!stale.empty()) {
      // Each dropped connection frees a slot that a waiting acquire can fill.
      freed_.notify_all();
      lock.unlock();
      stale.clear();
      lock.lock();
      // The idle set is scanned again after relocking, since it may have changed while the lock
      // was released.
      continue;
    }
    if (next == Clock::time_point::max()) {
      reaper_wake_.wait(lock);
    } else {
      reaper_wake_.wait_until(lock, next);
    }
  }
}

void Pool::close() {
  std::deque<Idle> idle;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    idle.swap(idle_);
    // Only idle connections are counted off here. Lent ones are counted off by release, which sees
    // closed_ and drops them.
    open_ -= idle.size();
    freed_.notify_all();
    reaper_wake_.notify_all();
  }
  idle.clear();
}

std::size_t Pool::open_connections() const {
  std::lock_guard lock(mutex_);
  return open_;
}

}  // namespace lark::sql
