#pragma once
// The settings the program hands to the web page: where the sign-in goes (the
// account service's base address and the page's OAuth client id) and the
// login gate's mark. Read from the environment once, when the application
// context is built, and served to the page as the JSON file
// kelm://localhost/settings.json, so one binary can be pointed at another
// account service. Immutable once built; any thread.
#include <string>
#include <string_view>

#include "config/asset_table.h"
#include "util/result.h"

namespace kelm::config {

struct PageSettings {
  std::string sign_in_base_url;
  std::string sign_in_client_id;
  std::string sign_in_mark;
};

inline constexpr const char* kSignInBaseUrlVariable = "KELM_SIGN_IN_BASE_URL";
inline constexpr const char* kSignInClientIdVariable = "KELM_SIGN_IN_CLIENT_ID";
inline constexpr const char* kSignInMarkVariable = "KELM_SIGN_IN_MARK";

inline constexpr const char* kDefaultSignInBaseUrl = "https://account.dravo-labs.com";
inline constexpr const char* kDefaultSignInClientId = "dr_client_KELMDESKTOPWEBUI";
inline constexpr const char* kDefaultSignInMark = "K";

// The path the page reads its settings from; it is no embedded file.
inline constexpr std::string_view kPageSettingsPath = "/settings.json";

// The settings from the environment; an unset or empty variable gives the
// built-in value. Fails, naming the variable, for a base address that is not
// https (plain http only to a loopback host: the tokens travel in it).
Result<PageSettings> page_settings_from_environment();

// Ok for an https address, or an http one whose host is loopback
// (localhost, 127.0.0.0/8, [::1]).
Status check_sign_in_base_url(std::string_view url);

// {"SIGN_IN_BASE_URL": ..., "SIGN_IN_CLIENT_ID": ..., "SIGN_IN_MARK": ...}
std::string page_settings_json(const PageSettings& settings);

// What the page's scheme answers for `path`: the settings file for
// kPageSettingsPath, else the embedded file the table resolves.
Result<ServedFile> serve_page_file(const AssetTable& assets, const PageSettings& settings,
                                   std::string_view path);

}  // namespace kelm::config
