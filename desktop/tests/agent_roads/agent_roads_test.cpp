// The roads a session takes, each run with the real agent program and with
// fake-claude, both talking to the same scripted model stand-in: what passes
// with the fake must hold with the program users run.
#include <fstream>
#include <sstream>

#include "agent_road_fixture.h"
#include "fake_http_server.h"
#include "linear/queries.h"
#include "poll_until.h"

namespace kelm::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Compared byte for byte with the tool result the model receives after a denial without a reason,
// so a change of the program's wording must be made here too.
constexpr const char* kDefaultDenial = "Оператор отклонил — предложи и сделай иначе.";

// Looks for a substring in text blocks only. A missing key reads as "", so tool results and other
// block types are passed over, and an empty list gives false.
bool has_text(const std::vector<json>& blocks, const std::string& needle) {
  for (const auto& block : blocks) {
    if (block.value("type", "") == "text" &&
        block.value("text", "").find(needle) != std::string::npos)
      return true;
  }
  return false;
}

// Matches by id alone and ignores "is_error", so the result of a denied tool counts as well; the
// gate test relies on that to see its denial arrive.
bool has_tool_result(const std::vector<json>& blocks, const std::string& id) {
  for (const auto& block : blocks) {
    if (block.value("type", "") == "tool_result" && block.value("tool_use_id", "") == id)
      return true;
  }
  return false;
}

// A tool result's content as text (a string, or the texts of its blocks).
std::string content_text(const json& result) {
  // Without "content" this is a null value, neither string nor array, and the function returns "".
  // The conditional yields a temporary, which the const reference keeps alive to the end of the
  // function.
  const json& content = result.contains("content") ? result["content"] : json();
  if (content.is_string()) return content;
  std::string text;
  if (content.is_array()) {
    // Texts are joined with no separator: blocks "a" and "b" give "ab". A block without a "text"
    // member adds nothing.
    for (const auto& block : content) text += block.value("text", "");
  }
  return text;
}

// A file that does not exist yet reads as "", which lets line_written poll before the agent's
// shell has created it.
std::string file_text(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Tests existence only, which is enough for files made by touch, since no content follows.
bool file_appears(const fs::path& path) {
  return poll_until([&] { return fs::exists(path); }, std::chrono::seconds(20));
}

// The agent's shell creates the file before it writes the line into it, so
// the file counts once its line is whole.
bool line_written(const fs::path& path) {
  return poll_until(
      [&] {
        // The file is read afresh at each poll. The empty check must come first because back() on
        // an empty string is undefined; "исполнено" without its newline keeps the poll going.
        const std::string text = file_text(path);
        return !text.empty() && text.back() == '\n';
      },
      std::chrono::seconds(20));
}

// An open issue of Linear's GraphQL answers, labelled with its product.
json open_issue(const std::string& identifier, const std::string& product) {
  // For "P-1" the id is "id-P-1" and the title "P-1". The brace depth under "labels" matters: the
  // extra pair makes "nodes" an array holding one object, while one pair fewer would make nlohmann
  // build the object itself.
  return {{"id", "id-" + identifier},
          {"identifier", identifier},
          {"title", identifier},
          {"state", {{"name", "Todo"}, {"type", "unstarted"}}},
          {"labels", {{"nodes", {{{"name", product}}}}}},
          {"inverseRelations", {{"nodes", json::array()}}}};
}

json bash(const std::string& command) { return {{"command", command}, {"description", "run"}}; }

TEST_P(AgentRoadTest, ASessionStartsAndItsFirstMessageReachesTheModel) {
  // The first message carries the session's title in guillemets, so the title selects the scripted
  // answer. The answer is registered before the session starts, so that it is in place when the
  // first request comes.
  model_.on_text("«Первое сообщение»", ModelAnswer().say("Работаю в папке work."));
  const std::string id = start_session("Первое сообщение", "regular");
  ASSERT_TRUE(wait_status(id, "ready_for_input"));
  const json first = wait_model_request([](const auto& blocks) {
    return has_text(blocks, "Ты — свободная сессия kelm «Первое сообщение»");
  });
  ASSERT_FALSE(first.is_null()) << "the first message never reached the model";
  auto answer = wait_stream_event(id, [](const json& e) { return e["kind"] == "result"; });
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["raw"].value("result", ""), "Работаю в папке work.");
  EXPECT_FALSE(stored_agent_session(id).empty());
}

