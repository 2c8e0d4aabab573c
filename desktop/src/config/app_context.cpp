/*
 * Builds one context value from compiled-in data and environment settings, stopping at the first
 * step that fails. Permissions are resolved first, then the web files must hold a page and yield
 * their script hashes, then the update address and the page settings are checked. The value is put
 * together only after all of these have passed, so a caller gets a complete context or an error.
 */
#include "config/app_context.h"

#include <cstdlib>
#include <stdexcept>

namespace kelm::config {

const WindowConfig& AppContext::main_window() const {
  for (const WindowConfig& window : windows) {
    if (window.label == "main") return window;
  }
  throw std::logic_error("application context without a main window");
}

namespace {

// An empty variable counts as unset, so it cannot blank out the built-in value.
std::string setting(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

// A plain rounded square in the accent colour; the pixels are ours to choose.
WindowIcon default_icon() {
  WindowIcon icon;
  icon.rgba.reserve(32 * 32 * 4);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      // Distance outside the inner square 4..27, zero within it. Pixel (0,0) gives 16 + 16 = 32,
      // more than 16, and is transparent; (1,2) gives 9 + 4 = 13 and is opaque.
      const int dx = x < 4 ? 4 - x : (x > 27 ? x - 27 : 0);
      const int dy = y < 4 ? 4 - y : (y > 27 ? y - 27 : 0);
      const bool inside = dx * dx + dy * dy <= 16;
      icon.rgba.insert(icon.rgba.end(),
                       {0x7c, 0x6c, 0xf2, inside ? std::uint8_t{0xff} : std::uint8_t{0}});
    }
  }
  return icon;
}

}  // namespace

Result<AppContext> build_app_context(std::span<const EmbeddedFile> files) {
  auto permissions = resolve_permissions(builtin_manifests(), main_capability());
  if (!permissions) return tl::unexpected(permissions.error());
  AssetTable assets(files);
  // The fallback chain of AssetTable ends at this page, so without it an unknown path would have
  // no answer.
  if (assets.find("/index.html") == nullptr) return fail("embedded web files have no /index.html");
  auto hashes = assets.script_hashes();
  if (!hashes) return tl::unexpected(hashes.error());
  const std::string endpoint = setting(kUpdateEndpointVariable, kDefaultUpdateEndpoint);
  if (!endpoint.starts_with("https://") && !endpoint.starts_with("http://")) {
    return fail(std::string(kUpdateEndpointVariable) + " is not an http(s) address: " + endpoint);
  }
  auto page_settings = page_settings_from_environment();
  if (!page_settings) return tl::unexpected(page_settings.error());
  return AppContext{
      .product_name = "kelm",
      .version = "0.10.1",
      .identifier = "com.dravo-labs.kelm",
      .frontend_dist = "../dist",
      .dev_url = "http://localhost:5180/",
      .icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                "icons/icon.ico"},
      .package = {"kelm", "0.10.1", "Dravo", "Runs and supervises sessions of the claude CLI agent",
                  "kelm-desktop"},
      .default_icon = default_icon(),
      .windows = {WindowConfig{}},
      .updater = {{endpoint}, setting(kUpdatePubkeyVariable, kDefaultUpdatePubkey)},
      .page_settings = std::move(*page_settings),
      .permissions = std::move(*permissions),
      .assets = assets,
      .script_hashes = std::move(*hashes),
  };
}

Result<AppContext> build_app_context() { return build_app_context(embedded_web_files()); }

}  // namespace kelm::config
