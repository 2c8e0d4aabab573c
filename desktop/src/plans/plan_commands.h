#pragma once
// The planning commands of the web UI: start_plan_session,
// start_method_session and approve_exit_plan_mode. Called once by setup on
// the GUI thread; the bodies run as tasks and share the start claims and
// the method key counter that define_plan_commands creates. Dropping the
// bodies (destroying the dispatcher) asks the wave runners they started to
// stop.
namespace kelm::desktop {

class Dispatcher;

void define_plan_commands(Dispatcher& dispatcher);

}  // namespace kelm::desktop
