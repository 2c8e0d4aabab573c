// Approval gates through the engine loop: request tasks, policies, operator
// decisions, the decision log, replay after a restart, and Remove.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "util/json.h"

namespace kelm::orchestrator::testing {
namespace {

using nlohmann::json;
namespace ev = transport::event;
using std::chrono::milliseconds;

// Precondition: the text is valid JSON, since the result is dereferenced without a check. Here it
// is used on stored session records and on control lines that are JSON.
json parse(const std::string& text) { return *util::json_parse(text); }

// The two ids travel apart: request_id sits beside the payload and comes back in the control
// response, while tool_use_id sits inside it and is the one that questions, stored events and
// ResolveGate use.
ev::ControlRequest can_use_tool(const std::string& request_id, const std::string& tool,
                                const json& input, const std::string& tool_use_id) {
  return ev::ControlRequest{request_id, json{{"subtype", "can_use_tool"},
                                             {"tool_name", tool},
                                             {"input", input},
                                             {"tool_use_id", tool_use_id}}};
}

// Fixture for tests that drive one gate from a child's request to its answer. Decisions can be
// observed in three places: the snapshot, the session's stored events and the action log of the
// run. The helpers cover the wait for the first and the reading of the other two.
class GateFlowTest : public EngineTest {
 protected:
  // Starts s-1 (and more keys when given) and brings them to running.
  std::shared_ptr<ScriptedChild> running(EngineRun& run, const std::string& key = "s-1") {
    // The launch must find a free slot. A queued launch spawns nothing, and the lookup of the
    // newest child below would then return the child of another session.
    run.send(order::Start{launch(key)});
    run.settle();
    // Children are indexed in spawn order, so after settle the last index belongs to this key:
    // with two earlier spawns the count is 3 and the index is 2.
    auto child = transport_->wait_child(transport_->spawn_count() - 1);
    // Init is what moves the session on to running. It also leaves an "init" record, which is why
    // the stored counts and kinds in the tests below start with it.
    child->emit(ev::Init{"sid-" + key, json::object()});
    run.wait_for([&](const Snapshot& s) { return is(s, key, LiveSessionState::kRunning); });
    return child;
  }

  // Returns the first snapshot that lists the question. A question's request_id field holds the
  // tool use id, not the id of the control request, so that is what callers pass.
  Snapshot wait_question(EngineRun& run, const std::string& tool_use_id) {
    return run.wait_for(
        [&](const Snapshot& s) {
          for (const auto& q : s.questions) {
            if (q.request_id == tool_use_id) return true;
          }
          return false;
        },
        "question " + tool_use_id);
  }

  // Reduces the stored events of a key to their kinds, in stored order. A record without a kind
  // shows up as "?" instead of throwing, so a mismatch is visible in the failed comparison.
  std::vector<std::string> kinds(const std::string& key) const {
    std::vector<std::string> out;
    for (const auto& text : stored(key)) out.push_back(parse(text).value("kind", "?"));
    return out;
  }

