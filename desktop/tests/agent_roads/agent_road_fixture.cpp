#include "agent_road_fixture.h"

#include "agent_home.h"

namespace kelm::testing {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Limits one wait, so a test with several waits may take longer in total.
constexpr std::chrono::seconds kRoadWait{40};

}  // namespace

void AgentRoadTest::SetUp() {
  if (GetParam().real) {
    std::string why;
    program_ = real_agent_program(why);
    // The skip returns from SetUp before a harness exists, yet TearDown still runs; stop_harness
    // therefore accepts a null harness.
    if (program_.empty()) GTEST_SKIP() << why;
  } else {
    program_ = KELM_FAKE_CLAUDE;
  }
  work_ = dir_ / "work";
  fs::create_directories(work_);
  fs::create_directories(dir_ / "projects");
  start_harness();
}

void AgentRoadTest::TearDown() {
  // Stopping comes first, so that requests made up to the harness's end are checked too.
  stop_harness();
  for (const auto& request : model_.requests()) {
    // Drops the query string: "/v1/messages?x=1" is compared as "/v1/messages". Without a "?" the
    // whole target stays.
    const std::string path = request.target.substr(0, request.target.find('?'));
    EXPECT_TRUE(request.method == "POST" &&
                (path == "/v1/messages" || path == "/v1/messages/count_tokens"))
        << "the agent asked the stand-in for " << request.method << " " << request.target;
  }
}