// The script is a chain in which each tool result, recognised by its id, triggers the next answer.
// The second touch is therefore requested only after the first one has been approved, run and
// reported back to the model.
TEST_P(AgentRoadTest, ABashUseWaitsAtAGateApproveRunsItDenySendsTheDefaultText) {
  model_.on_text("«Гейт Bash»",
                 ModelAnswer().tool("Bash", bash("touch approved.txt"), "toolu_road_allow"));
  model_.on_tool_result("toolu_road_allow",
                        ModelAnswer().tool("Bash", bash("touch denied.txt"), "toolu_road_deny"));
  model_.on_tool_result("toolu_road_deny", ModelAnswer().say("Понял, иначе."));
  const std::string id = start_session("Гейт Bash", "regular");

  ASSERT_EQ(wait_gate(id, "Bash"), "toolu_road_allow");
  // Checked while the gate is still open: the file must be absent here and appear only after
  // resolve_gate below.
  EXPECT_FALSE(fs::exists(work() / "approved.txt")) << "ran before the operator decided";
  call_ok("resolve_gate", {{"toolUseId", "toolu_road_allow"}, {"approve", true}});
  EXPECT_TRUE(file_appears(work() / "approved.txt"));

  // Both gates of this session are for Bash, so the second one is picked out by its tool_use_id
  // rather than by tool name.
  auto denied = wait_stream_event(id, [](const json& e) {
    return e["kind"] == "gate" && e["tool_use_id"] == "toolu_road_deny";
  });
  ASSERT_TRUE(denied);
  // The message is two spaces, not an empty string: a blank reason must count as none and be
  // replaced by the default text.
  call_ok("resolve_gate",
          {{"toolUseId", "toolu_road_deny"}, {"approve", false}, {"message", "  "}});
  const json after_deny = wait_model_request(
      [](const auto& blocks) { return has_tool_result(blocks, "toolu_road_deny"); });
  auto result = tool_result_of(after_deny, "toolu_road_deny");
  ASSERT_TRUE(result) << after_deny.dump();
  EXPECT_EQ(content_text(*result), kDefaultDenial);
  EXPECT_EQ(result->value("is_error", false), true);
  // Checked after the denial has come back to the model. Any earlier, the file could be missing
  // merely because the command had not run yet.
  EXPECT_FALSE(fs::exists(work() / "denied.txt"));
  EXPECT_TRUE(wait_status(id, "ready_for_input"));
}

// No resolve_gate call is made here. The gate must be settled by the program itself, which the
// event reports as "auto" true with the decision "approve", and the command must really run.
TEST_P(AgentRoadTest, AutonomyAllAllowsByItself) {
  model_.on_text("«Сама»", ModelAnswer().tool("Bash", bash("touch auto.txt"), "toolu_road_auto"));
  model_.on_tool_result("toolu_road_auto", ModelAnswer().say("Готово."));
  const std::string id = start_session("Сама", "regular", "all");
  auto resolved = wait_stream_event(id, [](const json& e) {
    return e["kind"] == "gate-resolved" && e["tool_use_id"] == "toolu_road_auto";
  });
  ASSERT_TRUE(resolved);
  EXPECT_EQ((*resolved)["auto"], true);
  EXPECT_EQ((*resolved)["decision"], "approve");
  EXPECT_TRUE(file_appears(work() / "auto.txt"));
  EXPECT_TRUE(wait_status(id, "ready_for_input"));
}

