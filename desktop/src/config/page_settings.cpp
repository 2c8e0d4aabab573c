/*
 * Reads the page's three settings from the environment, checks the sign-in address and turns them
 * into JSON. A bad address fails the reading itself, so no settings value comes out of it.
 * serve_page_file() answers one fixed path from the settings and leaves the others to the asset
 * table.
 */
#include "config/page_settings.h"

#include <curl/curl.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "util/env.h"

namespace kelm::config {

namespace {

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};

std::string setting(const char* name, const char* fallback) {
  std::optional<std::string> value = util::utf8_env_value(name);
  return value && !value->empty() ? *value : fallback;
}

std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* raw = nullptr;
  const CURLUcode rc = curl_url_get(url, part, &raw, 0);
  // Owned before the result is checked, so no return path leaks the text.
  std::unique_ptr<char, CurlTextDeleter> owned(raw);
  if (rc != CURLUE_OK || !owned) return std::nullopt;
  return std::string(owned.get());
}

bool is_loopback_host(const std::string& host) {
  // curl keeps the brackets around an IPv6 host.
  if (host == "localhost" || host == "[::1]") return true;
  if (!host.starts_with("127.")) return false;
  // Four decimal parts, so that a name like 127.example.com is no loopback.
  int dots = 0;
  for (char c : host) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return dots == 3;
}

}  // namespace

Status check_sign_in_base_url(std::string_view text) {
  std::unique_ptr<CURLU, CurlUrlDeleter> url(curl_url());
  if (!url) return fail("out of memory");
  // curl needs a closing NUL, which a string_view does not promise.
  const std::string owned(text);
  // With no flags set curl does not guess a scheme, so a bare host name fails here.
  if (const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), 0);
      rc != CURLUE_OK) {
    return fail(curl_url_strerror(rc));
  }
  const std::string scheme = url_part(url.get(), CURLUPART_SCHEME).value_or("");
  const std::string host = url_part(url.get(), CURLUPART_HOST).value_or("");
  if (scheme == "https") return ok();
  if (scheme == "http" && is_loopback_host(host)) return ok();
  return fail("not an https address (plain http only to a loopback host)");
}

Result<PageSettings> page_settings_from_environment() {
  // Filled by position in member order. All three are strings, so a swapped pair would still
  // compile.
  PageSettings settings{setting(kSignInBaseUrlVariable, kDefaultSignInBaseUrl),
                        setting(kSignInClientIdVariable, kDefaultSignInClientId),
                        setting(kSignInMarkVariable, kDefaultSignInMark)};
  if (auto checked = check_sign_in_base_url(settings.sign_in_base_url); !checked) {
    return fail(std::string(kSignInBaseUrlVariable) + ": " + checked.error().message + ": " +
                settings.sign_in_base_url);
  }
  return settings;
}

std::string page_settings_json(const PageSettings& settings) {
  const nlohmann::ordered_json json = {{"SIGN_IN_BASE_URL", settings.sign_in_base_url},
                                       {"SIGN_IN_CLIENT_ID", settings.sign_in_client_id},
                                       {"SIGN_IN_MARK", settings.sign_in_mark}};
  // Compact output. Bytes that are not valid UTF-8 become replacement characters; the default
  // handler would throw.
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<ServedFile> serve_page_file(const AssetTable& assets, const PageSettings& settings,
                                   std::string_view path) {
  // Must come before the table, whose fallback would answer this path with the HTML page.
  if (path == kPageSettingsPath) {
    return ServedFile{std::string(kPageSettingsPath), content_type_for(kPageSettingsPath),
                      page_settings_json(settings)};
  }
  return assets.serve(path);
}

}  // namespace kelm::config
