#pragma once
// Jumping to a session that waits for the operator: the global shortcut, and
// the return of focus after a desktop notification. Only flags and calls
// through the shell ports; no GTK here.
#include <atomic>

#include "shell_api/ports.h"

namespace kelm::shell {

// Set by the snapshot bridge after it raised a notification about a waiting
// request; read and cleared in one exchange by focus_jump_listener.
extern std::atomic<bool> JUMP_PENDING;

inline constexpr const char* kJumpWaitingEvent = "kelm://jump-waiting";

// Sends "kelm://jump-waiting" with payload null to every page listener.
Status emit_jump_waiting(App& app);

// On focus gained: emits the jump event when JUMP_PENDING was set (then
// clears it). Every other call is a no-op.
void focus_jump_listener(App& app);

// The global shortcut: shows and focuses the main window when there is one,
// then emits the jump event in any case. Does not touch JUMP_PENDING.
void shortcut_handler(App& app);

// The window hooks wired to the functions above.
RunHooks default_jump_hooks(SetupHook setup);

}  // namespace kelm::shell