void AgentRoadTest::start_harness(const std::vector<std::string>& extra_env) {
  AgentEnvironment env = prepare_agent_home(dir_ / "home", model_.base_url());
  env.set.push_back("KELM_PROJECTS_DIR=" + (dir_ / "projects").string());
  // Set but empty, which makes plan_allowed_tools return no tools without reading the MCP files of
  // the home or work folder.
  env.set.push_back("KELM_PLAN_ALLOWED_TOOLS=");
  // Keys and folders from the environment of whoever runs the tests must not reach the harness.
  for (const char* name : {"KELM_LINEAR_API_KEY", "LINEAR_API_KEY", "DRAVO_MIRREL_LINEAR_API_KEY",
                           "LINEAR_BASE_URL", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
    env.unset.push_back(name);
  }
  env.set.insert(env.set.end(), extra_env.begin(), extra_env.end());
  harness_ = std::make_unique<HarnessClient>(
      HarnessOptions{dir_ / "data", program_.string(), env.set, env.unset});
  // Should a new harness number its snapshots from a low value, a higher mark kept from the last
  // one would make wait_status pass over them.
  snapshots_seen_ = 0;
  ASSERT_TRUE(harness_->setup_ok()) << harness_->setup_error();
}

// A second call does nothing because the pointer is reset, so a test may stop the harness itself
// before TearDown.
void AgentRoadTest::stop_harness() {
  if (harness_) {
    EXPECT_EQ(harness_->finish(), 0);
  }
  harness_.reset();
}

json AgentRoadTest::call_ok(const std::string& cmd, const json& args) {
  auto answer = harness_->call(cmd, args);
  // A fatal assertion needs a void function, so a failed command is recorded and the test goes on
  // with the value the answer holds.
  EXPECT_TRUE(answer.ok) << cmd << ": " << answer.error;
  return answer.value;
}

std::string AgentRoadTest::start_session(const std::string& title, const std::string& session_type,
                                         const std::optional<std::string>& autonomy) {
  const json row = call_ok("create_draft", {{"title", title},
                                            {"kind", "Issue"},
                                            {"key", ""},
                                            {"repos", json::array()},
                                            {"workdir", work_.string()},
                                            {"sessionType", session_type}});
  const std::string id = row.value("id", "");
  // Sent between the draft and the start, so that the mode is in place when the session starts;
  // without a mode the command is left out.
  if (autonomy) call_ok("set_autonomy", {{"id", id}, {"mode", *autonomy}});
  call_ok("start_plan_session", {{"id", id}});
  return id;
}

// Accepts just a snapshot newer than the last accepted one. After a match at seq 7, snapshot 7 no
// longer counts even if it shows the wanted word, so two waits for one word need two snapshots. A
// timeout leaves the mark as it was.
bool AgentRoadTest::wait_status(const std::string& key, const std::string& status_word) {
  auto found = harness_->wait_event(
      "kelm://snapshot",
      [&](const json& snapshot) {
        if (snapshot["seq"].get<std::int64_t>() <= snapshots_seen_) return false;
        for (const auto& session : snapshot["sessions"]) {
          if (session["key"] == key) return session["status_word"] == status_word;
        }
        return false;
      },
      kRoadWait);
  if (found) snapshots_seen_ = (*found)["seq"].get<std::int64_t>();
  return found.has_value();
}

// Unlike wait_status this keeps no mark of earlier matches, so the matcher itself must tell a new
// event from an old one.
std::optional<json> AgentRoadTest::wait_stream_event(
    const std::string& key, const std::function<bool(const json&)>& match) {
  auto found = harness_->wait_event(
      "kelm://stream-event",
      [&](const json& payload) { return payload["session_key"] == key && match(payload["event"]); },
      kRoadWait);
  if (!found) return std::nullopt;
  return (*found)["event"];
}

// An empty result means either a timeout or a gate event without a tool_use_id.
std::string AgentRoadTest::wait_gate(const std::string& key, const std::string& tool) {
  auto gate = wait_stream_event(
      key, [&](const json& event) { return event["kind"] == "gate" && event["tool"] == tool; });
  return gate ? gate->value("tool_use_id", "") : "";
}

// Empty when no row has this id, and also when the row lacks the agent's session id.
std::string AgentRoadTest::stored_agent_session(const std::string& id) {
  for (const auto& row : call_ok("list_sessions", json::object())) {
    if (row["id"] == id) return row.value("claude_session_id", "");
  }
  return "";
}

// The matcher gets the blocks of the last user message and not the whole body, so earlier turns
// repeated in a request cannot match.
json AgentRoadTest::wait_model_request(const std::function<bool(const std::vector<json>&)>& match) {
  return model_.wait_for_request([&](const json& body) { return match(last_user_blocks(body)); },
                                 kRoadWait);
}

std::optional<json> AgentRoadTest::tool_result_of(const json& body,
                                                  const std::string& tool_use_id) {
  for (const auto& block : last_user_blocks(body)) {
    if (block.value("type", "") == "tool_result" && block.value("tool_use_id", "") == tool_use_id)
      return block;
  }
  return std::nullopt;
}

std::string AgentRoadTest::trail(const std::string& key) const {
  // Cuts each JSON text to 400 bytes, so that one large event does not bury the rest.
  const auto cut = [](const json& value) { return value.dump().substr(0, 400); };
  std::string out = "\nstream events of " + key + ":\n";
  if (harness_) {
    for (const auto& payload : harness_->payloads("kelm://stream-event")) {
      if (payload["session_key"] == key) out += "  " + cut(payload["event"]) + "\n";
    }
  }
  out += "files below the test folder:\n";
  std::error_code error;
  // The error_code forms do not throw on a file system error: a failed open or step gives the end
  // iterator, and the listing stops there.
  for (auto it = fs::recursive_directory_iterator(dir_.path(), error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    const std::string path = it->path().string();
    // Leaves out what lies below a data folder and paths with a name that begins with ".claude",
    // such as .claude.json.
    if (path.find("/data/") == std::string::npos && path.find("/.claude") == std::string::npos)
      out += "  " + path + "\n";
  }
  out += "model requests (last user message):\n";
  for (const auto& body : model_.message_requests())
    out += "  " + cut(last_user_blocks(body)) + "\n";
  return out;
}

}  // namespace kelm::testing
