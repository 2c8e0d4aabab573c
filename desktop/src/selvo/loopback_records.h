#pragma once
// The argument and the result of the sign-in command, and the JSON answer of a
// command that returns an optional text. Plain values; any thread.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "util/result.h"

namespace kelm::selvo {

// What the web UI sends to start a sign-in. Values are kept exactly as sent;
// trimming happens only where the authorize address is built.
struct DravoLoopbackAuthorizeRequest {
  std::string base_url;                      // "baseUrl"
  std::string client_id;                     // "clientId"
  std::string code_challenge;                // "codeChallenge"
  std::string state;                         // "state"
  std::optional<std::string> scope;          // "scope", absent or null: none
  std::optional<std::string> provider_hint;  // "providerHint", absent or null: none
};

// Reads the request from a JSON object (members by exact name, others skipped)
// or from an array of the six values in field order. The error is the record
// reader's own text ("missing field `state`", "invalid type: integer `1`,
// expected a string", "invalid length 4, expected struct
// DravoLoopbackAuthorizeRequest with 6 elements").
Result<DravoLoopbackAuthorizeRequest> read_loopback_authorize_request(const nlohmann::json& value);

struct LoopbackAuthorizeResult {
  std::string code;          // never empty
  std::string state;         // the callback's state, equal to the request's
  std::string redirect_uri;  // "http://127.0.0.1:<port>/oauth/callback"

  bool operator==(const LoopbackAuthorizeResult&) const = default;
};

// {"code":…,"state":…,"redirectUri":…} in this key order.
nlohmann::ordered_json to_json(const LoopbackAuthorizeResult& result);

// A command answer for an optional text: null for none, else the JSON string.
nlohmann::ordered_json optional_text_json(const std::optional<std::string>& text);

}  // namespace kelm::selvo
