/*
 * Holds the key and snapshot helpers that the session command bodies share, and binds the command
 * names to those bodies. The helpers work on a Snapshot passed in by the caller, so several
 * questions can be put to the same state.
 */
#include "sessions/session_commands.h"

#include "commands/app_state.h"
#include "sessions/session_command_bodies.h"
#include "util/text.h"

namespace kelm::desktop {

// With id "s-1", "s-1:web" matches because ":" follows the prefix, while "s-10" has "0" there. The
// size test comes first and keeps the index in range.
bool key_matches(std::string_view id, std::string_view entry_key) {
  if (entry_key == id) return true;
  return entry_key.size() > id.size() && entry_key.substr(0, id.size()) == id &&
         entry_key[id.size()] == ':';
}

namespace session_bodies {

orchestrator::Snapshot current_snapshot(const AppState& state) {
  std::shared_ptr<const orchestrator::Snapshot> current = state.snapshots.peek();
  // Returns a full copy, which later publications do not change.
  return current ? *current : orchestrator::Snapshot{};
}

bool has_live_session(const orchestrator::Snapshot& snapshot, const std::string& key) {
  const orchestrator::LiveSession* entry = orchestrator::find_entry(snapshot, key);
  return entry != nullptr && !orchestrator::has_ended(entry->state);
}

// The keys are copied, so the result may outlive a temporary snapshot.
std::vector<std::string> matching_keys(const orchestrator::Snapshot& snapshot,
                                       const std::string& id) {
  std::vector<std::string> keys;
  for (const auto& session : snapshot.sessions) {
    if (key_matches(id, session.key)) keys.push_back(session.key);
  }
  return keys;
}

bool has_content(const std::string& text) { return !util::trim(text).empty(); }

}  // namespace session_bodies

void define_session_commands(Dispatcher& d) {
  using namespace session_bodies;
  d.define("create_draft", create_draft);
  d.define("set_session_target", set_session_target);
  d.define("rename_session", rename_session);
  d.define("toggle_archive", toggle_archive);
  d.define("session_events", session_events);
  d.define("send_input", send_input);
  d.define("resolve_gate", resolve_gate);
  d.define("set_autonomy", set_autonomy);
  d.define("stop_session", stop_session);
  d.define("delete_session", delete_session);
  d.define("resume_session", resume_session);
}

}  // namespace kelm::desktop