TEST_P(AgentRoadTest, AnAnswerToAQuestionReachesTheModel) {
  // The outer braces make an array of one question object, and "options" an array of two. The same
  // value is used for the tool's input and again in the operator's answer.
  const json questions = {{{"question", "Какой цвет?"},
                           {"header", "Цвет"},
                           {"options",
                            {{{"label", "Красный"}, {"description", "тёплый"}},
                             {{"label", "Синий"}, {"description", "холодный"}}}},
                           {"multiSelect", false}}};
  model_.on_text("«Вопрос»", ModelAnswer().tool("AskUserQuestion", {{"questions", questions}},
                                                "toolu_road_ask"));
  model_.on_tool_result("toolu_road_ask", ModelAnswer().say("Беру синий."));
  const std::string id = start_session("Вопрос", "regular", "all");  // a question waits anyway

  ASSERT_EQ(wait_gate(id, "AskUserQuestion"), "toolu_road_ask");
  // The choice travels in "updatedInput", which repeats the questions and adds "answers", keyed by
  // the question's full text with the chosen option's label as value. The model must then see that
  // pair as "Какой цвет?"="Синий".
  call_ok("resolve_gate",
          {{"toolUseId", "toolu_road_ask"},
           {"approve", true},
           {"updatedInput", {{"questions", questions}, {"answers", {{"Какой цвет?", "Синий"}}}}}});
  const json answered = wait_model_request(
      [](const auto& blocks) { return has_tool_result(blocks, "toolu_road_ask"); });
  auto result = tool_result_of(answered, "toolu_road_ask");
  ASSERT_TRUE(result) << answered.dump();
  EXPECT_NE(content_text(*result).find("\"Какой цвет?\"=\"Синий\""), std::string::npos)
      << content_text(*result);
  EXPECT_TRUE(wait_status(id, "ready_for_input"));
}

// The approved plan runs: the continued agent is outside plan mode, so its
// Bash use reaches kelm's gate (autonomy safe) and writes the file.
TEST_P(AgentRoadTest, AnApprovedPlanContinuesInExecution) {
  model_.on_text("«План»", ModelAnswer()
                               .say("План: записать approved-plan.txt.")
                               .tool("ExitPlanMode", {{"plan", "1. записать approved-plan.txt"}},
                                     "toolu_road_plan"));
  // This rule answers the message that starts execution after the approval, not the session's
  // first message, which the rule above matches by title.
  model_.on_text(
      "план согласован",
      ModelAnswer().tool("Bash", bash("echo исполнено > approved-plan.txt"), "toolu_road_exec"));
  model_.on_tool_result("toolu_road_exec", ModelAnswer().say("План исполнен."));
  // Any type other than "regular" starts a plan session, hence the "plan" permission mode expected
  // of the first init event.
  const std::string id = start_session("План", "task");

  auto init = wait_stream_event(id, [](const json& e) { return e["kind"] == "init"; });
  ASSERT_TRUE(init);
  EXPECT_EQ((*init)["raw"]["permissionMode"], "plan");
  ASSERT_EQ(wait_gate(id, "ExitPlanMode"), "toolu_road_plan");
  ASSERT_TRUE(wait_status(id, "waiting_approval"));
  // The mode given here becomes the session's autonomy, read back from its row at the end. Under
  // "safe" the Bash use below still waits for the operator.
  call_ok("approve_exit_plan_mode",
          {{"id", id}, {"toolUseId", "toolu_road_plan"}, {"mode", "safe"}});

  ASSERT_EQ(wait_gate(id, "Bash"), "toolu_road_exec")
      << "the continued agent never asked to run" << trail(id);
  // The planning agent's init event belongs to the same session key, so the predicate skips mode
  // "plan" to reach the continued agent's event.
  auto continued = wait_stream_event(id, [](const json& e) {
    return e["kind"] == "init" && e["raw"]["permissionMode"] != "plan";
  });
  ASSERT_TRUE(continued);
  EXPECT_EQ((*continued)["raw"]["permissionMode"], "default");
  call_ok("resolve_gate", {{"toolUseId", "toolu_road_exec"}, {"approve", true}});
  ASSERT_TRUE(line_written(work() / "approved-plan.txt")) << trail(id);
  EXPECT_EQ(file_text(work() / "approved-plan.txt"), "исполнено\n");
  // The data folder belongs to this test and holds one session, so the first row is the right one.
  // It is copied, because the returned array is a temporary that ends with this statement.
  const json row = call_ok("list_sessions", json::object())[0];
  EXPECT_EQ(row["phase"], "exec");
  EXPECT_EQ(row["autonomy"], "safe");
}

