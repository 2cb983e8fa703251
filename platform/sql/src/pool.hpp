#pragma once
// A pool of connections to one database file: a bounded number of open connections shared by
// the calls, each handed to one call at a time, closed when idle or old.

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "connection.hpp"
#include "file_watch.hpp"
#include "larkspan/sql/sql_plugin.hpp"

namespace lark::sql {

class Pool : public std::enable_shared_from_this<Pool> {
 public:
  // A connection lent to one call; goes back to the pool when dropped.
  class Lease {
   public:
    Lease(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> connection)
        : pool_(std::move(pool)), connection_(std::move(connection)) {}
    Lease(Lease&&) = default;
    ~Lease();
    Connection* operator->() const { return connection_.get(); }
    Connection& operator*() const { return *connection_; }

   private:
    std::shared_ptr<Pool> pool_;
    std::unique_ptr<Connection> connection_;
  };

  // Opens the first connection at once; throws Error when it cannot. `folder` is the app's own,
  // the only one in which statements may attach or write other database files.
  static std::shared_ptr<Pool> open(const std::filesystem::path& file, const std::filesystem::path& folder,
                                    const PoolOptions& options);
  ~Pool();

  // Waits up to the acquire timeout for a free connection. Throws Error.
  Lease acquire();
  // Closes idle connections now and the lent ones when they come back; later acquires fail.
  void close();
  std::size_t open_connections() const;

 private:
  Pool(std::filesystem::path file, std::filesystem::path folder, PoolOptions options);
  void release(std::unique_ptr<Connection> connection);
  void reap();
  bool expired(const Connection& c, std::chrono::steady_clock::time_point idle_since,
               std::chrono::steady_clock::time_point now) const;

  struct Idle {
    std::unique_ptr<Connection> connection;
    std::chrono::steady_clock::time_point since;
  };

  const std::filesystem::path file_;
  const std::filesystem::path folder_;
  const PoolOptions options_;
  // Kept for the pool's life, so that what the file was is remembered while no connection is open.
  const std::shared_ptr<FileWatch> watch_;
  mutable std::mutex mutex_;
  std::condition_variable freed_;        // a connection came back or a slot opened
  std::condition_variable reaper_wake_;  // the idle set changed or the pool closed
  std::deque<Idle> idle_;                // most recently used at the back
  std::size_t open_ = 0;                 // idle + lent + being opened
  bool closed_ = false;
  std::thread reaper_;
};

}  // namespace lark::sql
