#pragma once
// A whole command surface on a temporary data folder: registry.db and
// core.db, the engine loop on its own thread with the real transport and
// fake-claude as the agent, an AppState and a Dispatcher with the session
// and handoff commands. Commands are called by name with JSON arguments, as
// the page calls them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gate/store.h"
#include "lib/app_state.h"
#include "lib/dispatcher.h"
#include "orchestrator/orchestrator.h"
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

struct AppOptions {
  bool run_loop = true;  // false: the loop is dropped unrun, so sends fail
  std::size_t max_sessions = 5;
};

class AppTest : public ::testing::Test {
 protected:
  AppTest();
  ~AppTest() override;

  // Builds the stores, the engine and the dispatcher; call once per test
  // (after setting linear_ when the test needs a Linear client).
  void start(AppOptions options = {});

  // Calls a command through the dispatcher and waits for its answer.
  shell::CommandResult call(const std::string& name,
                            const nlohmann::json& args = nlohmann::json::object());
  // The same, failing the test on an error answer.
  nlohmann::ordered_json call_ok(const std::string& name,
                                 const nlohmann::json& args = nlohmann::json::object());

  // The first snapshot that satisfies `ok`; fails the test after kWait.
  orchestrator::Snapshot wait_for(const std::function<bool(const orchestrator::Snapshot&)>& ok,
                                  const std::string& what = "snapshot");
  std::optional<orchestrator::LiveSessionState> state_of(const std::string& key);
  orchestrator::Snapshot wait_state(const std::string& key, orchestrator::LiveSessionState state);
  // Waits until the loop has handled every order sent so far.
  void settle();

  // Starts a live session of `key` through the engine in a fresh folder with
  // the default fake agent, and waits until it is idle.
  void start_idle(const std::string& key, const std::string& script = "");

  // A folder under the projects folder, with a fake-claude script when given.
  std::filesystem::path project(const std::string& name, const std::string& script = "") const;
  // Stored events of exactly `key` as compact JSON texts.
  std::vector<std::string> stored(const std::string& key) const;
  // Waits until `key` has at least `count` stored "result" events: the agent
  // has ended that many turns (whatever the live state shows meanwhile).
  void wait_results(const std::string& key, std::size_t count) const;
  // Lines of a file, waiting until it has at least `count` of them.
  std::vector<std::string> wait_lines(const std::filesystem::path& file, std::size_t count) const;

  kelm::testing::TempDir dir_;
  ScopedEnv env_;
  std::filesystem::path projects_;
  linear::LinearClientPtr linear_;  // set before start() to give the state a client

  std::shared_ptr<registry::Registry> registry_;
  std::shared_ptr<gate::SqliteGateStore> gates_;
  std::shared_ptr<store::RunStore> runs_;
  std::shared_ptr<transport::TransportHub> hub_;
  std::optional<orchestrator::Engine> engine_;
  std::thread loop_;
  std::shared_ptr<AppState> state_;
  std::unique_ptr<TaskRunner> tasks_;
  std::unique_ptr<Dispatcher> dispatcher_;

 private:
  int settle_count_ = 0;
};

}  // namespace kelm::desktop::testing
