#pragma once
// The lock that makes one data folder one program's: an exclusive lock on
// "kelm.lock" in the folder, held for the life of the process. A second
// program on the same folder must not take over the first one's data (mark
// its running sessions interrupted, replay its gates, write its stores).
// The file holds the holder's process id, for the second start's message.
// The descriptor is close-on-exec: no agent child keeps the lock.
//
// Any thread; the lock belongs to the object (move-only).
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <tl/expected.hpp>

#include "util/unique_fd.h"

namespace kelm::shell {

struct InstanceLockError {
  bool held = false;            // another process holds the lock
  std::optional<pid_t> holder;  // its process id, when the file names one
  std::string text;             // the OS text of any other failure
};

class InstanceLock {
 public:
  static constexpr const char* kFileName = "kelm.lock";

  // Creates the folder when it is missing, then takes the lock without waiting.
  static tl::expected<InstanceLock, InstanceLockError> acquire(
      const std::filesystem::path& data_dir);

  InstanceLock(InstanceLock&&) noexcept = default;
  InstanceLock& operator=(InstanceLock&&) noexcept = default;

 private:
  explicit InstanceLock(util::UniqueFd fd) : fd_(std::move(fd)) {}
  util::UniqueFd fd_;
};

}  // namespace kelm::shell
