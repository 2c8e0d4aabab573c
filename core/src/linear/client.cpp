/*
 * Turns a GraphQL query into one HTTP POST and folds its failures into LinearError values.
 * linear_client_new settles the endpoint, time-out and transport once; after that
 * LinearClient::graphql checks the key, builds the body, posts it and hands the answer to
 * map_answer. There the HTTP status is judged first, then the JSON, then the "errors" array, and
 * only then is "data" taken out.
 */
#include "linear/client.h"

#include <spdlog/spdlog.h>

#include "linear/curl_transport.h"
#include "linear/json_read.h"
#include "util/env.h"
#include "util/text.h"
#include "util/utf8.h"

namespace kelm::linear {
namespace {

// Keeps a long error page from flooding the error text and the debug log.
constexpr std::size_t kMaxErrorBodyBytes = 256;

// An inner CR or LF would start a header of the caller's choosing; curl does
// not refuse them, so the check is ours.
bool is_valid_header_value(std::string_view value) {
  for (const char c : value) {
    // Without the cast, a UTF-8 byte such as 0xC3 is negative where char is signed and would be
    // refused as a control character; as unsigned it is 195 and passes.
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7F) return false;
  }
  return true;
}

std::string request_body(std::string_view query, const nlohmann::json& variables) {
  nlohmann::json body = nlohmann::json::object();
  body["query"] = std::string(query);
  if (variables.is_object() && !variables.empty()) body["variables"] = variables;
  // The replace handler writes U+FFFD for invalid UTF-8 in the query or variables, where the
  // default handler would throw.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

LinearResult<nlohmann::json> map_answer(const HttpResponse& response) {
  // These two come before the range check, which would otherwise turn them into plain API errors
  // and hide the kind from callers.
  if (response.status == 401) return fail(LinearError::unauthorized());
  if (response.status == 429) return fail(LinearError::rate_limited());
  if (response.status < 200 || response.status > 299) {
    // The body can be any bytes, so it is made valid UTF-8 before it is cut. A 502 with the body
    // "Bad gateway" gives "linear status 502: Bad gateway".
    const std::string body = util::utf8_lossy(response.body);
    return fail(LinearError::api("linear status " + std::to_string(response.status) + ": " +
                                 std::string(util::utf8_prefix(body, kMaxErrorBodyBytes))));
  }
  nlohmann::json answer = nlohmann::json::parse(response.body, nullptr, false);
  if (answer.is_discarded()) {
    return fail(LinearError::transport("error decoding response body: not valid JSON"));
  }
  // GraphQL can report failures under status 200, so this comes before "data" is read; a non-empty
  // array wins even when partial data came along.
  if (const nlohmann::json* errors = json_array_at(answer, "/errors");
      errors != nullptr && !errors->empty()) {
    return fail(graphql_errors_to_error(*errors));
  }
  if (answer.is_object()) {
    if (const auto it = answer.find("data"); it != answer.end()) return std::move(*it);
  }
  return nlohmann::json();
}

}  // namespace

LinearConfig config_from_environment(const util::EnvLookup& env) {
  LinearConfig config;
  for (const char* name : LINEAR_KEY_VARS) {
    const std::optional<std::string> value = env(name);
    // An unusable value does not end the search: with KELM_LINEAR_API_KEY set to blanks,
    // LINEAR_API_KEY is still tried.
    if (!value || !util::is_valid_utf8(*value)) continue;
    const std::string_view trimmed = util::trim(*value);
    if (trimmed.empty()) continue;
    config.api_key = std::string(trimmed);
    break;
  }
  if (const std::optional<std::string> base = env("LINEAR_BASE_URL");
      base && util::is_valid_utf8(*base)) {
    config.base_url = *base;
  }
  return config;
}

LinearConfig config_from_environment() { return config_from_environment(&util::env_value); }

LinearResult<LinearClientPtr> linear_client_new(LinearConfig config,
                                                std::shared_ptr<const HttpTransport> http) {
  std::string endpoint = util::trim(config.base_url).empty() ? std::string(DEFAULT_ENDPOINT)
                                                             : std::move(config.base_url);
  const std::chrono::milliseconds timeout = config.timeout.value_or(DEFAULT_TIMEOUT);
  // Checked before the transport is built, so a missing key is reported without touching libcurl.
  if (util::trim(config.api_key).empty()) return fail(LinearError::no_api_key());
  if (http == nullptr) {
    auto curl = CurlTransport::create();
    if (!curl) return fail(LinearError::transport(curl.error().message));
    http = std::move(*curl);
  }
  // The constructor is private and open to this friend function, which std::make_shared could not
  // use.
  return LinearClientPtr(
      new LinearClient(std::move(config.api_key), std::move(endpoint), timeout, std::move(http)));
}

LinearResult<nlohmann::json> LinearClient::graphql(std::string_view query,
                                                   const nlohmann::json& variables) const {
  if (!is_valid_header_value(api_key_)) {
    return fail(LinearError::transport("the API key is not a valid header value"));
  }
  HttpRequest request;
  request.url = endpoint_;
  request.headers = {{"Authorization", api_key_}, {"Content-Type", "application/json"}};
  request.body = request_body(query, variables);
  request.timeout = timeout_;
  auto response = http_->post(request);
  // Covers failures of the exchange itself; a bad HTTP status still arrives here as a response and
  // is left to map_answer.
  if (!response) {
    LinearError error = LinearError::transport(response.error().message);
    spdlog::debug("{}", error.text());
    return fail(std::move(error));
  }
  auto data = map_answer(*response);
  if (!data) spdlog::debug("{}", data.error().text());
  return data;
}

LinearResult<nlohmann::json> graphql(const LinearClient& client, std::string_view query,
                                     const nlohmann::json& variables) {
  return client.graphql(query, variables);
}

// The first error with a known type decides the result and drops the messages gathered so far.
// Otherwise the messages are joined: "a" and "b" become "a; b".
LinearError graphql_errors_to_error(const nlohmann::json& errors) {
  std::string messages;
  std::size_t count = 0;
  if (errors.is_array()) {
    for (const auto& error : errors) {
      ++count;
      // Lower-casing ASCII is enough: no other character lower-cases into the
      // ASCII letters of these words (the Kelvin sign gives a "k", used by none).
      const std::string type = util::ascii_lower(json_string_at(error, "/extensions/type"));
      if (type == "ratelimited" || type == "rate_limited") return LinearError::rate_limited();
      if (type == "authentication" || type == "authentication error" || type == "invalid auth") {
        return LinearError::unauthorized();
      }
      const std::string message = json_string_field(error, "message");
      if (message.empty()) continue;
      if (!messages.empty()) messages += "; ";
      messages += message;
    }
  }
  if (!messages.empty()) return LinearError::api(std::move(messages));
  // Reached when no error carried a message: three such errors give "linear returned 3 error(s)",
  // and a value that is no array gives 0.
  return LinearError::api("linear returned " + std::to_string(count) + " error(s)");
}

}  // namespace kelm::linear