  // Reads the log back from the run store rather than from a snapshot, so an assertion on it
  // proves that the decision was persisted. The load result is dereferenced unchecked, so a run
  // named "desktop" must exist by then.
  std::vector<store::ActionRecord> actions() const {
    return stores_.runs->load_run("desktop")->actions;
  }
};

// Runs one session per row through the same request. Rows that wait are approved by the operator,
// the others by the policy, and both must end with the same response line and the same event
// kinds. Even kAll leaves AskUserQuestion and ExitPlanMode to the operator.
TEST_F(GateFlowTest, EachAutonomyDecidesWhichToolsWait) {
  struct Case {
    const char* name;
    std::optional<gate::Autonomy> policy;
    const char* tool;
    bool waits;
  } cases[] = {
      {"no policy", std::nullopt, "Bash", true},
      {"off", gate::Autonomy::kOff, "Bash", true},
      {"safe", gate::Autonomy::kSafe, "Write", true},
      {"all", gate::Autonomy::kAll, "Bash", false},
      {"all", gate::Autonomy::kAll, "Write", false},
      {"all, question", gate::Autonomy::kAll, "AskUserQuestion", true},
      {"all, plan", gate::Autonomy::kAll, "ExitPlanMode", true},
  };
  // The seven cases leave their sessions running, so the cap has to be at least seven. With a
  // lower one a later launch would be queued and get no child.
  config_.max_sessions = 10;
  auto& run = start_engine();
  int n = 0;
  for (const auto& c : cases) {
    const std::string key = "s-" + std::to_string(++n);
    SCOPED_TRACE(std::string(c.name) + " " + c.tool);
    auto child = running(run, key);
    if (c.policy) run.send(order::SetAutonomy{key, *c.policy});
    // Orders and child events reach the loop through different queues. Without this settle the
    // request could be judged before the policy is in place.
    run.settle();
    const std::string tool_use_id = "toolu_" + key;
    const json input{{"command", "touch x"}};
    child->emit(can_use_tool("req-1", c.tool, input, tool_use_id));
    if (c.waits) {
      Snapshot snap = wait_question(run, tool_use_id);
      EXPECT_TRUE(is(snap, key, LiveSessionState::kWaitingGate));
      // The question is already listed here, so silence on the control channel shows that the
      // agent is really held and not merely answered late.
      EXPECT_FALSE(child->next_control(milliseconds(50)));
      run.send(order::ResolveGate{tool_use_id, gate::Allow{}});
    }
    auto line = child->next_control();
    ASSERT_TRUE(line);
    EXPECT_EQ(
        *line,
        R"({"response":{"request_id":"req-1","response":{"behavior":"allow","updatedInput":{"command":"touch x"}},"subtype":"success"},"type":"control_response"})");
    // The actions of the run add up over the cases, so case n must see exactly n of them. In the
    // third case, for example, the wait ends at three actions with no question left.
    Snapshot snap = run.wait_for([&](const Snapshot& s) {
      return is(s, key, LiveSessionState::kRunning) && s.questions.empty() &&
             s.actions.size() == static_cast<std::size_t>(n);
    });
    // Three records are init, gate and gate-resolved. An automatic approval stores the gate record
    // too, so the count is the same for both kinds of case.
    wait_stored(key, 3);
    EXPECT_EQ(kinds(key), (std::vector<std::string>{"init", "gate", "gate-resolved"}));
    auto resolved = parse(stored(key).back());
    EXPECT_EQ(resolved, (json{{"kind", "gate-resolved"},
                              {"tool_use_id", tool_use_id},
                              {"decision", "approve"},
                              {"message", ""},
                              {"auto", !c.waits}}));
    // The time is copied from the actual record because the test does not fix it. The other fields
    // are compared, and the last one tells an operator's decision from an automatic one.
    EXPECT_EQ(snap.actions.back(),
              (store::ActionRecord{snap.actions.back().at, "", "", tool_use_id, "allow", "",
                                   c.waits ? "operator" : "auto"}));
  }
}

// Policies match the whole session key. The kAll set for "s-1" must not be applied to "s-1:web" by
// prefix, so the Bash request still waits for the operator.
TEST_F(GateFlowTest, APolicyOfASessionIdDoesNotReachItsSubSessions) {
  auto& run = start_engine();
  run.send(order::SetAutonomy{"s-1", gate::Autonomy::kAll});
  auto child = running(run, "s-1:web");
  child->emit(can_use_tool("req-1", "Bash", json{{"command", "make"}}, "toolu_1"));
  Snapshot snap = wait_question(run, "toolu_1");
  EXPECT_EQ(snap.questions[0].repo, "s-1:web");
  EXPECT_FALSE(child->next_control(milliseconds(50)));
}

TEST_F(GateFlowTest, GateEventAndQuestionCarryTheRequest) {
  auto& run = start_engine();
  auto child = running(run);
  child->emit(
      can_use_tool("req-7", "Write", json{{"file_path", "/tmp/a"}, {"content", "x"}}, "toolu_w"));
  Snapshot snap = wait_question(run, "toolu_w");
  ASSERT_EQ(snap.questions.size(), 1u);
  const auto& q = snap.questions[0];
  auto gate_id = stores_.gates->id_of("toolu_w");
  // Two layers are checked: the lookup itself succeeded, and it found a row. Only then may the id
  // be read with the double dereference below.
  ASSERT_TRUE(gate_id && *gate_id);
  EXPECT_EQ(q, (store::QuestionRecord{"toolu_w", "s-1", "", "Write: /tmp/a", "", **gate_id}));
  // The request appears twice in the record: input as JSON, and cmd as the same JSON serialized
  // into a string. Object keys come out sorted, so content precedes file_path although the input
  // was built the other way round.
  EXPECT_EQ(
      stored("s-1").back(),
      R"({"cmd":"{\"content\":\"x\",\"file_path\":\"/tmp/a\"}","input":{"content":"x","file_path":"/tmp/a"},"kind":"gate","tool":"Write","tool_use_id":"toolu_w"})");
  // The question must be in the store as well as in the snapshot, since a restarted engine loads
  // it from there.
  auto rows = stores_.runs->load_run("desktop")->questions;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], q);
  // Compares the position of the long literal with that of the bare "pending" key. If the array
  // began with another entry, or the fields came in another order, the long literal would not be
  // found there. It stops before the value of seq, which the test does not fix.
  EXPECT_EQ(
      serialize_snapshot(snap).find(
          R"("pending":[{"request_id":"toolu_w","session_key":"s-1","prompt":"Write: /tmp/a","seq":)"),
      serialize_snapshot(snap).find(R"("pending":)"));
  EXPECT_NE(serialize_snapshot(snap).find(R"("waiting":1)"), std::string::npos);
}

