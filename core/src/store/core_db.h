#pragma once
// Opening core.db, the engine's durable state: one connection per process,
// journal_mode WAL, synchronous NORMAL, a checkpoint every 8000 WAL pages.
// The tables are created by their stores (gate::SqliteGateStore for gates,
// RunStore for the run tables).
//
// Called once at start-up, from the thread that sets the program up.
#include <filesystem>

#include "store/sqlite.h"
#include "util/result.h"

namespace kelm::store {

// Opens (creating if missing) the file and sets its pragmas. The error is
// SQLite's text unchanged.
Result<Database> open_core_db(const std::filesystem::path& file);

}  // namespace kelm::store
