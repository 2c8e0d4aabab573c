#pragma once
// Recognising the agent's reports that the subscription's rate limit was hit,
// and the reset time such a report names. Pure functions over texts and JSON
// values; any thread. The patterns are compiled once, on first use; the
// process stops with "rate-limit regex compiles" or "reset-hint regex
// compiles" should one not compile.
//
// The engine loop calls, for a result of a child:
//   if (auto hit = credit::rate_limit_in_result(result.raw)) {
//     window.mark_limited(now_ms, hit->reset_hint); session.rate_limited = true; }
// and the same with rate_limit_in_stderr(line.line) for each stderr line.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kelm::credit {

// The rate-limit pattern (case-insensitive, Cyrillic included).
inline constexpr const char* kRateLimitPattern =
    "(?i)(rate[ -]?limit|usage limit|too many requests|\\b429\\b|limit reached|"
    "reached your (usage|limit)|usage cap|превышен лимит|лимит запросов|достигнут лимит)";
// The reset-time pattern; its first group is the time as the agent wrote it.
inline constexpr const char* kResetHintPattern =
    "(?i)reset[s]?\\s+(?:at\\s+)?(\\d{1,2}(?::\\d{2})?\\s*(?:am|pm)?)";

// Whether the rate-limit pattern matches anywhere in `text`.
bool is_rate_limited_text(std::string_view text);

// The first group of the first reset-hint match, without surrounding white
// space; none when nothing matches.
std::optional<std::string> extract_reset_hint(std::string_view text);

// A detected rate limit and the reset time it names, if any.
struct RateLimitHit {
  std::optional<std::string> reset_hint;
  bool operator==(const RateLimitHit&) const = default;
};

// A result message of the agent ({"type":"result", ...}) reports a rate
// limit when its "is_error" is true and its "result" text matches.
std::optional<RateLimitHit> rate_limit_in_result(const nlohmann::json& result_message);

// Any stderr line of a child that matches reports a rate limit.
std::optional<RateLimitHit> rate_limit_in_stderr(std::string_view line);

}  // namespace kelm::credit
