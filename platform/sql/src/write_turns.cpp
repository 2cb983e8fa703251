/*
 * Hands the single write lock of each database file to this process's connections one at a time,
 * first come first served. for_file shares one WriteTurns per resolved path through a process-wide
 * registry of weak pointers, so a queue lives only as long as some caller still holds it. Every
 * take() must be followed by give_back(), or all later writers wait until their patience runs out.
 */
#include "write_turns.hpp"

#include <algorithm>
#include <map>
#include <string>

#include <sqlite3.h>

#include "connection.hpp"

namespace lark::sql {

std::shared_ptr<WriteTurns> WriteTurns::for_file(const std::filesystem::path& file) {
  const auto patience = std::chrono::milliseconds(BUSY_TIMEOUT_MS);
  // A private database of one connection: nobody to take turns with.
  if (file.empty() || file == ":memory:") return std::make_shared<WriteTurns>(patience);
  static std::mutex registry_mutex;
  static std::map<std::string, std::weak_ptr<WriteTurns>> registry;
  std::error_code ec;
  // Paths that name the same file by different spellings get the same key; if resolving fails, the
  // absolute path is used instead.
  auto key = std::filesystem::weakly_canonical(file, ec);
  if (ec) key = std::filesystem::absolute(file, ec);

  std::lock_guard lock(registry_mutex);
  for (auto it = registry.begin(); it != registry.end();) {
    // Entries whose queues are gone are swept on each call, so the registry does not grow with
    // files no longer open.
    it = it->second.expired() ? registry.erase(it) : std::next(it);
  }
  auto& slot = registry[key.string()];
  auto turns = slot.lock();
  if (!turns) {
    turns = std::make_shared<WriteTurns>(patience);
    slot = turns;
  }
  return turns;
}

void WriteTurns::take() {
  const auto came = Clock::now();
  std::unique_lock lock(mutex_);
  // The fast path is taken only when nobody is queued, so a newcomer cannot slip ahead of a waiter
  // that was woken but has not yet run.
  if (!taken_ && waiting_.empty()) {
    taken_ = true;
    last_change_ = Clock::now();
    return;
  }
  const std::uint64_t ticket = next_ticket_++;
  waiting_.push_back(ticket);
  for (;;) {
    if (!taken_ && waiting_.front() == ticket) {
      waiting_.pop_front();
      taken_ = true;
      last_change_ = Clock::now();
      return;
    }
    // The clock restarts at each hand-over. For example, with a patience of 100 ms, arriving at
    // t=0 and a last change at t=80 gives a deadline of t=180.
    const auto deadline = std::max(came, last_change_) + patience_;
    if (Clock::now() >= deadline) {
      waiting_.erase(std::find(waiting_.begin(), waiting_.end(), ticket));
      changed_.notify_all();  // the one behind may be first now
      throw Error(database_error_text(SQLITE_BUSY));
    }
    changed_.wait_until(lock, deadline);
  }
}

void WriteTurns::give_back() {
  std::lock_guard lock(mutex_);
  taken_ = false;
  last_change_ = Clock::now();
  changed_.notify_all();
}

}  // namespace lark::sql
