#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "transport/stream_json.h"
#include "transport/tasks.h"
#include "transport_fixture.h"
#include "util/json.h"

namespace kelm::transport {
namespace {

using kelm::testing::FakeClaudeScript;
using kelm::testing::read_lines;
using nlohmann::json;
using testing::describe;
using testing::drain_events;
using testing::FakeChildTest;
using testing::next_of;

using ChildIoTest = FakeChildTest;
using namespace std::chrono_literals;

TEST_F(ChildIoTest, EveryStdoutLineTypeBecomesItsEvent) {
  use_script(FakeClaudeScript()
                 .out(R"({"type":"system","subtype":"init","session_id":"s1"})")
                 .out(R"({"type":"assistant","session_id":"s1","message":{"content":[]}})")
                 .out(R"({"type":"user","message":{"role":"user"}})")
                 .out(R"({"type":"control_request","request_id":"r1","request":{"a":1}})")
                 .out(R"({"type":"control_request","request":{"a":1}})")
                 .out(R"({"type":"system","subtype":"init"})")
                 .out(R"({"type":"result"})")
                 .out("\r")
                 .out("")
                 .out("abc")
                 .out("bad \xff\xfe bytes")
                 .out("{\"type\":\"result\",\"subtype\":\"success\",\"is_error\":true}\r\r")
                 .err("to stderr")
                 .raw(R"({"type":"rate_limit_event"})")  // last line has no newline
                 .exit(0));
  auto child = spawn_ok(config());
  auto events = drain_events(child.events);
  // Stderr and stdout are read independently; compare them separately.
  // Stderr, stdout and the exit are reported by three tasks; only the order
  // within each one is fixed.
  std::string out, err, exit;
  for (const auto& e : events) {
    auto& part = std::holds_alternative<event::Stderr>(e) ? err
                 : std::holds_alternative<event::Exit>(e) ? exit
                                                          : out;
    part += describe(e) + "\n";
  }
  EXPECT_EQ(out,
            "Init(s1, {\"session_id\":\"s1\",\"subtype\":\"init\",\"type\":\"system\"})\n"
            "Assistant(\"s1\", {\"content\":[]})\n"
            "User(none, {\"role\":\"user\"})\n"
            "ControlRequest(r1, {\"a\":1})\n"
            "Unknown({\"request\":{\"a\":1},\"type\":\"control_request\"})\n"
            "Unknown({\"subtype\":\"init\",\"type\":\"system\"})\n"
            "Result(none, none, 0, {\"type\":\"result\"})\n"
            "Unknown(\"abc\")\n"
            "Unknown(\"bad \xEF\xBF\xBD\xEF\xBF\xBD bytes\")\n"
            "Result(none, \"success\", 1, "
            "{\"is_error\":true,\"subtype\":\"success\",\"type\":\"result\"})\n"
            "Unknown({\"type\":\"rate_limit_event\"})\n");
  EXPECT_EQ(err, "Stderr(to stderr)\n");
  EXPECT_EQ(exit, "Exit(0)\n");
}

TEST_F(ChildIoTest, BlankLineStillCountsAsActivity) {
  use_script(FakeClaudeScript().read().out("\r").exit(0));
  auto child = spawn_ok(config());
  const auto started = child.stats->get().started;
  EXPECT_EQ(child.stats->get().last_activity, started);
  clock_->advance(7s);
  ASSERT_TRUE(child.input.send(UserInput{"go", {}}));
  EXPECT_EQ(describe(drain_events(child.events)), "Exit(0)\n");
  EXPECT_EQ(child.stats->get().last_activity - started, 7s);
}

// The line cap keeps one runaway line from filling memory; a line of exactly
// the cap is still an ordinary message.
TEST_F(ChildIoTest, LinesOverEightMebibytesAreCountedNotParsed) {
  const std::string head = R"({"type":"x","p":")";
  const std::string tail = R"("})";
  const long long pad = static_cast<long long>(embedded::kMaxLineBytes - head.size() - tail.size());
  use_script(FakeClaudeScript()
                 .raw(head)
                 .fill(pad, "a")
                 .raw(tail)
                 .out("")  // exactly 8 MiB
                 .raw(head)
                 .fill(pad, "a")
                 .raw(tail)
                 .out("\r")  // 8 MiB and \r\n
                 .raw(head)
                 .fill(pad + 1, "a")
                 .raw(tail)
                 .out("")  // one byte over
                 .fill(20 * 1024 * 1024, "b")
                 .out("\r\r")  // far over
                 .out(R"({"type":"result"})")
                 .exit(0));
  auto child = spawn_ok(config());
  auto events = drain_events(child.events);
  // The exit may overtake the last stdout lines; only the stdout order is fixed.
  ASSERT_EQ(events.size(), 6u) << describe(events);
  auto exit = std::find_if(events.begin(), events.end(),
                           [](const auto& e) { return std::holds_alternative<event::Exit>(e); });
  ASSERT_NE(exit, events.end());
  EXPECT_EQ(describe(*exit), "Exit(0)");
  events.erase(exit);
  for (int i : {0, 1}) {
    SCOPED_TRACE(i);
    auto* parsed = std::get_if<event::Unknown>(&events[i]);
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(parsed->raw["p"].get<std::string>().size(), static_cast<size_t>(pad));
  }
  EXPECT_EQ(describe(events[2]), "Unknown({\"oversized_line_bytes\":8388609})");
  EXPECT_EQ(describe(events[3]), "Unknown({\"oversized_line_bytes\":20971520})");
  EXPECT_EQ(describe(events[4]), "Result(none, none, 0, {\"type\":\"result\"})");
}