// A plan over two products fans out; the wave sessions are new agents and
// run outside plan mode, and so does the plan session restarted later.
TEST_P(AgentRoadTest, FanOutWaveSessionsAndTheRestartedPlanSessionRunOutsidePlanMode) {
  FakeHttpServer linear;
  // Every request gets the project's two issues unless its query is the project search, which gets
  // the project itself. A body that is not JSON parses to a discarded value, fails is_object and
  // also gets the issues. "hasNextPage" false marks the first page as the last.
  linear.set_handler([](const RecordedRequest& request) {
    const json body = json::parse(request.body, nullptr, false);
    json data = {{"project",
                  {{"issues",
                    {{"nodes", {open_issue("P-1", "tovik"), open_issue("P-2", "selvo")}},
                     {"pageInfo", {{"hasNextPage", false}}}}}}}};
    if (body.is_object() && body.value("query", "") == linear::PROJECT_SEARCH_QUERY) {
      data = {{"projects", {{"nodes", {{{"id", "p1"}, {"name", "Proj"}}}}}}};
    }
    return ScriptedResponse::json(json{{"data", data}}.dump());
  });
  // The labels say "tovik" and "selvo", but the second folder carries the "dravo-" prefix that
  // repo_dir tries when the plain name does not exist. The wave session's key uses the folder's
  // name, so it ends in ":dravo-selvo".
  fs::create_directories(dir_ / "projects" / "tovik");
  fs::create_directories(dir_ / "projects" / "dravo-selvo");
  // The harness takes its environment at start, so the one already running is ended and another
  // started with the address of the local Linear server.
  stop_harness();
  start_harness({"KELM_LINEAR_API_KEY=test-key", "LINEAR_BASE_URL=" + linear.url("/graphql")});
  model_.on_text("«Веер»",
                 ModelAnswer()
                     .say("План по двум репо.")
                     .tool("ExitPlanMode", {{"plan", "1. tovik 2. selvo"}}, "toolu_road_fan"));

  // The draft is made directly because start_session has no way to pass a kind and a project key.
  // It names no repositories, while the issues served above are labelled with two products.
  const json row = call_ok("create_draft", {{"title", "Веер"},
                                            {"kind", "Project"},
                                            {"key", "Proj"},
                                            {"repos", json::array()},
                                            {"workdir", work().string()}});
  const std::string id = row.value("id", "");
  call_ok("start_plan_session", {{"id", id}});
  ASSERT_EQ(wait_gate(id, "ExitPlanMode"), "toolu_road_fan");
  call_ok("approve_exit_plan_mode", {{"id", id}, {"toolUseId", "toolu_road_fan"}, {"mode", "all"}});
  for (const std::string repo : {"tovik", "dravo-selvo"}) {
    SCOPED_TRACE(repo);
    auto init =
        wait_stream_event(id + ":" + repo, [](const json& e) { return e["kind"] == "init"; });
    ASSERT_TRUE(init) << "no wave session for " << repo;
    EXPECT_EQ((*init)["raw"]["permissionMode"], "default");
  }
  // Stopped, the fan-out ends: its runner stops, both wave sessions end, and
  // so does the plan's own agent if it was still finishing its turn.
  call_ok("stop_session", {{"id", id}});
  // All conditions must hold in one and the same snapshot. With tovik "completed", dravo-selvo
  // "paused" and the plan session absent, ended is 2 and plan_live false, so the wait ends; a plan
  // session still at work keeps it going.
  ASSERT_TRUE(harness().wait_event("kelm://snapshot", [&](const json& snapshot) {
    int ended = 0;
    bool plan_live = false;
    for (const auto& session : snapshot["sessions"]) {
      const std::string key = session["key"];
      const std::string word = session["status_word"];
      const bool over = word == "completed" || word == "paused";
      if ((key == id + ":tovik" || key == id + ":dravo-selvo") && over) ++ended;
      if (key == id && !over) plan_live = true;
    }
    return ended == 2 && !plan_live;
  }));

  // The plan session's own agent was stopped right after the allow, so its
  // saved conversation may still be in plan mode; restarted now that the
  // row is in execution, it runs outside plan mode.
  call_ok("resume_session", {{"id", id}, {"input", "Итоги?"}});
  // One init event is not enough, as it would be the planning agent's. The list is cleared at each
  // poll because the payloads are walked from the start again, and a repeated event would pass for
  // a second launch.
  std::vector<json> inits;
  ASSERT_TRUE(poll_until(
      [&] {
        inits.clear();
        for (const auto& payload : harness().payloads("kelm://stream-event")) {
          // The exact key comparison leaves out the wave sessions, whose keys continue this id
          // with ":" and a folder name.
          if (payload["session_key"] == id && payload["event"]["kind"] == "init")
            inits.push_back(payload["event"]);
        }
        return inits.size() >= 2;
      },
      std::chrono::seconds(40)))
      << trail(id);
  // Events are kept in order of arrival: index 0 is the planning launch, index 1 the restart.
  EXPECT_EQ(inits[1]["raw"]["permissionMode"], "default");
}

