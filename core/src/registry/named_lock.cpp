/*
 * Ends the process over a poisoned lock, flushing stderr first because abort() need not do so.
 */
#include "registry/named_lock.h"

#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>

namespace kelm::registry {

void stop_on_poisoned_lock(const std::string& name) {
  spdlog::critical("{}", name);
  std::fprintf(stderr, "%s\n", name.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace kelm::registry
