#include "shell/gui_executor.h"

#include <glib.h>
#include <spdlog/spdlog.h>

namespace kelm::shell {

namespace {

gboolean run_task(gpointer data) {
  auto* task = static_cast<std::function<void()>*>(data);
  try {
    (*task)();
  } catch (const std::exception& error) {
    // An exception must not unwind through GLib's C frames, so it ends here.
    spdlog::error("GUI task failed: {}", error.what());
  }
  return G_SOURCE_REMOVE;
}

void free_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void run_on_gui_thread(std::function<void()> task) {
  // Default priority ranks tasks with ordinary events, not below them as the usual idle priority
  // would.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)),
                  free_task);
}

void run_on_gui_thread_after(std::chrono::milliseconds delay, std::function<void()> task) {
  if (delay <= std::chrono::milliseconds::zero()) return run_on_gui_thread(std::move(task));
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_task,
                     new std::function<void()>(std::move(task)), free_task);
}

void GlibGuiExecutor::post(std::function<void()> task) { run_on_gui_thread(std::move(task)); }

}  // namespace kelm::shell
