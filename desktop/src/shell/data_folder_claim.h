#pragma once
// One program per data folder. A start claims its folder: it registers the
// folder's single-instance name on the session bus and takes the folder's
// lock. A second start on a folder that another program holds shows and
// focuses that program's window and ends, or, when that program cannot be
// reached, ends with a message saying so; it touches none of the folder's data.
//
// GUI thread only (the bus registration lives on the default main context).
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "shell/single_instance.h"
#include "shell_api/instance_lock.h"

namespace kelm::shell {

// Held for the life of the process.
struct DataFolderClaim {
  std::unique_ptr<SingleInstance> instance;
  std::optional<InstanceLock> lock;  // none when the folder cannot be locked at all
};

// How a second start ends: the exit code and the line for the console.
struct SecondStart {
  int exit_code = 0;
  std::string message;
};

std::variant<DataFolderClaim, SecondStart> claim_data_folder(const std::string& base_id,
                                                             const std::filesystem::path& data_dir);

}  // namespace kelm::shell