TEST_P(AgentRoadTest, AStoppedSessionResumesItsConversationAfterARestart) {
  model_.on_text("«Память»", ModelAnswer().say("Запомнил: киви-4417."));
  model_.on_text("Какое слово?", ModelAnswer().say("киви-4417"));
  const std::string id = start_session("Память", "regular");
  ASSERT_TRUE(wait_status(id, "ready_for_input"));
  // The agent's id may reach the registry row later than the status reaches a snapshot, so it is
  // polled for. It must be known before the stop, to be compared after the restart.
  ASSERT_TRUE(
      poll_until([&] { return !stored_agent_session(id).empty(); }, std::chrono::seconds(20)));
  const std::string agent_session = stored_agent_session(id);
  call_ok("stop_session", {{"id", id}});
  ASSERT_TRUE(wait_status(id, "paused"));

  // The second harness uses the same data folder and HOME, so whatever lets the session resume
  // must come from disk and not from memory.
  stop_harness();
  start_harness();
  call_ok("resume_session", {{"id", id}, {"input", "Какое слово?"}});
  const json resumed =
      wait_model_request([](const auto& blocks) { return has_text(blocks, "Какое слово?"); });
  ASSERT_FALSE(resumed.is_null());
  // The new question alone would also reach the model from a fresh conversation. Finding the very
  // first message in the same request shows that the saved one was continued.
  bool saw_first = false;
  for (const auto& text : user_texts(resumed)) {
    saw_first = saw_first || text.find("свободная сессия kelm «Память»") != std::string::npos;
  }
  EXPECT_TRUE(saw_first) << "the resumed call lacks the first message: " << resumed.dump();
  auto init = wait_stream_event(id, [](const json& e) { return e["kind"] == "init"; });
  ASSERT_TRUE(init);
  EXPECT_EQ((*init)["session_id"], agent_session);
  EXPECT_EQ((*init)["raw"]["permissionMode"], "default");
  auto answer = wait_stream_event(id, [](const json& e) { return e["kind"] == "result"; });
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["raw"].value("result", ""), "киви-4417");
}

TEST_P(AgentRoadTest, ARateLimitErrorHoldsNewLaunches) {
  model_.on_text("«Лимит»",
                 ModelAnswer::error(429, "rate_limit_error",
                                    "This request would exceed your account's rate limit. Please "
                                    "try again later."));
  const std::string limited = start_session("Лимит", "regular");
  auto result = wait_stream_event(limited, [](const json& e) { return e["kind"] == "result"; });
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)["is_error"], true);
  EXPECT_NE(result->dump().find("429"), std::string::npos) << result->dump();
  // The second session must not start before the limit has been noticed, or it could be launched
  // instead of held.
  ASSERT_TRUE(harness().wait_event("kelm://snapshot",
                                   [](const json& s) { return s["credit"]["limited"] == true; }));

  // No answer is scripted for this title; the session is expected to stay in the queue without
  // asking the model.
  const std::string held = start_session("После лимита", "regular");
  EXPECT_TRUE(wait_status(held, "queued"));
}

const RoadAgent kAgents[] = {{"real_claude", true}, {"fake_claude", false}};

// The agent's name becomes the suffix of each test, as in
// "Agents/AgentRoadTest.AutonomyAllAllowsByItself/fake_claude". GoogleTest needs these suffixes to
// be unique and free of spaces and dashes, which binds the names in kAgents.
INSTANTIATE_TEST_SUITE_P(Agents, AgentRoadTest, ::testing::ValuesIn(kAgents),
                         [](const ::testing::TestParamInfo<RoadAgent>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace kelm::testing
