#include "store/core_db.h"

#include "store/wal_checkpointer.h"

namespace kelm::store {

Result<Database> open_core_db(const std::filesystem::path& file) {
  auto db = Database::open(file);
  if (!db) return db;
  if (auto wal = db->exec("PRAGMA journal_mode = WAL"); !wal) return tl::unexpected(wal.error());
  if (auto sync = db->exec("PRAGMA synchronous = NORMAL"); !sync) {
    return tl::unexpected(sync.error());
  }
  // The checkpointer's connection can hold the log's write lock for a
  // moment (when it finds the log's header half-written by a commit); a
  // commit that meets it waits instead of failing with "database is locked".
  if (auto busy = db->exec("PRAGMA busy_timeout = 5000"); !busy) {
    return tl::unexpected(busy.error());
  }
  // The engine commits a stream of small events; a checkpoint on its own
  // connection would stall it for the syncs, so they run on another thread.
  if (auto checkpoints = WalCheckpointer::attach(*db, file, {}); !checkpoints) {
    return tl::unexpected(checkpoints.error());
  }
  return db;
}

}  // namespace kelm::store
