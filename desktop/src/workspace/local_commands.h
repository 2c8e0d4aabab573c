#pragma once
// The commands over this machine: folder completion (list_dirs), workspace
// file search (workspace_files), opening links (open_external) and the
// background processes of a session's agent (list_bg_processes,
// kill_bg_process).
#include "commands/dispatcher.h"

namespace kelm::desktop {

void define_local_commands(Dispatcher& dispatcher);

}  // namespace kelm::desktop
