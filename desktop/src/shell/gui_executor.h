#pragma once
// The one way onto the GUI thread: a GLib idle source on the default main
// context carrying the task, with a destroy notify that frees it (also when
// the loop ends before it ran). Any thread may post; post never waits.
#include "shell_api/ports.h"

namespace kelm::shell {

class GlibGuiExecutor final : public GuiExecutor {
 public:
  void post(std::function<void()> task) override;
};

// Same as GlibGuiExecutor::post, for code of the shell itself.
void run_on_gui_thread(std::function<void()> task);

}  // namespace kelm::shell
