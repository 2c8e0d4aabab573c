/*
 * Runs the approval of a plan through the command surface, with scripted agents and a fake Linear
 * server, and checks which orders reach the orchestrator and in what order. Orders are turned into
 * text lines, so a whole sequence is compared at once; a test that has started an agent first
 * notes how many orders were sent and looks only at those after. An approved plan goes on in one
 * of three ways: the same agent resumed, a fresh agent, or a fan-out into waves of sessions, one
 * per repository. The last tests end such a fan-out midway.
 */
#include "plans/plan_approval.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linear/queries.h"
#include "plans_fixture.h"

namespace kelm::desktop::testing {
namespace {

using kelm::testing::FakeClaudeScript;
using kelm::testing::RecordedRequest;
using nlohmann::json;
using orchestrator::LiveSessionState;
using orchestrator::OrchestratorMessage;

// Puts a space before an item only when something is already there, so {"--resume", "x"} gives
// "--resume x" and an empty list gives "".
std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : " ") + item;
  return out;
}

// One order as a line, e.g. "Start s-1 dir=/p prompt=hi args=[--resume x] repo=r issue=K".
std::string describe(const OrchestratorMessage& message) {
  namespace o = orchestrator::order;
  if (auto* start = std::get_if<o::Start>(&message)) {
    const auto& r = start->request;
    // An unset tool or mcp config shows as "-", which keeps it apart from one set to an empty
    // string.
    return "Start " + r.spawn.key + " dir=" + r.spawn.workdir + " prompt=" + r.spawn.prompt +
           " args=[" + join(r.spawn.extra_args) +
           "] tool=" + r.spawn.permission_prompt_tool.value_or("-") +
           " mcp=" + r.spawn.mcp_config.value_or("-") + " repo=" + r.repo + " issue=" + r.issue;
  }
  if (auto* input = std::get_if<o::SendInput>(&message)) {
    return "SendInput " + input->session_key + " " + input->text +
           " images=" + std::to_string(input->images.size());
  }
  if (auto* resolve = std::get_if<o::ResolveGate>(&message)) {
    // Only a plain Allow reads "allow". One that also changes the tool's input reads "other", so
    // an expected "allow" proves the input was left alone.
    const auto* allow = std::get_if<gate::Allow>(&resolve->decision);
    return "ResolveGate " + resolve->tool_use_id +
           (allow && !allow->updated_input ? " allow" : " other");
  }
  if (auto* autonomy = std::get_if<o::SetAutonomy>(&message)) {
    // The mode is printed as its enum number; the tests below expect 1 for "safe" and 2 for "all".
    // Reordering the enum would break them.
    return "SetAutonomy " + autonomy->session_key + " " +
           std::to_string(static_cast<int>(autonomy->mode));
  }
  if (auto* stop = std::get_if<o::Stop>(&message)) return "Stop " + stop->session_key;
  if (auto* end = std::get_if<o::EndInput>(&message)) return "EndInput " + end->session_key;
  // Takes for granted that Remove is the one kind left. A new kind of order needs its own branch
  // above, or std::get throws here.
  return "Remove " + std::get<o::Remove>(message).session_key;
}

// Describes the orders from index `from` on; a `from` at or past the end gives an empty list.
std::vector<std::string> describe_from(const std::vector<OrchestratorMessage>& orders,
                                       size_t from) {
  std::vector<std::string> out;
  for (size_t i = from; i < orders.size(); ++i) out.push_back(describe(orders[i]));
  return out;
}

// A plan agent: reports its session id, asks for ExitPlanMode with tool use
// id "toolu_plan", prints the tool's result once allowed, ends its turn and
// waits for more; at the end of its input it exits.
std::string plan_agent_script(const std::string& session_id) {
  FakeClaudeScript script;
  // Adjacent literals join into one JSON line per out() call. The session id is spliced in
  // unescaped, so it must not contain quotes or backslashes.
  script.read()
      .out(R"({"type":"system","subtype":"init","session_id":")" + session_id + R"("})")
      .out(R"({"type":"control_request","request_id":"req-plan","request":{"subtype":)"
           R"("can_use_tool","tool_name":"ExitPlanMode","input":{},"tool_use_id":"toolu_plan"}})")
      .await_response("req-plan")
      .out(R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result",)"
           R"("tool_use_id":"toolu_plan","content":"Exited Plan Mode"}]},"session_id":")" +
           session_id + R"("})")
      .out(R"({"type":"result","subtype":"success","is_error":false,"session_id":")" + session_id +
           R"("})")
      .read();
  return script.text();
}

