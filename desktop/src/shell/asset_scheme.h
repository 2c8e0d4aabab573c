#pragma once
// The custom URI scheme that serves the embedded web files to the web view,
// decompressing each file on request, and the page's settings file. Registered
// secure (the page is a secure context: WebCrypto works) and CORS-enabled
// (module scripts with crossorigin). GUI thread only.
#include <webkit2/webkit2.h>

#include "config/app_context.h"

namespace kelm::shell {

inline constexpr const char* kAssetScheme = "kelm";
inline constexpr const char* kAssetOrigin = "kelm://localhost";

// True for an address served by the scheme.
bool is_asset_uri(const char* uri);

// REQUIRES: `app` outlives `context`.
void register_asset_scheme(WebKitWebContext* context, const config::AppContext* app);

}  // namespace kelm::shell
