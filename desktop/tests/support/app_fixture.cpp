/*
 * Forwards the options and linear_ to the base fixture's start(), with a callback that defines the
 * session and then the handoff commands once the state is registered with the dispatcher.
 */
#include "app_fixture.h"

#include "handoff/handoff_commands.h"
#include "sessions/session_commands.h"

namespace kelm::desktop::testing {

void AppTest::start(AppOptions options) {
  InProcessAppTest::start({.run_loop = options.run_loop,
                           .max_sessions = options.max_sessions,
                           .linear = linear_,
                           .commands = [](Dispatcher& dispatcher) {
                             define_session_commands(dispatcher);
                             define_handoff_commands(dispatcher);
                           }});
}

}  // namespace kelm::desktop::testing
