#include "store/core_db.h"

namespace kelm::store {

Result<Database> open_core_db(const std::filesystem::path& file) {
  auto db = Database::open(file);
  if (!db) return db;
  if (auto wal = db->exec("PRAGMA journal_mode = WAL"); !wal) return tl::unexpected(wal.error());
  if (auto sync = db->exec("PRAGMA synchronous = NORMAL"); !sync) {
    return tl::unexpected(sync.error());
  }
  // A checkpoint copies each changed page once however often it was written
  // since the last one, and costs a sync of both files; the stream of small
  // events rewrites the same few pages over and over, so checkpointing every
  // 8000 pages (a WAL of about 32 MiB) instead of SQLite's 1000 writes and
  // syncs far less for the same rows.
  if (auto checkpoint = db->exec("PRAGMA wal_autocheckpoint = 8000"); !checkpoint) {
    return tl::unexpected(checkpoint.error());
  }
  return db;
}

}  // namespace kelm::store