// A repository agent that does one turn and exits.
std::string work_agent_script(const std::string& session_id, int pause_ms = 0) {
  FakeClaudeScript script;
  script.read().out(R"({"type":"system","subtype":"init","session_id":")" + session_id + R"("})");
  // The pause sits between init and result, so the session counts as unfinished for that long. The
  // fan-out test gives tovik 200 ms: a next wave that did not wait would be stored before tovik's
  // result.
  if (pause_ms > 0) script.sleep_ms(pause_ms);
  script
      .out(R"({"type":"result","subtype":"success","is_error":false,"session_id":")" + session_id +
           R"("})")
      .exit(0);
  return script.text();
}

class ApprovalTest : public PlanAppTest {
 protected:
  // Waits until the orchestrator lists the question. It is listed under the tool use id
  // ("toolu_plan"), not under the id of the agent's control request ("req-plan").
  void wait_gate(const std::string& tool_use_id) {
    wait_for(
        [&](const orchestrator::Snapshot& s) {
          for (const auto& q : s.questions) {
            if (q.request_id == tool_use_id) return true;
          }
          return false;
        },
        "gate " + tool_use_id);
  }

  void expect_executing(const std::string& id, const std::string& autonomy) {
    auto row = registry_->get_session(id);
    // The first check is that the read worked, the second that the row exists. A failed ASSERT
    // leaves only this helper; the calling test runs on.
    ASSERT_TRUE(row && *row);
    EXPECT_EQ((*row)->autonomy, autonomy);
    EXPECT_EQ((*row)->status_word, "executing");
    EXPECT_EQ((*row)->status_text, "исполнение");
    EXPECT_EQ((*row)->phase, "exec");
    EXPECT_EQ((*row)->tab, registry::Tab::kSessions);
  }
};

