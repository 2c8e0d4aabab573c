#pragma once
// The roads of a session through the real start-up (kelm-harness), with an
// agent that talks to a model stand-in: the real agent program (installed
// by make deps) or fake-claude in its model mode. Each test has its own
// HOME, data folder and work folder, and its own stand-in on 127.0.0.1.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "harness_client.h"
#include "model_api_stand_in.h"
#include "temp_dir.h"

namespace kelm::testing {

struct RoadAgent {
  const char* name;  // "real_claude" or "fake_claude": the test name's suffix
  bool real;
};

inline void PrintTo(const RoadAgent& agent, std::ostream* out) { *out << agent.name; }

class AgentRoadTest : public ::testing::TestWithParam<RoadAgent> {
 protected:
  void SetUp() override;
  // Every request reached an endpoint the stand-in serves.
  void TearDown() override;

  // Starts (or starts again, on the same data folder and HOME) the harness;
  // `extra_env` entries ("NAME=value") come last.
  void start_harness(const std::vector<std::string>& extra_env = {});
  // Ends the harness, as the operator closing the program.
  void stop_harness();
  HarnessClient& harness() { return *harness_; }

  // A draft of that type (a "regular" one runs outside plan mode, any other
  // type is a plan session) in the test's work folder, started with
  // start_plan_session; its id.
  std::string start_session(const std::string& title, const std::string& session_type,
                            const std::optional<std::string>& autonomy = std::nullopt);

  // Calls a command that must succeed; its value.
  nlohmann::json call_ok(const std::string& cmd, const nlohmann::json& args);

  // The next snapshot (after every one seen so far) in which `key` has that status word.
  bool wait_status(const std::string& key, const std::string& status_word);
  // The stream event of `key` whose event satisfies `match`.
  std::optional<nlohmann::json> wait_stream_event(
      const std::string& key, const std::function<bool(const nlohmann::json&)>& match);
  // The "gate" event of `key` for `tool`; its tool_use_id.
  std::string wait_gate(const std::string& key, const std::string& tool);
  // The agent's session id stored in the session's registry row.
  std::string stored_agent_session(const std::string& id);

  // Waits for a model request whose last user message satisfies `match`.
  nlohmann::json wait_model_request(
      const std::function<bool(const std::vector<nlohmann::json>&)>& match);
  // The tool_result block of that id in the last user message of a request.
  static std::optional<nlohmann::json> tool_result_of(const nlohmann::json& body,
                                                      const std::string& tool_use_id);

  // What happened, for failure messages: the stream events of `key` and
  // the last user message of each model request, each cut short.
  std::string trail(const std::string& key) const;

  const std::filesystem::path& work() const { return work_; }

  TempDir dir_;
  ModelApiStandIn model_;

 private:
  std::filesystem::path program_;
  std::filesystem::path work_;
  std::unique_ptr<HarnessClient> harness_;
  std::int64_t snapshots_seen_ = 0;
};

}  // namespace kelm::testing
