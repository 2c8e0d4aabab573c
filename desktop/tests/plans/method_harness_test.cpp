// A method session through the real start-up in the headless harness: the
// agent's fenced report becomes the session's report event.
#include <gtest/gtest.h>

#include <algorithm>

#include "fake_claude_script.h"
#include "harness_client.h"
#include "temp_dir.h"

namespace kelm {
namespace {

using nlohmann::json;
using testing::FakeClaudeScript;
using testing::HarnessClient;

TEST(MethodHarness, TheAgentsFencedReportBecomesAReportEvent) {
  testing::TempDir dir;
  // The same value goes into the fence and into the final comparison, so the report must carry the
  // agent's JSON unchanged.
  const json draft = {{"projects", json::array({{{"key", "P1"}, {"name", "Вход"}}})}};
  const json assistant = {
      {"type", "assistant"},
      {"session_id", "11111111-2222-3333-4444-555555555555"},
      {"message",
       {{"role", "assistant"},
        {"content",
         json::array({{{"type", "text"},
                       {"text", "Черновик:\n```kelm-draft\n" + draft.dump() + "\n```"}}})}}}};
  // The script has to be in the projects folder before the session starts, since the agent plays
  // it from there.
  dir.write("projects/fake-claude.script",
            FakeClaudeScript().read().out(assistant.dump()).agent().text());
  HarnessClient harness(testing::HarnessOptions{
      dir / "data",
      KELM_FAKE_CLAUDE,
      {"KELM_PROJECTS_DIR=" + (dir / "projects").string(), "KELM_PLAN_ALLOWED_TOOLS="},
      {"KELM_LINEAR_API_KEY", "LINEAR_API_KEY", "DRAVO_MIRREL_LINEAR_API_KEY", "FAKE_CLAUDE_SCRIPT",
       "FAKE_CLAUDE_STDIN_LOG", "FAKE_CLAUDE_SESSION_ID"}});
  ASSERT_TRUE(harness.setup_ok()) << harness.setup_error();

  auto started = harness.call("start_method_session", {{"method", "plan"}, {"target", "Вход"}});
  ASSERT_TRUE(started.ok) << started.error;
  const std::string key = started.value.get<std::string>();
  // The stream also carries the agent's own message, so the event is matched by session key and by
  // kind together.
  auto report = harness.wait_event("kelm://stream-event", [&](const json& e) {
    return e["session_key"] == key && e["event"]["kind"] == "linear-draft";
  });
  ASSERT_TRUE(report);
  EXPECT_EQ((*report)["event"]["draft"], draft);

  // Stored too, right after the agent's message, so a reload shows it.
  auto stored = harness.call("session_events", {{"sessionKey", key}});
  ASSERT_TRUE(stored.ok) << stored.error;
  // Read back through a command, this checks the stored history and not the live stream awaited
  // above.
  std::vector<std::string> kinds;
  for (const auto& record : stored.value) kinds.push_back(record["event"]["kind"]);
  ASSERT_GE(kinds.size(), 2u);
  const auto at = std::find(kinds.begin(), kinds.end(), "linear-draft");
  ASSERT_NE(at, kinds.end());
  // The neighbour matters, not just the presence: kinds ending in "assistant", "linear-draft"
  // pass, while any other event between the two fails.
  EXPECT_EQ(*(at - 1), "assistant");
}

}  // namespace
}  // namespace kelm
