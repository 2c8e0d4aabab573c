#pragma once
// One SQLite connection behind one mutex. Each caller takes the mutex under
// its own name ("gate db lock", "run db lock", "registry lock"), holds it for
// exactly the statements of one operation and releases it.
//
// When an exception escapes while the mutex is held, the connection may be
// left in the middle of an operation, so the mutex is marked failed; every
// later attempt to take it stops the process with the name the caller used
// as the message, instead of working on a connection in an unknown state.
//
// Shared between stores through std::shared_ptr; any thread may call lock().
// The mutex is not recursive: a holder must not take it again.
#include <mutex>
#include <string_view>

#include "store/sqlite.h"

namespace kelm::store {

// Writes the message to the log and stderr and ends the process.
[[noreturn]] void fatal_stop(std::string_view message);

class LockedDatabase {
 public:
  explicit LockedDatabase(Database db) : db_(std::move(db)) {}
  LockedDatabase(const LockedDatabase&) = delete;
  LockedDatabase& operator=(const LockedDatabase&) = delete;

  // Exclusive use of the connection while the Hold lives.
  class Hold {
   public:
    Hold(Hold&& other) = delete;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold();

    Database& db() const { return owner_.db_; }
    Database* operator->() const { return &owner_.db_; }

   private:
    friend class LockedDatabase;
    Hold(LockedDatabase& owner, std::string_view name);
    LockedDatabase& owner_;
    std::unique_lock<std::mutex> guard_;
    int exceptions_at_start_;
  };

  // Blocks until the connection is free. A mutex whose earlier holder failed
  // stops the process with `name`.
  [[nodiscard]] Hold lock(std::string_view name);

 private:
  std::mutex mutex_;
  bool failed_ = false;  // guarded by mutex_
  Database db_;          // guarded by mutex_
};

}  // namespace kelm::store
