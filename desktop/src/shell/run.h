#pragma once
// The program's run operation: registers the shell's plugins, builds the
// application context on a thread of its own with an 8 MiB stack, creates the
// main window, calls the setup hook once, and runs the GTK event loop until
// the last window closes. Call from the process entry (the GUI thread).
#include "shell_api/ports.h"

namespace kelm::shell {

// Returns the process exit status: 0 after the loop ended normally; on a
// fatal start-up error the message is written to standard error first.
// Arguments: --automation lets WebKitWebDriver drive the window.
int run(int argc, char** argv, RunHooks hooks, std::shared_ptr<Opener> opener = nullptr);

}  // namespace kelm::shell
