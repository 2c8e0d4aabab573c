/*
 * Checks that fenced report blocks with extreme JSON nesting are refused without crashing, while
 * moderately deep ones still become events. deep_object builds the nested text, which is wrapped
 * in a tagged fence and given to last_fenced_json or report_event. 512 levels are accepted; 600
 * and 200000 are not.
 */
#include <gtest/gtest.h>

#include <string>

#include "linear/method.h"

namespace kelm::linear::method {
namespace {

// {"a":{"a":...{}...}} with `levels` objects.
std::string deep_object(std::size_t levels) {
  std::string text;
  // Starts at 1 because the innermost "{}" is a level itself: 3 gives {"a":{"a":{}}}. Levels must
  // be at least 1, or levels - 1 wraps around.
  for (std::size_t i = 1; i < levels; ++i) text += R"({"a":)";
  text += "{}";
  text += std::string(levels - 1, '}');
  return text;
}

TEST(MethodReportDepth, TooDeepBlockIsNotAnObject) {
  const std::string deep = "```kelm-draft\n" + deep_object(200000) + "\n```";
  EXPECT_FALSE(last_fenced_json(deep, "kelm-draft").has_value());
  EXPECT_FALSE(report_event(deep).has_value());
}

TEST(MethodReportDepth, BlockAtTheLimitStillCounts) {
  const std::string text = "```kelm-draft\n" + deep_object(512) + "\n```";
  auto event = report_event(text);
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ((*event)["kind"], "linear-draft");
  // Comparing lengths shows that the whole nested object was kept, without printing it on failure.
  EXPECT_EQ(event->dump().size(),
            std::string(R"({"draft":,"kind":"linear-draft"})").size() + deep_object(512).size());
}

TEST(MethodReportDepth, TooDeepLaterTagFallsBackToEarlierOne) {
  // The apply report is too deep, so the draft block is what is reported.
  const std::string text =
      "```kelm-draft\n{\"m\":1}\n```\n```kelm-apply-report\n" + deep_object(600) + "\n```";
  auto event = report_event(text);
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ((*event)["kind"], "linear-draft");
}

}  // namespace
}  // namespace kelm::linear::method
