#pragma once
// The engine's live view of one started or held agent session, and the words
// its state is shown with: the tab state word stored in core.db's tabs table
// and the status word that readers of the snapshot show.
//
// Plain values; owned by the engine loop, copied into every snapshot.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelm::orchestrator {

enum class LiveSessionState : std::uint8_t {
  kQueued = 0,
  kStarting = 1,
  kRunning = 2,
  kIdle = 3,
  kWaitingGate = 4,
  kDone = 5,
  kFailed = 6,
};

// "queued", "starting", "running", "idle", "waiting_gate", "done", "failed".
std::string_view tab_state_word(LiveSessionState state);
// "queued", "executing", "ready_for_input", "waiting_approval", "completed", "paused".
std::string_view status_word(LiveSessionState state);

// Starting, running, idle and waiting for approval count against the limit of
// concurrent children.
bool counts_as_running(LiveSessionState state);
// Done and failed: only a new Start or a Remove changes such an entry.
bool has_ended(LiveSessionState state);

struct LiveSession {
  std::string key;
  std::optional<std::string> session_id;
  std::string repo;
  std::string issue;
  LiveSessionState state = LiveSessionState::kQueued;
  std::optional<std::int32_t> exit_code;
  bool rate_limited = false;
  std::string watchdog;
  std::optional<std::int64_t> started_at;
  // The spawn generation of the Start that made this entry: readers of the
  // snapshot (the wave runner) tell a key's new session from its earlier one
  // even when both ended alike. Not part of the web form.
  std::uint64_t generation = 0;

  bool operator==(const LiveSession&) const = default;
};

}  // namespace kelm::orchestrator
