/*
 * Covers two separate steps on stream events: deriving a report from an assistant message, and
 * forwarding stored records to the page. Both are fed the same message shape, so the pump test can
 * show that a message able to yield a report is still sent on alone.
 */
#include "bridge/stream_event_pump.h"

#include <gtest/gtest.h>

#include "bridge/method_reports.h"
#include "shell_api/headless.h"
#include "temp_dir.h"

namespace kelm::bridge {
namespace {

using nlohmann::json;

json assistant_event(const std::string& text) {
  return {{"kind", "assistant"},
          {"session_id", "x"},
          {"message", {{"role", "assistant"}, {"content", {{{"type", "text"}, {"text", text}}}}}}};
}

TEST(MethodReports, AMethodSessionsMessageIsFollowedByTheReportOfItsFirstTag) {
  // The draft block stands first in the text, yet the triage block is the one reported, so
  // position in the message does not decide.
  const std::string text = "```kelm-draft\n{\"d\":1}\n```\n```kelm-triage\n{\"t\":1}\n```";
  EXPECT_EQ(method_report_follow_up("lm-triage-1", assistant_event(text)),
            (json{{"kind", "linear-triage-queue"}, {"queue", {{"t", 1}}}}));
  EXPECT_EQ(method_report_follow_up("s-1", assistant_event(text)), std::nullopt)
      << "only method sessions report";
  EXPECT_EQ(method_report_follow_up("lm-plan-1", {{"kind", "result"}}), std::nullopt);
  EXPECT_EQ(method_report_follow_up("lm-plan-1", assistant_event("no block")), std::nullopt);
}

// The pump sends what the engine stored, reports included, and makes nothing
// of its own: a report made here would be lost with a dropped live copy.
TEST(Pump, SendsEveryRecordAsItIs) {
  kelm::testing::TempDir dir;
  shell::HeadlessShell shell(dir.path());
  const std::string text = "```kelm-draft\n{\"d\":1}\n```";
  pump_one(shell.events, {3, "s-1", assistant_event(text)});
  // A method session's message with a report block is the case that could tempt the pump into a
  // third event; the count of two below rules that out.
  pump_one(shell.events, {4, "lm-plan-1", assistant_event(text)});
  auto sent = shell.events.payloads("kelm://stream-event");
  ASSERT_EQ(sent.size(), 2u);
  // Searching backwards from position 0 makes this a prefix test, which also fixes the key order
  // seq, session_key, event.
  EXPECT_EQ(sent[0].dump().rfind(R"({"seq":3,"session_key":"s-1","event":{)", 0), 0u);
  EXPECT_EQ(sent[1]["seq"], 4);
}

}  // namespace
}  // namespace kelm::bridge