// A request with nothing but its subtype still becomes a gate. The tool is then "unknown", the
// input is null, and the tool use id is built from session key and request id: "s-1" and "req-9"
// give "s-1:req-9". The operator answers under that id, and the null input is echoed.
TEST_F(GateFlowTest, MissingToolNameAndToolUseIdHaveTheirDefaults) {
  auto& run = start_engine();
  auto child = running(run);
  child->emit(ev::ControlRequest{"req-9", json{{"subtype", "can_use_tool"}}});
  Snapshot snap = wait_question(run, "s-1:req-9");
  EXPECT_EQ(snap.questions[0].prompt, "unknown: null");
  EXPECT_EQ(
      stored("s-1").back(),
      R"({"cmd":"null","input":null,"kind":"gate","tool":"unknown","tool_use_id":"s-1:req-9"})");
  run.send(order::ResolveGate{"s-1:req-9", gate::Allow{}});
  EXPECT_EQ(
      child->next_control(),
      R"({"response":{"request_id":"req-9","response":{"behavior":"allow","updatedInput":null},"subtype":"success"},"type":"control_response"})");
}

TEST_F(GateFlowTest, ControlResponsesAreByteExact) {
  struct Case {
    const char* name;
    gate::GateDecision decision;
    const char* line;
    const char* word;
    const char* message;
  } cases[] = {
      {"allow", gate::Allow{},
       R"({"response":{"request_id":"req-1","response":{"behavior":"allow","updatedInput":{"command":"rm -rf build"}},"subtype":"success"},"type":"control_response"})",
       "approve", ""},
      {"allow with a replaced input", gate::Allow{json{{"command", "rm -rf build/tmp"}}},
       R"({"response":{"request_id":"req-1","response":{"behavior":"allow","updatedInput":{"command":"rm -rf build/tmp"}},"subtype":"success"},"type":"control_response"})",
       "approve", ""},
      {"deny", gate::Deny{"не сейчас"},
       R"({"response":{"request_id":"req-1","response":{"behavior":"deny","message":"не сейчас"},"subtype":"success"},"type":"control_response"})",
       "deny", "не сейчас"},
  };
  auto& run = start_engine();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key = "s-" + std::to_string(++n);
    auto child = running(run, key);
    child->emit(can_use_tool("req-1", "Bash", json{{"command", "rm -rf build"}}, "toolu_" + key));
    wait_question(run, "toolu_" + key);
    run.send(order::ResolveGate{"toolu_" + key, c.decision});
    EXPECT_EQ(child->next_control(), c.line);
    wait_stored(key, 3);
    auto resolved = parse(stored(key).back());
    EXPECT_EQ(resolved["decision"], c.word);
    EXPECT_EQ(resolved["message"], c.message);
    EXPECT_EQ(resolved["auto"], false);
  }
  // The decision is logged after its event is stored, in the same order.
  run.settle();
  auto log = actions();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].decision, "allow");
  EXPECT_EQ(log[1].decision, "allow");
  EXPECT_EQ(log[2].decision, "deny");
  EXPECT_EQ(log[2].why, "не сейчас");
  EXPECT_EQ(log[2].auto_, "operator");
}

