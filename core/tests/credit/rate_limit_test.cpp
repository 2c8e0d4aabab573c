/*
 * Pins how a rate limit is recognised in agent output and how the reset time is taken from the
 * text. The two text matchers are tested alone first, then the detectors for result messages and
 * stderr, which report both findings in one hit. The last test passes such a hit on to a
 * CreditWindow and checks the hold and the status. An empty optional means no limit was found,
 * while a hit with an empty hint is a limit whose text names no reset time.
 */
#include "credit/rate_limit.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "credit/window.h"

namespace kelm::credit {
namespace {

TEST(RateLimitPattern, MatchesTheLimitWordsInAnyCaseCyrillicIncluded) {
  struct Case {
    const char* text;
    bool limited;
  };
  // The number 429 counts only when it stands alone, so "14290", "4291" and "a429" do not match.
  // Between "rate" and "limit" a blank, a hyphen or nothing is accepted, but not an underscore.
  // The bare word for limit is too little in either language. The mixed-case Russian rows need
  // case folding beyond ASCII.
  const Case cases[] = {
      {"rate limit", true},
      {"Rate-Limit exceeded", true},
      {"RATELIMIT", true},
      {"rate_limit", false},
      {"Claude AI usage limit reached", true},
      {"Too Many Requests", true},
      {"HTTP 429", true},
      {"API Error: Request rejected (429) · This request would exceed your account's rate limit. "
       "Please try again later.",
       true},
      {"code 429: slow down", true},
      {"14290 tokens", false},
      {"4291", false},
      {"a429", false},
      {"limit reached", true},
      {"You have reached your usage quota", true},
      {"you REACHED YOUR LIMIT", true},
      {"reached your plan", false},
      {"usage cap hit", true},
      {"превышен лимит", true},
      {"Превышен лимит токенов", true},
      {"ПРЕВЫШЕН ЛИМИТ", true},
      {"Лимит запросов исчерпан", true},
      {"ЛИМИТ ЗАПРОСОВ", true},
      {"Достигнут лимит", true},
      {"дОСТИГНУТ ЛИМИТ", true},
      {"превышен  лимит", false},
      {"лимит", false},
      {"limit", false},
      {"API Error: 529 Overloaded. This is a server-side issue, usually temporary", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_rate_limited_text(c.text), c.limited) << "\"" << c.text << "\"";
  }
}

TEST(ResetHintPattern, TakesTheFirstResetTimeAsWritten) {
  struct Case {
    const char* text;
    std::optional<std::string> hint;
  };
  // A hint is an hour of one or two digits with optional minutes and an optional am or pm, kept in
  // its original spelling. "reset at 123" therefore gives "12", and "resets at 5 and more" gives
  // "5" without the trailing blank. The word "at" may be missing, but the blank after "reset" may
  // not.
  const Case cases[] = {
      {"rate limit reached, resets at 5pm", "5pm"},
      {"Your limit will reset at 5:30 PM.", "5:30 PM"},
      {"resets 11am", "11am"},
      {"RESETS AT 7", "7"},
      {"Resets at 9 pm (Europe/Berlin)", "9 pm"},
      {"reset  at   10:05am", "10:05am"},
      {"resets at 5 and more", "5"},
      {"reset at 123", "12"},
      {"resets at 5pm, resets at 6pm", "5pm"},
      {"resets at noon", std::nullopt},
      {"resetat 5", std::nullopt},
      {"resets at :30", std::nullopt},
      {"no time here", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extract_reset_hint(c.text), c.hint) << "\"" << c.text << "\"";
  }
}

// The subtype stays "success" even for errors, so a detector has to go by is_error. The text is a
// JSON value so that a test can also pass null.
nlohmann::json result(bool is_error, nlohmann::json text) {
  return {{"type", "result"},
          {"subtype", "success"},
          {"is_error", is_error},
          {"result", std::move(text)},
          {"usage", {{"input_tokens", 10}, {"output_tokens", 2}}}};
}

TEST(RateLimitDetection, OnlyErrorResultsWithAMatchingTextCount) {
  const std::string limit_text = "Claude usage limit reached. Your limit resets at 5pm.";
  EXPECT_EQ(rate_limit_in_result(result(true, limit_text)), RateLimitHit{"5pm"});
  // The same text in a successful result is just an answer that mentions limits, and it must not
  // count as a hit.
  EXPECT_EQ(rate_limit_in_result(result(false, limit_text)), std::nullopt);
  EXPECT_EQ(rate_limit_in_result(result(true, "API Error: 529 Overloaded.")), std::nullopt);
  EXPECT_EQ(rate_limit_in_result(result(true, nullptr)), std::nullopt);
  nlohmann::json no_text = result(true, "");
  // A missing key is a different case from the null value above, and neither may throw.
  no_text.erase("result");
  EXPECT_EQ(rate_limit_in_result(no_text), std::nullopt);
  nlohmann::json stringly = result(true, limit_text);
  // The flag must be a JSON boolean; a string that reads "true" is not accepted.
  stringly["is_error"] = "true";
  EXPECT_EQ(rate_limit_in_result(stringly), std::nullopt);
  // A message that is no object at all gives no hit, even though its text would match.
  EXPECT_EQ(rate_limit_in_result(nlohmann::json("rate limit")), std::nullopt);

  EXPECT_EQ(rate_limit_in_stderr("Error: rate limit reached, resets at 5pm"), RateLimitHit{"5pm"});
  EXPECT_EQ(rate_limit_in_stderr("Достигнут лимит"), RateLimitHit{std::nullopt});
  EXPECT_EQ(rate_limit_in_stderr("warning: slow filesystem"), std::nullopt);
}

// How the real agent reports a limit: an error result, never a stderr line.
TEST(RateLimitDetection, TheRealAgentsErrorResultHoldsLaunchesAndFillsTheStatus) {
  const auto line = nlohmann::json::parse(R"({"type":"result","subtype":"success","is_error":true,
      "result":"API Error: Request rejected (429) · This request would exceed your account's rate limit. Please try again later.",
      "session_id":"9f1c","usage":{"input_tokens":0,"output_tokens":0}})");
  constexpr std::int64_t now = 1'700'000'000'000;
  CreditWindow window(1'000'000);
  // These 4000 tokens are the window's whole content at the hit, so they become the learned total
  // in place of the budget of 1,000,000.
  window.record(now - 60'000, 4000);  // an earlier turn
  window.record(now, 0);              // this result's own usage

  auto hit = rate_limit_in_result(line);
  ASSERT_TRUE(hit);
  window.mark_limited(now, hit->reset_hint);

  EXPECT_TRUE(window.on_hold(now + 1));
  // The hold is counted from the hit at now, not from the moment of the query one millisecond
  // later. The hint is empty because the text says "try again later" without a time.
  EXPECT_EQ(window.snapshot(now + 1),
            (CreditStatus{4000, 4000, true, now + kHoldMs, std::nullopt}));
}

}  // namespace
}  // namespace kelm::credit
