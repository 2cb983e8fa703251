#pragma once
// The turns of this process's connections at one database file's single write lock.
//
// SQLite makes a writer that finds the lock taken poll for it (sleeping up to 100 ms between
// looks) until the busy timeout: a writer that asks again as soon as it is done keeps winning,
// so others can fail with "database is locked" although nobody held the lock for long. And a
// transaction that read before it writes is refused at once, without waiting, when another
// writer holds the lock or wrote after its read began. So the connections of this process queue
// for the lock here, first come first served, and meet SQLite's busy handling only for writers
// of other processes.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>

namespace lark::sql {

class WriteTurns {
 public:
  // One queue per file for the whole process, shared by every connection that opens it.
  static std::shared_ptr<WriteTurns> for_file(const std::filesystem::path& file);

  explicit WriteTurns(std::chrono::milliseconds patience) : patience_(patience) {}

  // Waits for the caller's turn. Throws Error with the engine's "database is locked" text when,
  // while it waited, the turn did not change hands for `patience`: one writer kept it that long.
  void take();
  void give_back();

 private:
  using Clock = std::chrono::steady_clock;
  const std::chrono::milliseconds patience_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::uint64_t> waiting_;  // tickets, in the order they came
  std::uint64_t next_ticket_ = 0;
  bool taken_ = false;
  Clock::time_point last_change_ = Clock::now();
};

}  // namespace lark::sql