TEST_F(GateFlowTest, ASecondDecisionOfTheSameGateHasNoEffect) {
  auto& run = start_engine();
  auto child = running(run);
  child->emit(can_use_tool("req-1", "Bash", json{{"command", "make"}}, "toolu_1"));
  wait_question(run, "toolu_1");
  run.send(order::ResolveGate{"toolu_1", gate::Allow{}});
  ASSERT_TRUE(child->next_control());
  run.wait_for([](const Snapshot& s) { return s.questions.empty(); });
  // Settled only after the question is gone, so the number already covers the first decision and
  // any later increase must come from the two orders below.
  const std::uint64_t seq = run.settle().seq;
  run.send(order::ResolveGate{"toolu_1", gate::Deny{"late"}});
  run.send(order::ResolveGate{"toolu_unknown", gate::Deny{"none"}});
  // An equal seq means that neither the repeated decision nor the one for an unknown id published
  // a snapshot.
  EXPECT_EQ(run.settle().seq, seq);
  EXPECT_FALSE(child->next_control(milliseconds(50)));
  EXPECT_EQ(actions().size(), 1u);
  EXPECT_EQ(kinds("s-1"), (std::vector<std::string>{"init", "gate", "gate-resolved"}));
}

TEST_F(GateFlowTest, AllowingAQuestionLogsTheAnswers) {
  auto& run = start_engine();
  auto child = running(run);
  const json input{{"questions", {{{"question", "Q1"}}, {{"question", "Q2"}}}}};
  child->emit(can_use_tool("req-1", "AskUserQuestion", input, "toolu_q"));
  Snapshot snap = wait_question(run, "toolu_q");
  // The prompt shows the first question and counts the rest: two questions give Q1 and "+1".
  EXPECT_EQ(snap.questions[0].prompt, "Вопрос: Q1 (+1 ещё)");
  json answered = input;
  // Q2 is written first on purpose of order: JSON object keys are sorted, so the logged text
  // starts with Q1.
  answered["answers"] = {{"Q2", "b"}, {"Q1", "a"}};
  run.send(order::ResolveGate{"toolu_q", gate::Allow{answered}});
  auto line = child->next_control();
  ASSERT_TRUE(line);
  // The answers reach the agent inside the updated input, next to the original questions, so the
  // whole object must come back unchanged.
  EXPECT_EQ(parse(*line)["response"]["response"]["updatedInput"], answered);
  wait_stored("s-1", 3);
  EXPECT_EQ(parse(stored("s-1").back())["message"], "Q1: a; Q2: b");
  run.wait_for([](const Snapshot& s) { return s.questions.empty(); });
  ASSERT_EQ(actions().size(), 1u);
  EXPECT_EQ(actions()[0].why, "Q1: a; Q2: b");
  EXPECT_EQ(actions()[0].decision, "allow");
}

