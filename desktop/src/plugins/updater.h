#pragma once
// The updater: fetches the manifest, offers only a newer version, downloads
// the new program file with progress, checks its minisign signature against
// the configured key, and only then replaces the installed file atomically.
//
// Blocking: check and download_and_install do network I/O; call them from a
// worker thread. The object itself is immutable after construction.
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "config/app_context.h"
#include "plugins/http_fetch.h"
#include "plugins/update_manifest.h"

namespace kelm::plugins {

using HttpGet = std::function<Result<std::string>(const std::string&, const FetchProgress&)>;

class Updater {
 public:
  Updater(config::UpdaterConfig config, std::string current_version,
          std::filesystem::path install_path, HttpGet get = default_get());

  // The newer update, or none when the manifest offers this version or an
  // older one.
  Result<std::optional<UpdateManifest>> check() const;

  // Downloads, verifies and installs `update`. `on_event` receives
  // {"event":"Started","data":{"contentLength":n}} (no contentLength when the
  // size is unknown), {"event":"Progress","data":{"chunkLength":n}} and, after
  // the install, {"event":"Finished"}. Nothing is written unless the version
  // is newer and the signature holds.
  Status download_and_install(const UpdateManifest& update,
                              const std::function<void(nlohmann::json)>& on_event) const;

  const std::string& current_version() const { return current_version_; }

  static HttpGet default_get();

 private:
  config::UpdaterConfig config_;
  std::string current_version_;
  std::filesystem::path install_path_;
  HttpGet get_;
};

// The running program's own file (/proc/self/exe).
std::filesystem::path running_executable();

}  // namespace kelm::plugins
