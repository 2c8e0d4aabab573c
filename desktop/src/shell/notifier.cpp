/*
 * Ties libnotify's set-up to the object's lifetime and shows each notification from a GUI-thread
 * task, so notify() returns ok before the outcome is known.
 */
#include "shell/notifier.h"

#include <libnotify/notify.h>
#include <spdlog/spdlog.h>

#include "shell/gui_executor.h"

namespace kelm::shell {

LibnotifyNotifier::LibnotifyNotifier(const std::string& app_name) {
  if (!notify_init(app_name.c_str())) spdlog::warn("notifications: notify_init failed");
}

LibnotifyNotifier::~LibnotifyNotifier() {
  // After a failed notify_init there is nothing to undo.
  if (notify_is_initted()) notify_uninit();
}

Status LibnotifyNotifier::notify(const std::string& title, const std::string& body) {
  // The strings are captured by value because the task runs after the caller has moved on.
  run_on_gui_thread([title, body] {
    char* escaped = g_markup_escape_text(body.c_str(), -1);
    NotifyNotification* notification = notify_notification_new(title.c_str(), escaped, nullptr);
    g_free(escaped);
    GError* error = nullptr;
    if (!notify_notification_show(notification, &error)) {
      spdlog::warn("notification not shown: {}", error != nullptr ? error->message : "unknown");
      if (error != nullptr) g_error_free(error);
    }
    g_object_unref(notification);
  });
  return ok();
}

}  // namespace kelm::shell
