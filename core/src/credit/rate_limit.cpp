/*
 * Decides whether a text reports a rate limit and which reset time it names. Result messages and
 * stderr lines both end in hit_in, which looks for a reset time only after the limit pattern has
 * matched, so a reset time alone is no hit. The result path first requires an error flag, so a
 * successful answer that merely talks about limits is not counted.
 */
#include "credit/rate_limit.h"

#include <re2/re2.h>

#include "util/fixed_regex.h"

namespace kelm::credit {

namespace {

// Initialising a function-local static is thread-safe, so concurrent first callers share one
// regex.
const RE2& rate_limit_re() {
  static const RE2& regex = util::fixed_regex(kRateLimitPattern, "rate-limit regex compiles");
  return regex;
}

const RE2& reset_hint_re() {
  static const RE2& regex = util::fixed_regex(kResetHintPattern, "reset-hint regex compiles");
  return regex;
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kBlank = " \t\n\v\f\r";
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlank);
  return text.substr(first, last - first + 1);
}

std::optional<RateLimitHit> hit_in(std::string_view text) {
  if (!is_rate_limited_text(text)) return std::nullopt;
  return RateLimitHit{extract_reset_hint(text)};
}

}  // namespace

bool is_rate_limited_text(std::string_view text) {
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), rate_limit_re());
}

std::optional<std::string> extract_reset_hint(std::string_view text) {
  re2::StringPiece group;
  if (!RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), reset_hint_re(), &group)) {
    return std::nullopt;
  }
  // The group can end in blanks when no am or pm follows: "resets at 3 tomorrow" captures "3 " and
  // yields "3".
  return std::string(trim(std::string_view(group.data(), group.size())));
}

std::optional<RateLimitHit> rate_limit_in_result(const nlohmann::json& result_message) {
  if (!result_message.is_object()) return std::nullopt;
  const auto is_error = result_message.find("is_error");
  // The type test has to precede get<bool>, which throws on a value of another type.
  if (is_error == result_message.end() || !is_error->is_boolean() || !is_error->get<bool>()) {
    return std::nullopt;
  }
  const auto text = result_message.find("result");
  if (text == result_message.end() || !text->is_string()) return std::nullopt;
  return hit_in(text->get_ref<const std::string&>());
}

std::optional<RateLimitHit> rate_limit_in_stderr(std::string_view line) { return hit_in(line); }

}  // namespace kelm::credit
