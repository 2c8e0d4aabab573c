/*
 * Builds the address the browser is sent to for a sign-in: the base is normalised and parsed
 * first, so a bad base fails before any query is assembled, then the parameters are collected as
 * pairs, encoded together and attached.
 */
#include "selvo/authorize_address.h"

#include "selvo/form_urlencoded.h"
#include "selvo/url.h"
#include "util/text.h"

namespace kelm::selvo {

Result<std::string> build_authorize_address(const DravoLoopbackAuthorizeRequest& request,
                                            std::string_view redirect_uri) {
  // Removing every trailing slash avoids a doubled one: a base ending in "/app//" gives
  // "/app/oauth/authorize".
  std::string_view base = util::trim(request.base_url);
  while (base.ends_with('/')) base.remove_suffix(1);
  auto url = parse_url(std::string(base) + "/oauth/authorize");
  if (!url) return tl::unexpected(url.error());

  std::vector<FormPair> pairs = {
      {"response_type", "code"},
      {"client_id", std::string(util::trim(request.client_id))},
      {"redirect_uri", std::string(redirect_uri)},
      {"code_challenge", std::string(util::trim(request.code_challenge))},
      {"code_challenge_method", "S256"},
      {"state", std::string(util::trim(request.state))},
      {"prompt", "login"},
  };
  // An optional value of only blanks is dropped like a missing one, so the query never carries an
  // empty "scope=" or "provider_hint=".
  const auto add_when_given = [&](const char* name, const std::optional<std::string>& value) {
    if (!value) return;
    std::string_view trimmed = util::trim(*value);
    if (!trimmed.empty()) pairs.emplace_back(name, std::string(trimmed));
  };
  add_when_given("scope", request.scope);
  add_when_given("provider_hint", request.provider_hint);
  return with_query(url->href, form_urlencode(pairs));
}

}  // namespace kelm::selvo