// A Result normally turns a session idle, but here two gates are open when it arrives. The session
// stays in the waiting state until the second decision and then goes to running, not to idle.
TEST_F(GateFlowTest, AResultWhileWaitingKeepsTheWaitUntilTheLastGateIsDecided) {
  auto& run = start_engine();
  auto child = running(run);
  child->emit(can_use_tool("req-1", "Bash", json{{"command", "a"}}, "toolu_a"));
  child->emit(can_use_tool("req-2", "Bash", json{{"command", "b"}}, "toolu_b"));
  wait_question(run, "toolu_a");
  wait_question(run, "toolu_b");
  child->emit(ev::Result{"sid", "success", false, json::object()});
  // The result reaches the loop through another queue than the decisions:
  // it must be handled first, or the decisions would come before the result.
  ASSERT_EQ(wait_stored("s-1", 4).size(), 4u);
  run.send(order::ResolveGate{"toolu_a", gate::Allow{}});
  Snapshot snap = run.wait_for([](const Snapshot& s) { return s.questions.size() == 1; });
  EXPECT_TRUE(is(snap, "s-1", LiveSessionState::kWaitingGate));
  run.send(order::ResolveGate{"toolu_b", gate::Deny{"no"}});
  snap = run.wait_for([](const Snapshot& s) { return s.questions.empty(); });
  EXPECT_TRUE(is(snap, "s-1", LiveSessionState::kRunning));
}

// One tool use id has room for one waiter. The second request takes the place of the first, whose
// task then answers with a denial so that the agent is not left without a reply. The later
// decision goes to req-2.
TEST_F(GateFlowTest, TwoRequestsWithOneToolUseIdAnswerTheEarlierWithWaiterDropped) {
  auto& run = start_engine();
  auto child = running(run);
  child->emit(can_use_tool("req-1", "Bash", json{{"command", "a"}}, "toolu_same"));
  wait_question(run, "toolu_same");
  child->emit(can_use_tool("req-2", "Bash", json{{"command", "a"}}, "toolu_same"));
  EXPECT_EQ(
      child->next_control(),
      R"({"response":{"request_id":"req-1","response":{"behavior":"deny","message":"kelm gate error: gate: waiter dropped before decision"},"subtype":"success"},"type":"control_response"})");
  run.settle();
  // The question is keyed by the tool use id, so the repeated request must not add a second entry.
  EXPECT_EQ(run.current().questions.size(), 1u);
  run.send(order::ResolveGate{"toolu_same", gate::Allow{}});
  auto line = child->next_control();
  ASSERT_TRUE(line);
  EXPECT_EQ(parse(*line)["response"]["request_id"], "req-2");
}

TEST_F(GateFlowTest, RemoveDeniesWhatTheSessionWaitsFor) {
  auto& run = start_engine();
  auto child = running(run);
  auto other = running(run, "s-2");
  child->emit(
      can_use_tool("req-1", "AskUserQuestion", json{{"questions", json::array()}}, "toolu_1"));
  // Both children use "req-1". Removing s-1 must pick its gates by session, and the question of
  // s-2 has to survive in the snapshot and in the store.
  other->emit(can_use_tool("req-1", "Bash", json{{"command", "x"}}, "toolu_2"));
  wait_question(run, "toolu_1");
  wait_question(run, "toolu_2");
  run.send(order::Remove{"s-1"});
  EXPECT_EQ(
      child->next_control(),
      R"({"response":{"request_id":"req-1","response":{"behavior":"deny","message":"session deleted"},"subtype":"success"},"type":"control_response"})");
  Snapshot snap = run.wait_for([](const Snapshot& s) { return !find_session(s, "s-1"); });
  ASSERT_EQ(snap.questions.size(), 1u);
  EXPECT_EQ(snap.questions[0].request_id, "toolu_2");
  auto rows = stores_.runs->load_run("desktop")->questions;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].request_id, "toolu_2");
  // The denial on removal is not an operator decision: it leaves neither an action nor a
  // gate-resolved record, only the answer to the agent.
  EXPECT_TRUE(actions().empty());
  EXPECT_EQ(kinds("s-1"), (std::vector<std::string>{"init", "gate"}));
  // The gate row is decided: a later decision changes nothing.
  EXPECT_FALSE(*stores_.gates->resolve("toolu_1", gate::Allow{}, "operator"));
}

