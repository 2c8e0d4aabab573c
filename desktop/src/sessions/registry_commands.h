#pragma once
// The commands over the registry and the engine's published state that belong
// to no other group: list_sessions, list_views, save_view, delete_view,
// get_view_display, save_view_display, snapshot_now and core_version.
#include "commands/dispatcher.h"

namespace kelm::desktop {

void define_registry_commands(Dispatcher& dispatcher);

}  // namespace kelm::desktop
