#pragma once
// A whole command surface in the test's own process, on a temporary data
// folder: registry.db and core.db, the engine (its loop on its own thread,
// the real transport, fake-claude as the agent), an AppState and a
// Dispatcher with the commands the test asks for. Optionally the headless
// shell ports with the stream-event pump, a Linear client, another clock,
// and a recorder of every order the commands send. Commands are called by
// name with JSON arguments, as the page calls them.
//
// The fixture owns everything it builds; members are public to the tests so
// they can seed stores and inspect ports. Call every helper from the test's
// thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "fake_claude_script.h"
#include "gate/store.h"
#include "orchestrator/orchestrator.h"
#include "scoped_env.h"
#include "shell_api/headless.h"
#include "temp_dir.h"

namespace kelm::desktop::testing {

// How long any wait of the fixture lasts before the test fails: generous,
// since a real child process answers.
inline constexpr auto kWait = std::chrono::seconds(30);

using kelm::testing::ScopedEnv;

struct InProcessAppOptions {
  bool run_loop = true;  // false: the loop is dropped unrun, so orders to it fail
  std::size_t max_sessions = orchestrator::OrchestratorConfig{}.max_sessions;
  std::shared_ptr<util::Clock> clock;  // the state's own (system) clock when null
  linear::LinearClientPtr linear;      // the state's Linear client; none when null
  // Headless shell ports as the state's app, and the stream-event pump
  // carrying the engine's events into their event sink.
  bool headless_shell = false;
  // The commands' orders pass through a recorder (orders_sent) on their way
  // to the engine; without the loop the recorder refuses them.
  bool record_orders = false;
  std::function<void(Dispatcher&)> commands;  // defines the commands under test
};

class InProcessAppTest : public ::testing::Test {
 protected:
  // Points the projects folder and the fake agent's settings at the test.
  InProcessAppTest();
  // Ends the agents and the wave runners, joins the running commands, then
  // ends the dispatcher, the order recorder, the loop and the pump, in that
  // order: nothing a running command uses goes away before it has ended.
  ~InProcessAppTest() override;

  // Builds the stores, the engine and the dispatcher; call once per test.
  void start(const InProcessAppOptions& options);

  // Calls a command through the dispatcher and waits for its answer.
  shell::CommandResult call(const std::string& name,
                            const nlohmann::json& args = nlohmann::json::object());
  // The same, failing the test on an error answer.
  nlohmann::ordered_json call_ok(const std::string& name,
                                 const nlohmann::json& args = nlohmann::json::object());

  // The first snapshot that satisfies `ok`; fails the test after kWait.
  orchestrator::Snapshot wait_for(const std::function<bool(const orchestrator::Snapshot&)>& ok,
                                  const std::string& what = "snapshot");
  // The live session of `key` in the latest snapshot.
  std::optional<orchestrator::LiveSession> live(const std::string& key);
  std::optional<orchestrator::LiveSessionState> state_of(const std::string& key);
  orchestrator::Snapshot wait_state(const std::string& key, orchestrator::LiveSessionState state);
  // Waits until the loop has handled every order sent so far.
  void settle();

  // Starts a live session of `key` through the engine in a fresh folder with
  // the default fake agent, and waits until it is idle.
  void start_idle(const std::string& key, const std::string& script = "");

  // A folder under the projects folder, with a fake-claude script when given.
  std::filesystem::path project(const std::string& name, const std::string& script = "") const;
  // A draft in the registry.
  registry::SessionRecord draft(const std::string& title, const std::string& key,
                                const std::string& session_type,
                                std::vector<std::string> repos = {}, std::string kind = "Issue");

  // Stored events of exactly `key` as compact JSON texts.
  std::vector<std::string> stored(const std::string& key) const;
  // The same with each event's seq.
  std::vector<std::pair<std::int64_t, std::string>> stored_with_seq(const std::string& key) const;
  // Stored events of `key` that satisfy `ok`, waiting until there are `count`.
  std::vector<nlohmann::json> wait_events(const std::string& key, std::size_t count,
                                          const std::function<bool(const nlohmann::json&)>& ok);
  // Waits until `key` has at least `count` stored "result" events: the agent
  // has ended that many turns (whatever the live state shows meanwhile).
  void wait_results(const std::string& key, std::size_t count);
  // Waits for a recording of the fake agent (FAKE_CLAUDE_RECORD prefix).
  std::optional<kelm::testing::FakeClaudeRecord> wait_record(const std::filesystem::path& prefix);
  // Lines of a file, waiting until it has at least `count` of them.
  std::vector<std::string> wait_lines(const std::filesystem::path& file, std::size_t count) const;

  // Every order the commands sent, in order (with record_orders).
  std::vector<orchestrator::OrchestratorMessage> orders_sent() const;
  // Waits until the commands have sent at least `count` orders.
  std::vector<orchestrator::OrchestratorMessage> wait_orders(std::size_t count) const;

  kelm::testing::TempDir dir_;
  ScopedEnv env_;
  std::filesystem::path projects_;

  std::shared_ptr<registry::Registry> registry_;
  std::shared_ptr<gate::SqliteGateStore> gates_;
  std::shared_ptr<store::RunStore> runs_;
  std::shared_ptr<transport::TransportHub> hub_;
  std::optional<orchestrator::Engine> engine_;
  std::unique_ptr<shell::HeadlessShell> shell_;  // with headless_shell
  std::thread loop_;
  std::shared_ptr<bridge::StreamEventPump> stream_pump_;
  std::thread pump_;
  std::shared_ptr<AppState> state_;
  std::unique_ptr<TaskRunner> tasks_;
  std::unique_ptr<Dispatcher> dispatcher_;

 private:
  // Puts the recorder between the commands and the engine's order queue.
  orchestrator::OrderSender record_orders(bool open);

  std::thread forwarder_;
  std::function<void()> closer_;  // closes the recorder's queue
  mutable std::mutex orders_mu_;
  std::vector<orchestrator::OrchestratorMessage> orders_;  // guarded by orders_mu_
  int settle_count_ = 0;
};

}  // namespace kelm::desktop::testing
