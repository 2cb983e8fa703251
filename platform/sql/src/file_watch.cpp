#include "file_watch.hpp"

#include <sys/stat.h>

#include <map>

#include <sqlite3.h>

#include "connection.hpp"

namespace lark::sql {

namespace {

std::filesystem::path watched_path(const std::filesystem::path& file) {
  if (file.empty() || file == ":memory:") return {};
  std::error_code ec;
  auto path = std::filesystem::weakly_canonical(file, ec);
  if (ec) path = std::filesystem::absolute(file, ec);
  return path;
}

}  // namespace

std::shared_ptr<FileWatch> FileWatch::for_file(const std::filesystem::path& file) {
  const auto path = watched_path(file);
  if (path.empty()) return std::make_shared<FileWatch>(path);
  static std::mutex registry_mutex;
  static std::map<std::string, std::weak_ptr<FileWatch>> registry;
  std::lock_guard lock(registry_mutex);
  for (auto it = registry.begin(); it != registry.end();) {
    it = it->second.expired() ? registry.erase(it) : std::next(it);
  }
  auto& slot = registry[path.string()];
  auto watch = slot.lock();
  if (!watch) {
    watch = std::make_shared<FileWatch>(path);
    slot = watch;
  }
  return watch;
}

FileWatch::FileWatch(const std::filesystem::path& file)
    : enabled_(!file.empty()), main_path_(file.string()), wal_path_(file.string() + "-wal") {}

FileWatch::Stamp FileWatch::stamp_of(const std::string& path) {
  struct stat st {};
  Stamp s;
  // Any failure to look counts as gone: the file at the path cannot be shown to be the one left.
  if (::stat(path.c_str(), &st) != 0) return s;
  s.present = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtime = st.st_mtim;
  return s;
}

bool FileWatch::same_file(const Stamp& a, const Stamp& b) {
  return a.present == b.present && (!a.present || (a.dev == b.dev && a.ino == b.ino));
}

bool FileWatch::same_state(const Stamp& a, const Stamp& b) {
  return same_file(a, b) &&
         (!a.present || (a.size == b.size && a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec));
}

std::string FileWatch::lost_text() const {
  return "the database file " + main_path_ +
         " was replaced or removed while it was open; nothing more is read from it or written to it until the "
         "program is started again";
}

bool FileWatch::matches(const Stamp& main, const Stamp& wal) {
  if (!wal_.present && wal.present && !writing_) {
    // SQLite makes the log with a connection's first read once the last close removed it.
    wal_ = wal;
  }
  const bool log_ok = !wal_.present || (writing_ ? same_file(wal, wal_) : same_state(wal, wal_));
  const bool main_ok = writing_ ? same_file(main, main_) : same_state(main, main_);
  return main_ok && log_ok;
}

void FileWatch::verify_locked(const Stamp& main, const Stamp& wal) {
  if (!lost_ && recorded_ && !matches(main, wal)) lost_ = true;
  if (lost_) throw Error(lost_text());
}

// The files are looked at under the lock: a look taken before it could predate a write turn that
// another connection records while this one waits, and the comparison would then take that
// write for a replacement.
void FileWatch::opening() {
  if (!enabled_) return;
  std::lock_guard lock(mutex_);
  const Stamp main = stamp_of(main_path_);
  if (!lost_ && recorded_) {
    const bool main_ok = writing_ ? same_file(main, main_) : same_state(main, main_);
    if (!main_ok) lost_ = true;
  }
  if (lost_) throw Error(lost_text());
  ++open_;
}

void FileWatch::close(sqlite3* db) {
  if (!enabled_) {
    sqlite3_close_v2(db);
    return;
  }
  std::lock_guard lock(mutex_);
  --open_;
  if (db == nullptr) return;
  bool clean = open_ == 0 && !lost_;
  const Stamp wal = stamp_of(wal_path_);
  if (clean && recorded_) {
    clean = matches(stamp_of(main_path_), wal);
    if (!clean) lost_ = true;
  }
  // Only now may SQLite checkpoint on close: it would write the log into whatever file is at the
  // path, and remove a log and a shared-memory file that may have come with a replacement.
  if (clean) sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
  sqlite3_close_v2(db);
  if (clean && recorded_) {
    // An empty log leaves the main file untouched; only a log a checkpoint could not empty moves it.
    if (wal.present && wal.size > 0) main_ = stamp_of(main_path_);
    wal_ = stamp_of(wal_path_);
  }
}

void FileWatch::start() {
  if (!enabled_) return;
  std::lock_guard lock(mutex_);
  const Stamp main = stamp_of(main_path_);
  const Stamp wal = stamp_of(wal_path_);
  if (!recorded_ && !lost_ && main.present) {
    main_ = main;
    wal_ = wal;
    recorded_ = true;
    return;
  }
  verify_locked(main, wal);
}

void FileWatch::check_read() {
  if (!enabled_) return;
  std::lock_guard lock(mutex_);
  const Stamp main = stamp_of(main_path_);
  const Stamp wal = stamp_of(wal_path_);
  verify_locked(main, wal);
}

void FileWatch::begin_write() {
  if (!enabled_) return;
  std::lock_guard lock(mutex_);
  const Stamp main = stamp_of(main_path_);
  const Stamp wal = stamp_of(wal_path_);
  verify_locked(main, wal);
  writing_ = true;
}

bool FileWatch::end_write(sqlite3* db, bool wal, bool checkpoint) noexcept {
  if (!enabled_) return true;
  {
    std::lock_guard lock(mutex_);
    if (!recorded_ || lost_) {
      writing_ = false;
      return !lost_;
    }
  }
  if (wal) {
    // The turn wrote only the log: a main file that moved since is not the one it wrote for.
    const Stamp main = stamp_of(main_path_);
    {
      std::lock_guard lock(mutex_);
      if (!same_state(main, main_)) {
        lost_ = true;
        writing_ = false;
        return false;
      }
    }
    // An empty log cannot be replayed into a file copied over this one at the next start. A reader
    // of this process still in the log's pages makes it wait (the busy timeout); one that does not
    // finish leaves the rest to the next turn's checkpoint.
    if (checkpoint) sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  }
  const Stamp main = stamp_of(main_path_);
  const Stamp log = stamp_of(wal_path_);
  std::lock_guard lock(mutex_);
  main_ = main;
  wal_ = log;
  writing_ = false;
  return true;
}

}  // namespace lark::sql