TEST_F(GateFlowTest, AControlRequestOfAnotherSubtypeLeavesNoTrace) {
  auto& run = start_engine();
  auto child = running(run);
  const std::uint64_t seq = run.settle().seq;
  child->emit(ev::ControlRequest{"req-1", json{{"subtype", "interrupt"}}});
  // A null payload has no subtype to look up and must be passed over like a foreign one.
  child->emit(ev::ControlRequest{"req-2", nullptr});
  child->emit(ev::Stderr{"marker"});  // handled after both: publishes once
  Snapshot snap = run.wait_for([&](const Snapshot& s) { return s.seq > seq; });
  // Exactly one step is the proof: the stderr marker accounts for it, so the two control requests
  // before it published nothing.
  EXPECT_EQ(snap.seq, seq + 1);
  EXPECT_TRUE(snap.questions.empty());
  EXPECT_EQ(kinds("s-1"), (std::vector<std::string>{"init"}));
  EXPECT_FALSE(child->next_control(milliseconds(50)));
}

// A store in which each operation fails, including list_pending. An engine built on it must
// therefore also come up when there is nothing it can replay.
class FailingGateStore final : public gate::GateStore {
 public:
  Result<std::int64_t> insert(const gate::GateRequest&) override { return fail("disk I/O error"); }
  Result<bool> resolve(std::string_view, const gate::GateDecision&, std::string_view) override {
    return fail("disk I/O error");
  }
  Result<std::vector<gate::GateRequest>> list_pending() override { return fail("disk I/O error"); }
  Result<std::optional<std::int64_t>> id_of(std::string_view) override {
    return fail("disk I/O error");
  }
  Result<std::optional<gate::GateDecision>> decision_of(std::string_view) override {
    return fail("disk I/O error");
  }
};

TEST_F(GateFlowTest, AGateStoreFailureDeniesWithTheGateErrorText) {
  // Only the gate store is replaced. Hub, run store and clock stay those of the fixture, so its
  // transport and the stored() helper still observe this engine.
  OrchestratorDeps deps{hub_, stores_.runs, std::make_shared<FailingGateStore>(), clock_};
  EngineRun run(config_, deps);
  // Waits for the first published snapshot, so the orders below go to an engine that has come up
  // despite the failed store.
  run.wait_for([](const Snapshot& s) { return s.seq >= 1; });
  run.send(order::Start{launch("s-1")});
  run.settle();
  auto child = transport_->wait_child(0);
  child->emit(can_use_tool("req-1", "Bash", json{{"command", "x"}}, "toolu_1"));
  // The message is built in layers: the general gate error prefix, then "gate store", then the
  // store's own text. The agent gets a denial, so a tool never runs because its gate could not be
  // recorded.
  EXPECT_EQ(
      child->next_control(),
      R"({"response":{"request_id":"req-1","response":{"behavior":"deny","message":"kelm gate error: gate store: disk I/O error"},"subtype":"success"},"type":"control_response"})");
  Snapshot snap = run.settle();
  EXPECT_TRUE(snap.questions.empty());
  // No Init was emitted in this test, so even one record would have to come from the failed gate.
  // A gate that was not stored must not be announced.
  EXPECT_TRUE(stored("s-1").empty());
  run.stop();
}

