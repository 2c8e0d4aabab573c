#pragma once
// The application context: everything the program carries about itself. Built
// once by build_app_context on the configuration thread, then moved to the GUI
// thread and only read; the shell owns it for the life of the process.
#include <cstdint>
#include <string>
#include <vector>

#include "config/asset_table.h"
#include "config/page_settings.h"
#include "config/permissions.h"
#include "util/result.h"

namespace kelm::config {

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";
  std::string title = "kelm";
  int width = 1280;
  int height = 820;
  int min_width = 800;
  int min_height = 560;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool transparent = true;
  bool shadow = true;
  bool visible = true;
  bool focus = true;
  bool fullscreen = false;
  bool maximized = false;
  bool always_on_top = false;
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
  bool incognito = false;
};

struct UpdaterConfig {
  // The one update manifest address, ending "/latest.json".
  std::vector<std::string> endpoints;
  // Base64 of a minisign public-key file (comment line and key line).
  std::string pubkey;
};

struct PackageInfo {
  std::string name;
  std::string version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct WindowIcon {
  int width = 32;
  int height = 32;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string frontend_dist;  // where the build takes the web files from
  std::string dev_url;        // used by development servers only
  std::vector<std::string> icons;
  PackageInfo package;
  WindowIcon default_icon;
  std::vector<WindowConfig> windows;  // exactly one, labelled "main"
  UpdaterConfig updater;
  PageSettings page_settings;
  PermissionTable permissions;
  AssetTable assets;
  std::vector<std::string> script_hashes;

  // The window labelled "main" (always present in a built context).
  const WindowConfig& main_window() const;
};

inline constexpr const char* kDefaultUpdateEndpoint =
    "https://updates.dravo-labs.com/kelm/latest.json";
inline constexpr const char* kDefaultUpdatePubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgOUUxN0UwRTA1NjdEM0E4RQpSV1NPT24xVzRP"
    "QVhudS96VDBydWhTMldxOURjb0w5aE14alB1ek5DTnJiR0lXMUlCVXRPcG9JbAo=";
// Settings that replace the built-in update address and signature key.
inline constexpr const char* kUpdateEndpointVariable = "KELM_UPDATE_ENDPOINT";
inline constexpr const char* kUpdatePubkeyVariable = "KELM_UPDATE_PUBKEY";

// Builds the context from the compiled-in data, the two update settings and
// the page's settings (page_settings.h).
// REQUIRES: a thread with a large stack (run gives it 8 MiB).
Result<AppContext> build_app_context();

// The same over another table of files: tests and the window test use it.
Result<AppContext> build_app_context(std::span<const EmbeddedFile> files);

}  // namespace kelm::config
