#pragma once
// The session commands of the web UI: create_draft, set_session_target,
// rename_session, toggle_archive, session_events, send_input, resolve_gate,
// set_autonomy, stop_session, delete_session and resume_session.
//
// They own no state: they work on the registry, the run store's stored
// events, the engine's latest Snapshot (read without waiting) and the order
// queue. Sends fail with "channel closed" once the engine loop has gone,
// except in stop_session and delete_session, which go on with their other
// steps.
#include <string_view>

#include "commands/dispatcher.h"

namespace kelm::desktop {

// True when `entry_key` is `id` itself or one of its repository sub-session
// keys ("<id>:<repo>"); "s-10" does not match "s-1".
bool key_matches(std::string_view id, std::string_view entry_key);

void define_session_commands(Dispatcher& dispatcher);

}  // namespace kelm::desktop
