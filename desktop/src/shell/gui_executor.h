#pragma once
// The one way onto the GUI thread: a GLib idle source on the default main
// context carrying the task, with a destroy notify that frees it (also when
// the loop ends before it ran). Any thread may post; post never waits.
#include <chrono>

#include "shell_api/ports.h"

namespace kelm::shell {

class GlibGuiExecutor final : public GuiExecutor {
 public:
  void post(std::function<void()> task) override;
};

// Same as GlibGuiExecutor::post, for code of the shell itself.
void run_on_gui_thread(std::function<void()> task);

// Runs the task on the GUI thread once `delay` has passed (a GLib timeout
// source; zero is the same as run_on_gui_thread). Any thread; never waits.
void run_on_gui_thread_after(std::chrono::milliseconds delay, std::function<void()> task);

}  // namespace kelm::shell
