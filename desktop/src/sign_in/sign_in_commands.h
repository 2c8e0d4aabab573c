#pragma once
// The sign-in and secret-store commands: dravo_loopback_authorize,
// dravo_cancel_loopback, secret_get, secret_set and secret_delete.
#include "commands/dispatcher.h"

namespace kelm::desktop {

void define_sign_in_commands(Dispatcher& dispatcher);

}  // namespace kelm::desktop
