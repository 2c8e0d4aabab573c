#pragma once
// Opening core.db, the engine's durable state: one connection per process
// for every read and write, journal_mode WAL, synchronous NORMAL, and the
// log checkpointed by a WalCheckpointer of its own.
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
