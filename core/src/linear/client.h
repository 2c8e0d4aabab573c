#pragma once
// LinearClient: the one client through which the system talks to Linear's
// GraphQL API. One blocking HTTP POST per call, no cache, no retry.
//
// Built once at start-up and shared through std::shared_ptr<const LinearClient>;
// immutable, so any number of threads may call graphql() at once. Calls block
// for up to the time-out: run them on the task pool, never on the GUI thread or
// the engine loop.
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "linear/error.h"
#include "linear/http_transport.h"
#include "util/env.h"

namespace kelm::linear {

// Linear's public GraphQL endpoint, used when no base URL is configured.
inline constexpr std::string_view DEFAULT_ENDPOINT = "https://api.linear.app/graphql";
inline constexpr std::chrono::milliseconds DEFAULT_TIMEOUT{30000};

// The environment variables tried for the API key, in this order.
inline constexpr std::array<const char*, 3> LINEAR_KEY_VARS = {
    "KELM_LINEAR_API_KEY", "LINEAR_API_KEY", "DRAVO_MIRREL_LINEAR_API_KEY"};

struct LinearConfig {
  std::string api_key;   // sent as is
  std::string base_url;  // the endpoint; Linear's own when empty or blank
  std::optional<std::chrono::milliseconds> timeout;  // 30 seconds when none
};

// The config from LINEAR_KEY_VARS (the first set, valid UTF-8 and not blank,
// trimmed) and LINEAR_BASE_URL (unchanged; empty when unset or not valid
// UTF-8); no time-out. The one-argument form reads the process environment.
LinearConfig config_from_environment(const util::EnvLookup& env);
LinearConfig config_from_environment();

class LinearClient {
 public:
  const std::string& endpoint() const { return endpoint_; }
  std::chrono::milliseconds timeout() const { return timeout_; }

  // Sends {"query"} (plus "variables" when they are a non-empty object) and
  // returns the answer's "data" (JSON null when it has none) or the mapped error.
  LinearResult<nlohmann::json> graphql(std::string_view query,
                                       const nlohmann::json& variables) const;

 private:
  friend LinearResult<std::shared_ptr<const LinearClient>> linear_client_new(
      LinearConfig config, std::shared_ptr<const HttpTransport> http);

  LinearClient(std::string api_key, std::string endpoint, std::chrono::milliseconds timeout,
               std::shared_ptr<const HttpTransport> http)
      : api_key_(std::move(api_key)),
        endpoint_(std::move(endpoint)),
        timeout_(timeout),
        http_(std::move(http)) {}

  // Constant after construction. api_key_ is a secret: never log or show it.
  const std::string api_key_;
  const std::string endpoint_;
  const std::chrono::milliseconds timeout_;
  const std::shared_ptr<const HttpTransport> http_;
};

using LinearClientPtr = std::shared_ptr<const LinearClient>;

// Fails with NoApiKey for a blank key, or Transport when no HTTP client can be
// built. A null transport means libcurl. Neither the endpoint nor the key is
// checked here; a bad one fails each request.
LinearResult<LinearClientPtr> linear_client_new(
    LinearConfig config, std::shared_ptr<const HttpTransport> http = nullptr);

// The same as client.graphql(query, variables).
LinearResult<nlohmann::json> graphql(const LinearClient& client, std::string_view query,
                                     const nlohmann::json& variables);

// The error for a non-empty array of GraphQL errors.
LinearError graphql_errors_to_error(const nlohmann::json& errors);

}  // namespace kelm::linear
