#pragma once
// Copies core.db's write-ahead log back into the file on a thread of its
// own, so the engine loop's commits never wait for a checkpoint's syncs.
//
// The writing connection's commit hook (replacing SQLite's automatic
// checkpoint) wakes the thread once the log holds `wake_pages` pages; the
// thread then runs a passive checkpoint on a connection of its own, which
// never blocks the writer and touches no row. A writer that keeps the log
// busy can keep a passive checkpoint from ever catching up, so once the log
// reaches `inline_pages` the writer checkpoints itself after its commit, as
// SQLite would, which lets the log start over.
//
// Owned by the writing Database (see Database::keep_until_closed), so the
// hook never outlives it; the thread ends when the writer is closed.
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "store/sqlite.h"
#include "util/result.h"

namespace kelm::store {

class WalCheckpointer {
 public:
  struct Limits {
    int wake_pages = 1000;     // SQLite's own automatic checkpoint point
    int inline_pages = 16000;  // about 64 MiB of log with 4 KiB pages
  };

  // Opens the second connection to `file` and installs the hook on
  // `writer`, the connection that writes the file. REQUIRES: `writer` has
  // `file` open in WAL mode.
  static Status attach(Database& writer, const std::filesystem::path& file, Limits limits);

  WalCheckpointer(const WalCheckpointer&) = delete;
  WalCheckpointer& operator=(const WalCheckpointer&) = delete;
  ~WalCheckpointer();

 private:
  WalCheckpointer(Database checkpointer, Limits limits);
  static int on_commit(void* self, sqlite3* writer, const char* schema, int pages);
  void run(std::stop_token stop);

  const Limits limits_;
  Database connection_;  // used by the thread only
  std::mutex mu_;
  std::condition_variable_any wanted_cv_;
  bool wanted_ = false;  // guarded by mu_
  std::jthread thread_;  // last: stopped and joined first
};

}  // namespace kelm::store
