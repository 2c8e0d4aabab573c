/*
 * Decides what one browser request means for the waiting sign-in. The request line is split into
 * words, its target is made absolute and parsed, and the path is tested before the query is read.
 * The answer is a plain verdict; sending a page and ending the wait are left to the caller.
 */
#include "selvo/callback_request.h"

#include <optional>

#include "selvo/form_urlencoded.h"
#include "selvo/unicode_space.h"
#include "selvo/url.h"

namespace kelm::selvo {
namespace {

// Must equal the path in the redirect_uri that loopback_sign_in builds, or the real callback would
// be judged kNotFound.
constexpr std::string_view kCallbackPath = "/oauth/callback";

// Text without a newline is taken whole. "GET /x HTTP/1.1\r\n" gives "GET /x HTTP/1.1", and empty
// text gives an empty line, which later fails the word count.
std::string_view request_line(std::string_view request) {
  size_t newline = request.find('\n');
  if (newline == std::string_view::npos) return request;
  std::string_view line = request.substr(0, newline);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

CallbackVerdict verdict(CallbackVerdict::Kind kind, std::string error = {}) {
  CallbackVerdict out;
  out.kind = kind;
  out.error = std::move(error);
  return out;
}

}  // namespace

CallbackVerdict judge_callback_request(std::string_view request, std::string_view expected_state) {
  using Kind = CallbackVerdict::Kind;
  std::vector<std::string_view> words = split_space(request_line(request));
  if (words.size() < 2 || words[0] != "GET") return verdict(Kind::kNotFound);

  std::string_view target = words[1];
  // A request normally carries only a path, which parse_url cannot take without scheme and host.
  // The host added here is just a filler: only path and query are used afterwards.
  std::string absolute = target.starts_with("http://") || target.starts_with("https://")
                             ? std::string(target)
                             : "http://127.0.0.1" + std::string(target);
  auto url = parse_url(absolute);
  if (!url) {
    return verdict(Kind::kUnparsable, "parse Dravo loopback callback: " + url.error().message);
  }
  if (url->path != kCallbackPath) return verdict(Kind::kNotFound);

  std::optional<std::string> code;
  std::optional<std::string> state;
  std::optional<std::string> error;
  // When a name is repeated the last value wins, so "code=a&code=b" yields "b". Unknown names are
  // ignored.
  for (auto& [name, value] : parse_form_urlencoded(url->query.value_or(""))) {
    if (name == "code") {
      code = std::move(value);
    } else if (name == "state") {
      state = std::move(value);
    } else if (name == "error") {
      error = std::move(value);
    }
  }

  // error= is tested first, so the service's own reason is reported and not the missing code that
  // usually comes with it.
  if (error) return verdict(Kind::kRejected, "Dravo OAuth error: " + *error);
  if (state.value_or("") != expected_state) {
    return verdict(Kind::kRejected, "Dravo OAuth state mismatch");
  }
  if (!code || code->empty()) {
    return verdict(Kind::kRejected, "Dravo OAuth callback did not include an authorization code");
  }
  CallbackVerdict out;
  out.kind = Kind::kAccepted;
  out.code = std::move(*code);
  out.state = state.value_or("");
  return out;
}

}  // namespace kelm::selvo
