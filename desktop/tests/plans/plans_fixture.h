#pragma once
// A command surface for the planning commands on a temporary data folder:
// registry.db and core.db, the engine loop with the real transport and
// fake-claude as the agent, the stream-event pump, headless shell ports, an
// AppState (with a Linear client of a fake GraphQL server when asked) and a
// Dispatcher with the planning commands.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_claude_script.h"
#include "fake_http_server.h"
#include "gate/store.h"
#include "lib/app_state.h"
#include "lib/dispatcher.h"
#include "orchestrator/orchestrator.h"
#include "shell_api/headless.h"
#include "temp_dir.h"

namespace kelm::desktop::testing {

inline constexpr auto kWait = std::chrono::seconds(30);

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  void set(const std::string& name, const std::optional<std::string>& value);

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

struct PlanAppOptions {
  bool linear = false;  // give the state a client of `linear_server_`
  bool run_loop = true;
  std::shared_ptr<util::Clock> clock;  // system clock when null
};

class PlanAppTest : public ::testing::Test {
 protected:
  PlanAppTest();
  ~PlanAppTest() override;

  void start(PlanAppOptions options = {});

  shell::CommandResult call(const std::string& name,
                            const nlohmann::json& args = nlohmann::json::object());
  nlohmann::ordered_json call_ok(const std::string& name,
                                 const nlohmann::json& args = nlohmann::json::object());

  orchestrator::Snapshot wait_for(const std::function<bool(const orchestrator::Snapshot&)>& ok,
                                  const std::string& what = "snapshot");
  std::optional<orchestrator::LiveSession> live(const std::string& key);
  orchestrator::Snapshot wait_state(const std::string& key, orchestrator::LiveSessionState state);
  // Waits until the loop has handled every order sent so far.
  void settle();

  // A folder under the projects folder, with a fake-claude script when given.
  std::filesystem::path project(const std::string& name, const std::string& script = "") const;
  // A draft in the registry.
  registry::SessionRecord draft(const std::string& title, const std::string& key,
                                const std::string& session_type,
                                std::vector<std::string> repos = {}, std::string kind = "Issue");
  // Stored events of exactly `key`: (seq, compact JSON).
  std::vector<std::pair<std::int64_t, std::string>> stored(const std::string& key) const;
  // Stored events of `key` that satisfy `ok`, waiting until there are `count`.
  std::vector<nlohmann::json> wait_events(const std::string& key, std::size_t count,
                                          const std::function<bool(const nlohmann::json&)>& ok);
  // Waits for a recording of the fake agent (FAKE_CLAUDE_RECORD prefix).
  std::optional<kelm::testing::FakeClaudeRecord> wait_record(const std::filesystem::path& prefix);
  std::vector<std::string> wait_lines(const std::filesystem::path& file, std::size_t count) const;
  // Every order the commands sent, in order (they pass on to the engine).
  std::vector<orchestrator::OrchestratorMessage> orders_sent() const;
  // Waits until the commands have sent at least `count` orders.
  std::vector<orchestrator::OrchestratorMessage> wait_orders(std::size_t count) const;

  kelm::testing::TempDir dir_;
  ScopedEnv env_;
  std::filesystem::path projects_;
  kelm::testing::FakeHttpServer linear_server_;

  std::shared_ptr<registry::Registry> registry_;
  std::shared_ptr<gate::SqliteGateStore> gates_;
  std::shared_ptr<store::RunStore> runs_;
  std::shared_ptr<transport::TransportHub> hub_;
  std::optional<orchestrator::Engine> engine_;
  std::unique_ptr<shell::HeadlessShell> shell_;
  std::thread loop_;
  std::thread pump_;
  std::thread forwarder_;
  std::function<void()> closer_;  // closes the forwarder's queue
  mutable std::mutex orders_mu_;
  std::vector<orchestrator::OrchestratorMessage> orders_;  // guarded by orders_mu_
  std::shared_ptr<AppState> state_;
  std::unique_ptr<TaskRunner> tasks_;
  std::unique_ptr<Dispatcher> dispatcher_;

 private:
  int settle_count_ = 0;
};

// Linear issue nodes as the GraphQL answers carry them.
nlohmann::json issue_node(const std::string& identifier, const std::string& title,
                          const std::string& state_name, const std::string& state_type,
                          const std::vector<std::string>& labels = {},
                          const std::vector<std::pair<std::string, std::string>>& blockers = {});
// {"data": data} as a 200 answer.
kelm::testing::ScriptedResponse data_answer(const nlohmann::json& data);

}  // namespace kelm::desktop::testing
