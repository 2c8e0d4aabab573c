/*
 * Checks how a JSON report is picked out of free text. last_fenced_json finds the block for one
 * tag, and report_event tries several tags and wraps the object it finds in an event with a
 * "kind". The tests are pure text in, JSON out, with no result expressed as an empty optional.
 */
#include "linear/method.h"

#include <gtest/gtest.h>

namespace kelm::linear::method {
namespace {

using nlohmann::json;

TEST(LastFencedJson, PicksTheLastCompleteBlockOfTheTag) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<json> expected;
  };
  // The last complete block decides, even when its content is bad: "{oops" gives nothing instead
  // of going back to {"a":1}. A block that is opened but not closed is skipped, so the earlier one
  // counts, yet an opener that ends the text without a line feed gives nothing.
  const Case cases[] = {
      {"single", "intro\n```kelm-draft\n{\"a\":1}\n```\n", json{{"a", 1}}},
      {"second of two wins", "```kelm-draft\n{\"a\":1}\n```\n```kelm-draft\n{\"a\":2}\n```",
       json{{"a", 2}}},
      {"bad second is none, not the first",
       "```kelm-draft\n{\"a\":1}\n```\n```kelm-draft\n{oops\n```", std::nullopt},
      {"unclosed last keeps the previous",
       "```kelm-draft\n{\"a\":1}\n```\n```kelm-draft\n{\"a\":2}\n", json{{"a", 1}}},
      {"opener at the very end without line feed", "```kelm-draft\n{\"a\":1}\n```\n```kelm-draft",
       std::nullopt},
      {"words after the tag on the opener line", "```kelm-draft json\n{\"a\":3}\n```",
       json{{"a", 3}}},
      {"fence not at line start", "```kelm-draft\n  {\"a\":4}  ```", json{{"a", 4}}},
      {"array is not an object", "```kelm-draft\n[1,2]\n```", std::nullopt},
      {"other tag only", "```kelm-triage\n{\"a\":1}\n```", std::nullopt},
      {"no block", "just text", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(last_fenced_json(c.text, "kelm-draft"), c.expected);
  }
}

TEST(ReportEvent, FirstTagInPriorityOrderWins) {
  std::string both = "```kelm-draft\n{\"d\":1}\n```\n```kelm-triage\n{\"t\":1}\n```";
  // The key that holds the payload depends on the tag: "queue" here, "report" and "schedule"
  // below.
  EXPECT_EQ(report_event(both), (json{{"kind", "linear-triage-queue"}, {"queue", {{"t", 1}}}}));

  std::string with_apply =
      "```kelm-draft\n{\"d\":1}\n```\n```kelm-apply-report\n{\"ok\":true}\n```";
  EXPECT_EQ(report_event(with_apply),
            (json{{"kind", "linear-apply-report"}, {"report", {{"ok", true}}}}));

  // A tag whose last block is not an object falls through to the next tag.
  std::string fallthrough = "```kelm-hunt-report\n[]\n```\n```kelm-schedule\n{\"s\":1}\n```";
  EXPECT_EQ(report_event(fallthrough),
            (json{{"kind", "linear-schedule"}, {"schedule", {{"s", 1}}}}));

  // Without a block there is no event at all, not an event with an empty payload.
  EXPECT_EQ(report_event("no blocks here"), std::nullopt);
}

}  // namespace
}  // namespace kelm::linear::method
