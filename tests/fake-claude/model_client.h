#pragma once
// The fake agent's model client, for its model mode (FAKE_CLAUDE_MODEL_API):
// one blocking POST of a Messages API request to ANTHROPIC_BASE_URL (plain
// http, as the loopback stand-in of the tests serves it), its streamed
// answer put back together into content blocks.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace fake_claude {

struct ModelReply {
  int status = 0;                      // HTTP status; 0 when no answer came
  std::vector<nlohmann::json> blocks;  // the assistant message's content
  std::string error_message;           // from the error body of a failed call
  long long input_tokens = 0;
  long long output_tokens = 0;
};

// `base_url` is "http://HOST:PORT" with an optional path prefix.
ModelReply call_model(const std::string& base_url, const nlohmann::json& request);

// The agent's text for a failed call, as the real agent words it; `base_url`
// names the gateway in the server-side case.
std::string model_error_text(const ModelReply& reply, const std::string& base_url);

}  // namespace fake_claude
