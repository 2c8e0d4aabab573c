/*
 * Tells the page to jump to a waiting session; the focus and shortcut hooks both end in the same
 * event.
 */
#include "shell_api/jump.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace kelm::shell {

std::atomic<bool> JUMP_PENDING{false};

Status emit_jump_waiting(App& app) { return app.events.emit(kJumpWaitingEvent, nullptr); }

void focus_jump_listener(App& app) {
  // Testing and clearing in one step lets two quick focus calls send one event. A failed emit does
  // not set the flag again.
  if (!JUMP_PENDING.exchange(false)) return;
  (void)emit_jump_waiting(app);
}

void shortcut_handler(App& app) {
  if (app.window.exists()) {
    (void)app.window.show();
    (void)app.window.focus();
  }
  (void)emit_jump_waiting(app);
}

RunHooks default_jump_hooks(SetupHook setup) {
  return RunHooks{std::move(setup), focus_jump_listener, shortcut_handler};
}

}  // namespace kelm::shell
