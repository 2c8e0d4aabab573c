#pragma once
// Opening an https or Linear link in the desktop's default handler. Any
// thread (the dispatcher calls it on the GUI thread).
#include <string>

#include "shell_api/ports.h"
#include "util/result.h"

namespace kelm::desktop {

// Hands `url` to the opener (xdg-open, started directly with the address as
// its one argument) when it begins with "https://" or "linear://", exactly;
// anything else fails with "open_external: только https/linear" and opens
// nothing. A failed start gives the system's error text.
Status open_external(const std::string& url, shell::Opener& opener);

}  // namespace kelm::desktop
