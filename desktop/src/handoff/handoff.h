#pragma once
// write_handoff: writes the handoff note of one registry session into the
// .handoff folder of its work folder and, for a session with a key while a
// Linear client exists, starts the detached task that posts the note's
// comment on that issue. Used by handoff_save and stop_session.
//
// Runs on the calling task's thread; holds the registry lock only inside
// get_session and the run db lock only inside the event query. Any thread
// except the GUI thread (it does file work).
#include <string>

#include "util/env.h"
#include "util/result.h"

namespace kelm::desktop {

struct AppState;

// The note's path (lossy UTF-8), or the error text: the database's own,
// "session <id> not found", "handoff dir: …" or "handoff write: …".
Result<std::string> write_handoff(const AppState& state, const std::string& session_id,
                                  const util::EnvLookup& env = util::process_env());

}  // namespace kelm::desktop
