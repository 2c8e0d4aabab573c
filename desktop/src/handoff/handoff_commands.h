#pragma once
// The handoff commands of the web UI: handoff_save (write a session's note),
// handoff_list (every note under the projects folder, newest first) and
// handoff_resume (a new session that resumes one note).
#include "commands/dispatcher.h"

namespace kelm::desktop {

void define_handoff_commands(Dispatcher& dispatcher);

}  // namespace kelm::desktop