// A reader that stopped at invalid UTF-8 would leave the pipe full and the
// child blocked on its next write.
TEST_F(ChildIoTest, StderrKeepsReadingPastInvalidUtf8) {
  FakeClaudeScript script;
  script.err("first\r").err("bad \xc3\x28 byte").err("");
  for (int i = 0; i < 2000; ++i) script.err(std::string(100, 'e'));  // more than a pipe holds
  use_script(script.err("last").exit(4));
  auto child = spawn_ok(config());
  auto events = drain_events(child.events);
  std::vector<std::string> lines;
  std::optional<int> exit_code;
  for (const auto& e : events) {
    if (auto* line = std::get_if<event::Stderr>(&e)) lines.push_back(line->line);
    if (auto* exit = std::get_if<event::Exit>(&e)) exit_code = exit->code.value_or(-1);
  }
  EXPECT_EQ(exit_code, 4);
  ASSERT_EQ(lines.size(), 2004u);
  EXPECT_EQ(lines[0], "first");
  EXPECT_EQ(lines[1], "bad \xEF\xBF\xBD( byte");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines.back(), "last");
}

// A child that writes an endless line to stderr must not make the reader
// hold all of it: the line keeps its first 8 MiB, and reading goes on.
TEST_F(ChildIoTest, StderrKeepsTheFirstEightMiBOfAnEndlessLine) {
  const long long cap = 8 * 1024 * 1024;
  use_script(FakeClaudeScript()
                 .err_fill(cap, "a")
                 .err("")  // exactly at the cap
                 .err_fill(3 * cap, "b")
                 .err("\r")  // far over, the \r lost with the rest
                 .err("after")
                 .exit(0));
  auto child = spawn_ok(config());
  std::vector<std::string> lines;
  for (const auto& e : drain_events(child.events)) {
    if (auto* line = std::get_if<event::Stderr>(&e)) lines.push_back(line->line);
  }
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], std::string(static_cast<std::size_t>(cap), 'a'));
  EXPECT_EQ(lines[1], std::string(static_cast<std::size_t>(cap), 'b'));
  EXPECT_EQ(lines[2], "after");
}

TEST_F(ChildIoTest, ExitIsReportedWhileABackgroundChildHoldsThePipes) {
  use_script(FakeClaudeScript().background(5).out(R"({"type":"result"})").exit(3));
  auto child = spawn_ok(config());
  auto exit = next_of<event::Exit>(child.events);
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->code, 3);
}

TEST_F(ChildIoTest, PromptIsWrittenAsTheFirstUserMessage) {
  // The default agent, like the real one, ignores -p and waits for stdin.
  ::setenv("FAKE_CLAUDE_STDIN_LOG", stdin_log().c_str(), 1);
  auto child = spawn_ok(config("k1", "hello there"));
  ::unsetenv("FAKE_CLAUDE_STDIN_LOG");
  auto init = next_of<event::Init>(child.events);
  ASSERT_TRUE(init.has_value());
  auto assistant = next_of<event::Assistant>(child.events);
  ASSERT_TRUE(assistant.has_value());
  EXPECT_EQ(assistant->message["content"][0]["text"], "echo: hello there");
  ASSERT_TRUE(next_of<event::Result>(child.events).has_value());
  child.input.close();
  child.control.close();
  EXPECT_EQ(describe(drain_events(child.events)), "Exit(0)\n");
  EXPECT_EQ(
      read_lines(stdin_log()),
      std::vector<std::string>{
          R"({"message":{"content":[{"text":"hello there","type":"text"}],"role":"user"},"type":"user"})"});
}