TEST_F(GateFlowTest, PendingGatesAreShownAgainAfterARestart) {
  {
    auto& run = start_engine();
    auto child = running(run);
    child->emit(can_use_tool("req-1", "Bash", json{{"command", "make install"}}, "toolu_1"));
    wait_question(run, "toolu_1");
    // The engine is stopped and destroyed before the next one starts. The stores belong to the
    // fixture and carry the open gate over.
    run.stop();
    run_.reset();
  }
  auto& run = start_engine();
  Snapshot snap = wait_question(run, "toolu_1");
  // Loaded from pending_questions and replayed from the gates table: one entry.
  ASSERT_EQ(snap.questions.size(), 1u);
  EXPECT_EQ(snap.questions[0].prompt, "Bash: make install");
  EXPECT_EQ(snap.questions[0].repo, "s-1");
  wait_stored("s-1", 3);
  // The second gate record comes from the replay, which announces the gate again. That makes three
  // records before the decision and four after it.
  EXPECT_EQ(kinds("s-1"), (std::vector<std::string>{"init", "gate", "gate"}));
  // No child was launched in this second engine, so nobody receives the answer. The decision must
  // still close the question, log the action and clear the stored row.
  run.send(order::ResolveGate{"toolu_1", gate::Deny{"после рестарта"}});
  snap = run.wait_for([](const Snapshot& s) { return s.questions.empty(); });
  ASSERT_EQ(snap.actions.size(), 1u);
  EXPECT_EQ(snap.actions[0].why, "после рестарта");
  EXPECT_TRUE(stores_.runs->load_run("desktop")->questions.empty());
  EXPECT_EQ(kinds("s-1"), (std::vector<std::string>{"init", "gate", "gate", "gate-resolved"}));
}

// Mend: the loop never waits on its own gate queue; more pending gates than
// the queue holds are replayed at the start without a hang.
TEST_F(GateFlowTest, MorePendingGatesThanTheQueueHoldsAreReplayed) {
  for (int i = 0; i < 100; ++i) {
    // The rows are written before the engine exists, so they can only reach it through the replay
    // at the start.
    ASSERT_TRUE(stores_.gates->insert(gate::GateRequest{0, "s-old", "toolu_" + std::to_string(i),
                                                        "Bash", json{{"command", "x"}}, 1}));
  }
  auto& run = start_engine();
  Snapshot snap = run.wait_for([](const Snapshot& s) { return s.questions.size() == 100; });
  // The replay keeps the order of insertion, so the oldest gate is listed first.
  EXPECT_EQ(snap.questions.front().request_id, "toolu_0");
  // A launch that gets through after the replay shows that the loop still takes orders and did not
  // get stuck on its own queue.
  run.send(order::Start{launch("s-1")});
  EXPECT_TRUE(find_session(run.settle(), "s-1"));
  for (int i = 0; i < 100; ++i) {
    run.send(order::ResolveGate{"toolu_" + std::to_string(i), gate::Allow{}});
  }
  snap = run.wait_for([](const Snapshot& s) { return s.questions.empty(); });
  EXPECT_EQ(snap.actions.size(), 100u);
}

// Mend: a permission request of a child that has ended ends with it (it is
// not listed and its task returns), and a gate announced for a queued entry
// is listed but does not change that entry's state.
TEST_F(GateFlowTest, ARequestOfAnEndedChildEndsAndAQueuedEntryKeepsItsState) {
  config_.max_sessions = 1;
  auto& run = start_engine();
  auto child = running(run);
  child->emit(ev::Exit{0});
  run.wait_for([](const Snapshot& s) { return is(s, "s-1", LiveSessionState::kDone); });
  child->emit(can_use_tool("req-1", "Bash", json{{"command", "late"}}, "toolu_late"));
  EXPECT_EQ(
      child->next_control(),
      R"({"response":{"request_id":"req-1","response":{"behavior":"deny","message":"kelm gate error: gate: waiter dropped before decision"},"subtype":"success"},"type":"control_response"})");
  Snapshot snap = run.settle();
  EXPECT_TRUE(snap.questions.empty());
  EXPECT_TRUE(is(snap, "s-1", LiveSessionState::kDone));
  // The answer above went out because the waiter was dropped. The count confirms that no entry
  // stays behind for a child that can no longer use a decision.
  EXPECT_EQ(run.engine().gates->waiting(), 0u);

  // s-1 is done and no longer holds the single slot, so s-busy takes it and s-q has to queue.
  run.send(order::Start{launch("s-busy")});
  run.send(order::Start{launch("s-q")});
  snap = run.settle();
  ASSERT_TRUE(is(snap, "s-q", LiveSessionState::kQueued));
  // A request task of an earlier child of s-q announces its gate.
  ASSERT_TRUE(run.engine().gates->send_event(gate::gate_event::Requested{
      gate::GateRequest{77, "s-q", "toolu_q", "Bash", json{{"command", "x"}}, 1}}));
  snap = wait_question(run, "toolu_q");
  EXPECT_TRUE(is(snap, "s-q", LiveSessionState::kQueued));
  EXPECT_EQ(kinds("s-q"), (std::vector<std::string>{"gate"}));
}

