#pragma once
// Whether the database file at its path is still the file the layer left there.
//
// Copying a backup over an open database (cp rewrites the same inode), moving another file over
// it or deleting it leaves the open connections on a file that is no longer the one at the path:
// their cached pages and the shared-memory index describe the old file, so the next write mixes
// old and new pages into a corrupt file, or goes into a deleted one and is lost at the next start.
// So the layer's connections write the main file only in the checkpoint each write turn ends
// with (automatic checkpoints and the checkpoint on close are off), and the watch keeps the main
// file's and the write-ahead log's device, inode, size and modification time as that turn left
// them. Before every statement the files at the path are compared with that record (a stat
// each); once they differ the file is lost for the rest of the run: every later call fails with
// `lost_text()`, nothing more is read or written, and the connections close without a checkpoint.

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

struct sqlite3;

namespace lark::sql {

class FileWatch {
 public:
  // One watch per file for the whole process, shared by the file's pool and connections. A
  // private database (empty name, ":memory:") gets one that watches nothing.
  static std::shared_ptr<FileWatch> for_file(const std::filesystem::path& file);

  explicit FileWatch(const std::filesystem::path& file);

  // A connection of the file is about to open. Throws Error once the file is lost.
  void opening();
  // Closes `db` (may be null: an open that failed). The file's last connection, on an intact
  // file, closes as SQLite's own does (folding the log back and removing it and the shared-memory
  // file); any other leaves both as they are.
  void close(sqlite3* db);

  // From now on the files at the path are compared with the record; the first call records them.
  // Throws Error when the file is lost.
  void start();
  // Before a statement that runs outside a write turn. Throws Error when the file is lost.
  void check_read();
  // At the start of a write turn, which the caller holds. Throws Error when the file is lost.
  void begin_write();
  // At the end of the caller's write turn: when `wal` (the connection is in WAL mode), the main file
  // must still be as recorded (the turn wrote only the log), and then with `checkpoint` the log is
  // folded into it and emptied; then the files are recorded as left. False when the file was
  // found lost, and then nothing was written to it.
  bool end_write(sqlite3* db, bool wal, bool checkpoint) noexcept;

  // The text every call fails with once the file is lost.
  std::string lost_text() const;

 private:
  struct Stamp {
    bool present = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
  };
  static Stamp stamp_of(const std::string& path);
  static bool same_file(const Stamp& a, const Stamp& b);
  static bool same_state(const Stamp& a, const Stamp& b);
  // Compares `main` and `wal` with the record, under the lock. While another connection's write
  // turn is under way only which files they are is compared: their sizes and times move.
  bool matches(const Stamp& main, const Stamp& wal);
  // Marks the file lost when the files at the path differ from the record; throws Error if lost.
  void verify_locked(const Stamp& main, const Stamp& wal);

  const bool enabled_;
  const std::string main_path_;
  const std::string wal_path_;
  mutable std::mutex mutex_;
  bool recorded_ = false;
  bool lost_ = false;
  bool writing_ = false;  // a write turn is under way
  int open_ = 0;          // connections open or opening
  Stamp main_;
  Stamp wal_;
};

}  // namespace lark::sql
