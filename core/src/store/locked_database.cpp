/*
 * Serialises use of one connection and stops the process once a holder has failed.
 */
#include "store/locked_database.h"

#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace kelm::store {

void fatal_stop(std::string_view message) {
  spdlog::critical("{}", message);
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

// The mutex is taken before failed_ is read, because that flag is guarded by it.
LockedDatabase::Hold::Hold(LockedDatabase& owner, std::string_view name)
    : owner_(owner), guard_(owner.mutex_), exceptions_at_start_(std::uncaught_exceptions()) {
  if (owner_.failed_) fatal_stop(name);
}

// This body runs before guard_ is destroyed, so failed_ is still written under the mutex.
LockedDatabase::Hold::~Hold() {
  // Unwinding past a held lock means the operation did not finish.
  if (std::uncaught_exceptions() > exceptions_at_start_) owner_.failed_ = true;
}

LockedDatabase::Hold LockedDatabase::lock(std::string_view name) { return Hold(*this, name); }

}  // namespace kelm::store