// Mend: the agent answers a decision at once, and its turn may end at once.
// The decision is handled before any event the agent sends after it, so the
// finished turn leaves the session idle, not stuck as running.
TEST_F(GateFlowTest, ATurnThatEndsRightAfterTheDecisionLeavesTheSessionIdle) {
  auto& run = start_engine();
  auto child = running(run);
  // The order under test is a race between two queues, so one pass could succeed by luck. Twenty
  // rounds make a wrong order likely to show.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const std::string id = "toolu_" + std::to_string(round);
    child->emit(can_use_tool("req-" + std::to_string(round), "Bash", json{{"command", "x"}}, id));
    wait_question(run, id);
    run.send(order::ResolveGate{id, gate::Allow{}});
    // Taking the response is the earliest moment at which an agent could go on. The Result follows
    // at once, with no settle between them, since that would hide the race.
    ASSERT_TRUE(child->next_control());
    child->emit(ev::Result{"sid-s-1", "success", false, json{{"type", "result"}}});
    run.wait_for([](const Snapshot& s) { return is(s, "s-1", LiveSessionState::kIdle); }, "idle");
    // A User event brings the idle session back to running, so the next round starts from the same
    // state.
    child->emit(ev::User{"sid-s-1", json::object()});
    run.wait_for([](const Snapshot& s) { return is(s, "s-1", LiveSessionState::kRunning); });
  }
}

// Mend: a tool use whose gate was decided already is answered at once with
// the stored decision instead of waiting for one that can never come.
TEST_F(GateFlowTest, AToolUseAskedAgainAfterItsDecisionGetsThatDecisionAtOnce) {
  auto& run = start_engine();
  auto child = running(run);
  child->emit(can_use_tool("req-1", "Bash", json{{"command", "a"}}, "toolu_a"));
  child->emit(can_use_tool("req-2", "Bash", json{{"command", "b"}}, "toolu_b"));
  wait_question(run, "toolu_a");
  wait_question(run, "toolu_b");
  run.send(order::ResolveGate{"toolu_a", gate::Allow{}});
  run.send(order::ResolveGate{"toolu_b", gate::Deny{"нет"}});
  ASSERT_TRUE(child->next_control());
  ASSERT_TRUE(child->next_control());
  run.wait_for([](const Snapshot& s) { return s.questions.empty(); });

  // The tool use id is old, but the request id and the input are new. The stored Allow holds no
  // replacement input, so the answer echoes "a2" from this request and not "a" from the first.
  child->emit(can_use_tool("req-3", "Bash", json{{"command", "a2"}}, "toolu_a"));
  EXPECT_EQ(
      child->next_control(),
      R"({"response":{"request_id":"req-3","response":{"behavior":"allow","updatedInput":{"command":"a2"}},"subtype":"success"},"type":"control_response"})");
  // A stored denial is repeated together with the operator's message, under the new request id.
  child->emit(can_use_tool("req-4", "Bash", json{{"command", "b"}}, "toolu_b"));
  EXPECT_EQ(
      child->next_control(),
      R"({"response":{"request_id":"req-4","response":{"behavior":"deny","message":"нет"},"subtype":"success"},"type":"control_response"})");
  Snapshot snap = run.settle();
  EXPECT_TRUE(snap.questions.empty());
  EXPECT_TRUE(is(snap, "s-1", LiveSessionState::kRunning));
  // Reusing a decision is not a new one: four requests leave two actions in the log.
  EXPECT_EQ(actions().size(), 2u);
}

}  // namespace
}  // namespace kelm::orchestrator::testing