// The match is case-sensitive, and the mode is checked before anything else happens: after four
// refused calls no order was sent and the row still has the autonomy it was drafted with.
TEST_F(ApprovalTest, ModeMustBeExactlySafeOrAll) {
  start();
  auto row = draft("План", "ABC-1", "task", {"tovik"});
  for (const char* mode : {"Safe", "ALL", "", "off"}) {
    SCOPED_TRACE(mode);
    auto answer =
        call("approve_exit_plan_mode", {{"id", row.id}, {"toolUseId", "t"}, {"mode", mode}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message,
              std::string("approve_exit_plan_mode: mode должен быть all|safe, не ") + mode);
  }
  EXPECT_TRUE(orders_sent().empty());
  EXPECT_EQ((*registry_->get_session(row.id))->autonomy, "safe");
}

// The agent has reported its session id, so approval can resume it. The order is part of the
// contract: the autonomy is set before the gate opens, and the old agent's input ends before a new
// one starts under the same key.
TEST_F(ApprovalTest, ContinuesInPlaceResumingTheAgent) {
  start();
  const auto folder = project("tovik", plan_agent_script("agent-7"));
  auto row = draft("План", "ABC-1", "task", {"tovik"});
  call_ok("start_plan_session", {{"id", row.id}});
  wait_gate("toolu_plan");
  // Taken once the gate is up, so the orders that started the plan session are not counted.
  const size_t before = orders_sent().size();

  EXPECT_TRUE(call_ok("approve_exit_plan_mode",
                      {{"id", row.id}, {"toolUseId", "toolu_plan"}, {"mode", "all"}})
                  .is_null());
  const std::string dir = folder.string();
  // EndInput is what lets the scripted agent finish its last read and exit. The resumed agent
  // starts with an empty prompt and gets the approval text as a separate input.
  EXPECT_EQ(describe_from(wait_orders(before + 5), before),
            (std::vector<std::string>{
                "SetAutonomy " + row.id + " 2",
                "ResolveGate toolu_plan allow",
                "EndInput " + row.id,
                "Start " + row.id + " dir=" + dir +
                    " prompt= args=[--resume agent-7 --permission-mode default] tool=stdio mcp=- "
                    "repo=tovik issue=ABC-1",
                "SendInput " + row.id + " " + std::string(APPROVE_PLAN_TEXT) + " images=0",
            }));
  expect_executing(row.id, "all");
}

// No agent was started for these rows, so there is no session id to resume. The old session is
// stopped instead of drained, and the approval text travels as the prompt of the new one, with no
// SendInput after it.
TEST_F(ApprovalTest, ContinuesFreshWithoutKnownAgentSession) {
  struct Case {
    const char* name;
    const char* kind;
    std::vector<std::string> repos;
  };
  const std::vector<Case> cases = {
      {"issue with one repository", "Issue", {"dravo"}},
      {"project without a Linear client", "Project", {}},
  };
  start();
  // The server would answer, but start() was called without Linear; the zero request count at the
  // end shows that neither case tried to ask.
  linear_server_.set_handler([](const RecordedRequest&) {
    return data_answer({{"issue", issue_node("ABC-2", "T", "Todo", "unstarted", {"tovik"})}});
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto row = draft("Свежий", "ABC-2", "task", c.repos, c.kind);
    const size_t before = orders_sent().size();
    EXPECT_TRUE(call_ok("approve_exit_plan_mode",
                        {{"id", row.id}, {"toolUseId", "toolu_x"}, {"mode", "safe"}})
                    .is_null());
    const std::string dir = projects_.string();  // "dravo" has no folder here
    // Both cases run in the projects root: the first because its repository has no folder, the
    // second because it names none, which also leaves "repo=" empty.
    EXPECT_EQ(describe_from(wait_orders(before + 4), before),
              (std::vector<std::string>{
                  "SetAutonomy " + row.id + " 1",
                  "ResolveGate toolu_x allow",
                  "Stop " + row.id,
                  "Start " + row.id + " dir=" + dir + " prompt=" + std::string(APPROVE_PLAN_TEXT) +
                      " args=[] tool=stdio mcp=- repo=" + (c.repos.empty() ? "" : c.repos[0]) +
                      " issue=ABC-2",
              }));
    expect_executing(row.id, "safe");
  }
  EXPECT_EQ(linear_server_.request_count(), 0u);
}

// Two repositories in the row are enough to ask Linear, once. The answer labels the issue with
// tovik alone, and the plan goes on as a single session under its own key, not as waves.
TEST_F(ApprovalTest, IssueWithTwoRepositoriesTriesTheFanOutAndContinues) {
  linear_server_.set_handler([](const RecordedRequest&) {
    return data_answer({{"issue", issue_node("ABC-3", "T", "Todo", "unstarted", {"tovik"})}});
  });
  start({.linear = true});
  project("tovik");
  auto row = draft("Два репо", "ABC-3", "task", {"tovik", "dravo"});
  call_ok("approve_exit_plan_mode", {{"id", row.id}, {"toolUseId", "t3"}, {"mode", "all"}});
  EXPECT_EQ(linear_server_.request_count(), 1u);
  const auto orders = describe_from(wait_orders(4), 0);
  ASSERT_EQ(orders.size(), 4u);
  // rfind with position 0 is a prefix test: only the key and the folder, that of the first
  // repository, are compared.
  EXPECT_EQ(orders[3].rfind("Start " + row.id + " dir=" + (projects_ / "tovik").string(), 0), 0u)
      << orders[3];
}

// The row is looked up after the first two orders, so an agent waiting at the gate is let go even
// when the session is unknown. Nothing is stopped or started afterwards.
TEST_F(ApprovalTest, UnknownSessionFailsAfterTheGateIsReleased) {
  start();
  auto answer =
      call("approve_exit_plan_mode", {{"id", "s-gone"}, {"toolUseId", "t"}, {"mode", "safe"}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "session s-gone not found");
  EXPECT_EQ(describe_from(wait_orders(2), 0),
            (std::vector<std::string>{"SetAutonomy s-gone 1", "ResolveGate t allow"}));
}

// The first order already fails, and its error is the command's answer. The row keeps "safe"
// although "all" was asked for: the registry is not written when the order could not be sent.
TEST_F(ApprovalTest, ClosedQueueSendsNothingFurther) {
  start({.run_loop = false});
  auto row = draft("План", "", "task");
  auto answer =
      call("approve_exit_plan_mode", {{"id", row.id}, {"toolUseId", "t"}, {"mode", "all"}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "channel closed");
  EXPECT_EQ((*registry_->get_session(row.id))->autonomy, "safe");
}

TEST_F(ApprovalTest, FansOutIntoBlockerOrderedWaves) {
  // Five open issues over three products: P-3 waits for P-1, P-4 for P-3, so
  // tovik runs in the first and the third wave; P-5 waits for an issue
  // outside the target.
  const json issues = json::array({
      issue_node("P-1", "one", "Todo", "unstarted", {"tovik"}),
      issue_node("P-2", "two", "Todo", "unstarted", {"bug", "selvo"}),
      issue_node("P-3", "three", "Todo", "unstarted", {"palto"}, {{"P-1", "unstarted"}}),
      issue_node("P-4", "four", "Todo", "unstarted", {"tovik"}, {{"P-3", "unstarted"}}),
      issue_node("P-5", "five", "Todo", "unstarted", {"selvo"}, {{"EXT-9", "started"}}),
      issue_node("P-6", "done", "Done", "completed", {"tessa"}),
  });
  // Answers two queries: the search by name yields the id p1, the other returns that project's
  // issues. The issues are captured by value because the server belongs to the fixture and
  // outlives this test's locals.
  linear_server_.set_handler([issues](const RecordedRequest& request) {
    const json body = json::parse(request.body);
    if (body["query"] == linear::PROJECT_SEARCH_QUERY) {
      return data_answer({{"projects", {{"nodes", {{{"id", "p1"}, {"name", "Proj"}}}}}}});
    }
    return data_answer(
        {{"project", {{"issues", {{"nodes", issues}, {"pageInfo", {{"hasNextPage", false}}}}}}}});
  });
  start({.linear = true});
  // The plan has no repository, so its agent runs in the projects root and its script lies there;
  // each repository folder has a script of its own.
  dir_.write("projects/fake-claude.script", plan_agent_script("plan-agent"));
  project("tovik", work_agent_script("tovik-agent", 200));
  project("dravo-selvo", work_agent_script("selvo-agent"));
  project("dravo", work_agent_script("dravo-agent"));

  auto row = draft("Проект", "Proj", "task", {}, "Project");
  call_ok("start_plan_session", {{"id", row.id}});
  wait_gate("toolu_plan");
  const size_t before = orders_sent().size();
  EXPECT_TRUE(call_ok("approve_exit_plan_mode",
                      {{"id", row.id}, {"toolUseId", "toolu_plan"}, {"mode", "all"}})
                  .is_null());
  expect_executing(row.id, "all");

  const auto feed = wait_events(
      row.id, 5, [](const json& e) { return e["kind"] == "wave" || e["kind"] == "done-mark"; });
  ASSERT_EQ(feed.size(), 5u);
  // Traced from the issues: P-1 (tovik) and P-2 (selvo, folder dravo-selvo) have no blockers and
  // form wave 1. P-3 (palto, folder dravo) follows P-1, and P-4 (tovik again) follows P-3. P-5 is
  // listed as left out with its outside blocker, and the completed P-6 appears nowhere.
  EXPECT_EQ(feed[0]["text"], "Волна 1 · нет блокеров — dravo-selvo, tovik");
  EXPECT_EQ(feed[1]["text"], "Волна 2 · разблокирован dravo");
  EXPECT_EQ(feed[2]["text"], "Волна 3 · разблокирован tovik");
  EXPECT_EQ(feed[3]["text"], "Вне веера · внешние блокеры: P-5 (EXT-9)");
  EXPECT_EQ(feed[4], (json{{"kind", "done-mark"}}));

  // A wave session's key is the plan's id, a colon and the repository, so tovik's sessions in
  // waves 1 and 3 share one key.
  const auto start_of = [&](const std::string& repo) {
    return "Start " + row.id + ":" + repo + " dir=" + (projects_ / repo).string() +
           " prompt=/linear:work Proj args=[] tool=stdio mcp=- repo=" + repo + " issue=Proj";
  };
  // After EndInput there is no new Start under the plan's own key: in a fan-out the work is done
  // by the wave sessions alone.
  EXPECT_EQ(
      describe_from(orders_sent(), before),
      (std::vector<std::string>{"SetAutonomy " + row.id + " 2", "ResolveGate toolu_plan allow",
                                "EndInput " + row.id, start_of("dravo-selvo"), start_of("tovik"),
                                start_of("dravo"), start_of("tovik")}));

  // The third wave waited for the first tovik session, and the done mark for
  // the second one (same key): each ended with a result event.
  std::vector<std::int64_t> tovik_results;
  for (const auto& [seq, text] : stored_with_seq(row.id + ":tovik")) {
    if (json::parse(text)["kind"] == "result") tovik_results.push_back(seq);
  }
  // Sequence numbers grow across all sessions of the store, so events of the plan and of tovik can
  // be put in order by comparing them.
  std::vector<std::int64_t> feed_seqs;
  for (const auto& [seq, text] : stored_with_seq(row.id)) {
    const json event = json::parse(text);
    if (event["kind"] == "wave" || event["kind"] == "done-mark") feed_seqs.push_back(seq);
  }
  ASSERT_EQ(tovik_results.size(), 2u);
  ASSERT_EQ(feed_seqs.size(), 5u);
  // Index 2 is wave 3 and index 4 the done mark. Wave 3 must fall between tovik's two results, and
  // the done mark after the second.
  EXPECT_GT(feed_seqs[2], tovik_results[0]);
  EXPECT_LT(feed_seqs[2], tovik_results[1]);
  EXPECT_GT(feed_seqs[4], tovik_results[1]);
  // The plan session's own agent was stopped.
  wait_for([&](const orchestrator::Snapshot& s) {
    // Any ended state will do. A plan session missing from the snapshot does not count as ended,
    // so the wait goes on.
    for (const auto& l : s.sessions) {
      if (l.key == row.id) return orchestrator::has_ended(l.state);
    }
    return false;
  });
}

// Two products, so the plan fans out; their default agents go idle after
// their turn and never end by themselves.
class FanOutStopTest : public ApprovalTest {
 protected:
  // Brings each test to the middle of wave 1, with both sessions idle and the runner waiting for
  // them.
  void SetUp() override {
    linear_server_.set_handler([](const RecordedRequest& request) {
      const json body = json::parse(request.body);
      if (body["query"] == linear::PROJECT_SEARCH_QUERY) {
        return data_answer({{"projects", {{"nodes", {{{"id", "p1"}, {"name", "Proj"}}}}}}});
      }
      // P-3 waits for P-1, so its repository, dravo, belongs to wave 2. A Start for dravo would
      // mean that the fan-out outlived its stop.
      const json issues = json::array(
          {issue_node("P-1", "one", "Todo", "unstarted", {"tovik"}),
           issue_node("P-2", "two", "Todo", "unstarted", {"selvo"}),
           issue_node("P-3", "three", "Todo", "unstarted", {"palto"}, {{"P-1", "unstarted"}})});
      return data_answer(
          {{"project", {{"issues", {{"nodes", issues}, {"pageInfo", {{"hasNextPage", false}}}}}}}});
    });
    start({.linear = true});
    project("tovik");
    project("dravo-selvo");
    project("dravo");
    row_ = draft("Проект", "Proj", "task", {}, "Project");
    call_ok("approve_exit_plan_mode", {{"id", row_.id}, {"toolUseId", "t"}, {"mode", "safe"}});
    wait_state(row_.id + ":tovik", LiveSessionState::kIdle);
    wait_state(row_.id + ":dravo-selvo", LiveSessionState::kIdle);
  }

  // Asks for at least 0 events and so counts what is stored by now; the tests call settle() first
  // to give a wrong extra mark time to show up.
  std::size_t wave_marks() {
    return wait_events(
               row_.id, 0,
               [](const json& e) { return e["kind"] == "wave" || e["kind"] == "done-mark"; })
        .size();
  }

  // Searches all orders sent so far, so a session that was started and has ended since is found
  // too.
  bool started(const std::string& key) {
    for (const auto& order : orders_sent()) {
      const auto* start = std::get_if<orchestrator::order::Start>(&order);
      if (start && start->request.spawn.key == key) return true;
    }
    return false;
  }

  // The plan's row; the keys of the wave sessions are built from its id.
  registry::SessionRecord row_;
};

// Stopping one wave session stops the fan-out: when the wave's sessions end,
// no next wave starts.
TEST_F(FanOutStopTest, StoppingAWaveSessionStopsTheRunner) {
  ASSERT_EQ(state_->wave_runners->running(), 1u);
  EXPECT_EQ(call_ok("stop_session", {{"id", row_.id + ":tovik"}}), nullptr);
  // Checked without polling: the runner must be gone by the time the command returns. Otherwise
  // stopping the second session could complete the wave and start the next.
  EXPECT_EQ(state_->wave_runners->running(), 0u);
  EXPECT_EQ(call_ok("stop_session", {{"id", row_.id + ":dravo-selvo"}}), nullptr);
  wait_state(row_.id + ":tovik", LiveSessionState::kFailed);
  wait_state(row_.id + ":dravo-selvo", LiveSessionState::kFailed);
  settle();
  // The one mark is wave 1 itself. A stopped fan-out adds neither a second wave nor a done mark.
  EXPECT_EQ(wave_marks(), 1u);
  EXPECT_FALSE(started(row_.id + ":dravo"));
}

// Here a single call with the plan's id has to end both wave sessions; neither is stopped by its
// own key.
TEST_F(FanOutStopTest, StoppingThePlanStopsTheRunnerAndItsSessions) {
  EXPECT_EQ(call_ok("stop_session", {{"id", row_.id}}), nullptr);
  EXPECT_EQ(state_->wave_runners->running(), 0u);
  wait_state(row_.id + ":tovik", LiveSessionState::kFailed);
  wait_state(row_.id + ":dravo-selvo", LiveSessionState::kFailed);
  settle();
  EXPECT_EQ(wave_marks(), 1u);
  EXPECT_FALSE(started(row_.id + ":dravo"));
}

// Deleting the plan stops its runner first: nothing of the fan-out is stored
// after the delete.
TEST_F(FanOutStopTest, DeletingThePlanLeavesNothingOfTheFanOut) {
  EXPECT_EQ(call_ok("delete_session", {{"id", row_.id}}), nullptr);
  EXPECT_EQ(state_->wave_runners->running(), 0u);
  // Gives agents that are still shutting down time to store a late event, which the checks below
  // would then find.
  settle();
  EXPECT_TRUE(stored(row_.id).empty());
  EXPECT_TRUE(stored(row_.id + ":tovik").empty());
  EXPECT_TRUE(stored(row_.id + ":dravo-selvo").empty());
  // The sessions must be gone from the live list altogether, whereas a stop leaves them there as
  // failed.
  EXPECT_FALSE(live(row_.id + ":tovik").has_value());
  EXPECT_FALSE(live(row_.id + ":dravo-selvo").has_value());
  EXPECT_FALSE(started(row_.id + ":dravo"));
}

// Both agents stay idle, so this wave never completes. A teardown that waited for it would hang;
// the test passes by coming to an end.
TEST_F(ApprovalTest, TearDownStopsARunnerInTheMiddleOfAWave) {
  linear_server_.set_handler([](const RecordedRequest& request) {
    const json body = json::parse(request.body);
    if (body["query"] == linear::PROJECT_SEARCH_QUERY) {
      return data_answer({{"projects", {{"nodes", {{{"id", "p1"}, {"name", "Proj"}}}}}}});
    }
    const json issues = json::array({issue_node("P-1", "one", "Todo", "unstarted", {"tovik"}),
                                     issue_node("P-2", "two", "Todo", "unstarted", {"selvo"})});
    return data_answer(
        {{"project", {{"issues", {{"nodes", issues}, {"pageInfo", {{"hasNextPage", false}}}}}}}});
  });
  start({.linear = true});
  project("tovik");  // the default agent: idle after its turn, it never ends by itself
  project("dravo-selvo");
  auto row = draft("Проект", "Proj", "task", {}, "Project");
  call_ok("approve_exit_plan_mode", {{"id", row.id}, {"toolUseId", "t"}, {"mode", "safe"}});
  wait_state(row.id + ":tovik", LiveSessionState::kIdle);
  // The stored wave event shows that the runner is under way when the test body returns.
  EXPECT_EQ(wait_events(row.id, 1, [](const json& e) { return e["kind"] == "wave"; }).size(), 1u);
  // The fixture's teardown must not wait for the wave to end.
}

}  // namespace
}  // namespace kelm::desktop::testing
