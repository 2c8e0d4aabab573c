#pragma once
// Desktop notifications through libnotify. The body is sent as plain text:
// markup characters are escaped, since notification servers read markup.
// notify() may be called from any thread; the D-Bus call runs on the GUI thread.
#include <string>

#include "shell_api/ports.h"

namespace kelm::shell {

class LibnotifyNotifier final : public Notifier {
 public:
  // Calls notify_init; a missing notification service only fails show later.
  explicit LibnotifyNotifier(const std::string& app_name);
  ~LibnotifyNotifier() override;
  LibnotifyNotifier(const LibnotifyNotifier&) = delete;
  LibnotifyNotifier& operator=(const LibnotifyNotifier&) = delete;

  // Queues the notification; a failure of the service is logged.
  Status notify(const std::string& title, const std::string& body) override;
};

}  // namespace kelm::shell
