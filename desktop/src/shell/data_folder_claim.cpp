#include "shell/data_folder_claim.h"

#include <spdlog/spdlog.h>

namespace kelm::shell {
namespace {

std::string unreachable(const std::filesystem::path& data_dir, std::optional<pid_t> holder) {
  std::string who = "another kelm";
  if (holder) who += " (pid " + std::to_string(*holder) + ")";
  return who + " runs with the data folder " + data_dir.string() +
         " and its window cannot be reached; close it and start again";
}

}  // namespace

std::variant<DataFolderClaim, SecondStart> claim_data_folder(
    const std::string& base_id, const std::filesystem::path& data_dir) {
  DataFolderClaim claim;
  claim.instance = std::make_unique<SingleInstance>(base_id, data_dir);
  if (claim.instance->role() == SingleInstance::Role::kSecond) {
    if (claim.instance->activate_first()) {
      return SecondStart{0, "kelm already runs with the data folder " + data_dir.string() +
                                "; its window was brought to the front"};
    }
    return SecondStart{1, unreachable(data_dir, std::nullopt)};
  }
  // First on the bus, or no bus at all: the lock decides. A holder that is
  // not on this bus (another session, no bus) cannot be reached.
  auto lock = InstanceLock::acquire(data_dir);
  if (!lock) {
    if (lock.error().held) return SecondStart{1, unreachable(data_dir, lock.error().holder)};
    // The folder cannot even hold a lock file; start-up says what is wrong
    // with it when it opens the stores.
    spdlog::warn("data folder {} not locked: {}", data_dir.string(), lock.error().text);
    return claim;
  }
  claim.lock = std::move(*lock);
  return claim;
}

}  // namespace kelm::shell
