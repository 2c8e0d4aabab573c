#pragma once
// The desktop half of the sign-in with the account service: a one-shot HTTP
// listener on 127.0.0.1, the browser opened on the authorize address, and a
// wait of at most ten minutes for the browser to come back with the code.
//
// loopback_sign_in and dravo_loopback_authorize block for the whole wait and
// must run on a thread of the blocking pool; dravo_cancel_loopback returns at
// once and may run on any thread (the GUI thread, in practice).
#include <chrono>
#include <memory>

#include "selvo/loopback_cancel.h"
#include "selvo/loopback_records.h"
#include "shell_api/ports.h"
#include "util/clock.h"
#include "util/result.h"

namespace kelm::selvo {

// What a sign-in needs from around it. The opener and the window must outlive
// every wait (the shell's live for the whole process); a wait keeps its own
// reference to the clock.
struct LoopbackSignInContext {
  shell::Opener& opener;
  // Shown and then focused after a successful callback, when it exists.
  shell::MainWindow& window;
  std::shared_ptr<const util::Clock> clock = util::system_clock();
  // How long the browser has to come back.
  std::chrono::nanoseconds wait_limit = std::chrono::seconds(600);
  // How long one connection may stay silent before it is dropped.
  std::chrono::nanoseconds read_timeout = std::chrono::seconds(5);
};

// One whole sign-in wait: the result of the callback, or exactly one error
// text ("cancelled" after a cancel, "Dravo sign-in timed out waiting for
// browser callback" at the deadline, "Dravo OAuth state mismatch", ...). The
// listener is closed on every way out. Never logs the code or the state.
Result<LoopbackAuthorizeResult> loopback_sign_in(const DravoLoopbackAuthorizeRequest& request,
                                                 const LoopbackSignInContext& context,
                                                 std::shared_ptr<const LoopbackCancel> cancel);

// The command body: clears the cancel flag, then runs loopback_sign_in. The
// caller turns a failure of the pool task itself into
// "dravo_loopback_authorize join: <e>".
Result<LoopbackAuthorizeResult> dravo_loopback_authorize(
    const DravoLoopbackAuthorizeRequest& request, const LoopbackSignInContext& context,
    std::shared_ptr<LoopbackCancel> cancel);

// The cancel command: sets the flag and returns; answers null.
void dravo_cancel_loopback(LoopbackCancel& cancel);

}  // namespace kelm::selvo
