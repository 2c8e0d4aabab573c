#include "store/core_db.h"

namespace kelm::store {

Result<Database> open_core_db(const std::filesystem::path& file) {
  auto db = Database::open(file);
  if (!db) return db;
  if (auto wal = db->exec("PRAGMA journal_mode = WAL"); !wal) return tl::unexpected(wal.error());
  if (auto sync = db->exec("PRAGMA synchronous = NORMAL"); !sync) {
    return tl::unexpected(sync.error());
  }
  return db;
}

}  // namespace kelm::store
