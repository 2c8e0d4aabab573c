#pragma once
// The account service's authorize address for one sign-in. Pure; any thread.
#include <string>
#include <string_view>

#include "selvo/loopback_records.h"
#include "util/result.h"

namespace kelm::selvo {

// baseUrl trimmed and stripped of trailing "/", then "/oauth/authorize", with
// the query response_type, client_id, redirect_uri, code_challenge,
// code_challenge_method, state, prompt and, when not blank, scope and
// provider_hint (values trimmed). Fails with the URL parser's text.
Result<std::string> build_authorize_address(const DravoLoopbackAuthorizeRequest& request,
                                            std::string_view redirect_uri);

}  // namespace kelm::selvo
