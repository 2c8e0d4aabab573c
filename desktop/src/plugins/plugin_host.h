#pragma once
// Decides and answers the page's plugin commands ("plugin:<plugin>|<command>"):
// the permission check against the page's grant, then the key-value store,
// the event bus, the path service, the updater, notifications, the window's
// drag and maximise, and the file-access plugin (whose scope grants no path).
//
// Thread: handle() on the GUI thread only. Updater work runs on worker
// threads owned by the host; their replies go through the given CommandReply,
// which the shell marshals back to the GUI thread. The destructor waits for
// those workers.
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "config/app_context.h"
#include "plugins/kv_store.h"
#include "plugins/updater.h"
#include "shell_api/ports.h"

namespace kelm::plugins {

// The window operations the page may ask for. Implemented by the GTK shell.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual Status start_dragging() = 0;
  virtual Status toggle_maximize() = 0;
  virtual bool is_maximized() = 0;
};

struct PluginHostDeps {
  const config::AppContext* context = nullptr;
  shell::EventSink* events = nullptr;
  shell::Notifier* notifier = nullptr;
  WindowControl* window = nullptr;
  // Folder of the key-value store files (the application data folder).
  std::function<Result<std::filesystem::path>()> store_folder;
  std::filesystem::path home;
  std::shared_ptr<const Updater> updater;
};

class PluginHost {
 public:
  explicit PluginHost(PluginHostDeps deps);
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  // Answers one plugin command through `reply` (exactly once).
  void handle(const std::string& name, const nlohmann::json& args, std::string_view window_label,
              bool local_page, shell::CommandReply reply);

 private:
  shell::CommandResult store_command(const std::string& command, const nlohmann::json& args);
  shell::CommandResult event_command(const std::string& command, const nlohmann::json& args);
  shell::CommandResult path_command(const std::string& command, const nlohmann::json& args);
  shell::CommandResult app_command(const std::string& command);
  shell::CommandResult notification_command(const std::string& command, const nlohmann::json& args);
  shell::CommandResult window_command(const std::string& command);
  void updater_command(const std::string& command, const nlohmann::json& args,
                       shell::CommandReply reply);
  void spawn(std::function<void()> work);

  PluginHostDeps deps_;
  // Open stores by resource id, and the id of each store file (GUI thread).
  std::map<long long, std::unique_ptr<KvStore>> stores_;
  std::map<std::filesystem::path, long long> store_ids_;
  long long next_listener_ = 1;  // GUI thread
  std::atomic<long long> next_resource_{1};

  std::mutex workers_mu_;
  std::vector<std::jthread> workers_;            // guarded by workers_mu_
  std::map<long long, UpdateManifest> updates_;  // offered updates; guarded by workers_mu_
};

}  // namespace kelm::plugins