TEST_F(ChildIoTest, EmptyPromptWritesNothingFirst) {
  use_script(FakeClaudeScript().stdin_log(stdin_log()).read().exit(0));
  auto child = spawn_ok(config("k1", ""));
  ASSERT_TRUE(child.input.send(UserInput{"", {{"image/png", "AAA"}}}));
  EXPECT_EQ(describe(drain_events(child.events)), "Exit(0)\n");
  EXPECT_EQ(
      read_lines(stdin_log()),
      std::vector<std::string>{
          R"({"message":{"content":[{"source":{"data":"AAA","media_type":"image/png","type":"base64"},"type":"image"}],"role":"user"},"type":"user"})"});
}

TEST_F(ChildIoTest, UserMessageAndControlResponseLinesReachStdinExactly) {
  // Three plain reads: input and control may reach stdin in either order, so
  // waiting for one particular line could consume it early and wait for ever.
  use_script(FakeClaudeScript().stdin_log(stdin_log()).read().read().read().exit(0));
  auto child = spawn_ok(config());
  hub_->register_child("k1", child);
  ASSERT_TRUE(hub_->send_user_message(
      "k1", UserInput{"look", {{"image/png", "AAA"}, {"image/jpeg", "BBB"}}}));
  ASSERT_TRUE(hub_->send_control("k1", stream_json::control_response_deny("r-1", "no")));
  ASSERT_TRUE(hub_->send_control(
      "k1", stream_json::control_response_allow("r-9", json{{"command", "touch x"}})));
  EXPECT_EQ(describe(drain_events(child.events)), "Exit(0)\n");
  // Input and control are separate sources; only the order within each is
  // fixed, so compare sorted.
  auto lines = read_lines(stdin_log());
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(
      lines,
      (std::vector<std::string>{
          R"({"message":{"content":[{"source":{"data":"AAA","media_type":"image/png","type":"base64"},"type":"image"},)"
          R"({"source":{"data":"BBB","media_type":"image/jpeg","type":"base64"},"type":"image"},)"
          R"({"text":"look","type":"text"}],"role":"user"},"type":"user"})",
          R"({"response":{"request_id":"r-1","response":{"behavior":"deny","message":"no"},"subtype":"success"},"type":"control_response"})",
          R"({"response":{"request_id":"r-9","response":{"behavior":"allow","updatedInput":{"command":"touch x"}},"subtype":"success"},"type":"control_response"})"}));
}

// Large lines from several senders at once: each must arrive whole.
TEST_F(ChildIoTest, ConcurrentLinesNeverInterleave) {
  FakeClaudeScript script;
  script.stdin_log(stdin_log()).sleep_ms(200);
  constexpr int kEach = 6;
  for (int i = 0; i < 2 * kEach; ++i) script.read();
  use_script(script.exit(0));
  auto child = spawn_ok(config());
  {
    std::jthread users([&] {
      for (int i = 0; i < kEach; ++i) {
        child.input.send(UserInput{std::string(300 * 1024, static_cast<char>('a' + i)), {}});
      }
    });
    std::jthread controls([&] {
      for (int i = 0; i < kEach; ++i) {
        child.control.send(stream_json::control_response_deny(
            "r" + std::to_string(i), std::string(200 * 1024, static_cast<char>('A' + i))));
      }
    });
  }
  EXPECT_EQ(describe(drain_events(child.events)), "Exit(0)\n");
  const auto lines = read_lines(stdin_log());
  ASSERT_EQ(lines.size(), static_cast<size_t>(2 * kEach));
  int users = 0, controls = 0;
  for (const auto& line : lines) {
    auto value = util::json_parse(line);
    ASSERT_TRUE(value.has_value()) << line.substr(0, 100);
    if ((*value)["type"] == "user") {
      EXPECT_EQ((*value)["message"]["content"][0]["text"].get<std::string>(),
                std::string(300 * 1024, static_cast<char>('a' + users)));
      ++users;
    } else {
      EXPECT_EQ((*value)["response"]["request_id"], "r" + std::to_string(controls));
      ++controls;
    }
  }
  EXPECT_EQ(users, kEach);
  EXPECT_EQ(controls, kEach);
}

// A child that stops reading fills the pipe; a kill must still get through
// while the supervisor is in the middle of a line.
TEST_F(ChildIoTest, KillDuringBlockedWrite) {
  use_script(FakeClaudeScript().hang());
  auto child = spawn_ok(config("k1", std::string(100 * 1024, 'p')));
  hub_->register_child("k1", child);
  std::jthread sender([&] {
    for (int i = 0; i < 3; ++i)
      hub_->send_user_message("k1", UserInput{std::string(512 * 1024, 'x'), {}});
  });
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(hub_->kill("k1"));
  auto exit = next_of<event::Exit>(child.events);
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->code, std::nullopt);
}

}  // namespace
}  // namespace kelm::transport
