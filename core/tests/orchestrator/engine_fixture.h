#pragma once
// Test fixtures for the engine loop: a scripted Transport whose children the
// test drives by hand, stores on a temporary core.db, a manual clock, and
// helpers that wait for a snapshot or a stored event.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gate/store.h"
#include "orchestrator/orchestrator.h"
#include "store/run_store.h"
#include "temp_dir.h"
#include "transport/mod.h"
#include "util/clock.h"

namespace kelm::orchestrator::testing {

inline constexpr auto kWait = std::chrono::seconds(20);

// One child that ScriptedTransport pretended to start: the test plays its
// events and reads what the engine wrote to it.
struct ScriptedChild {
  transport::SpawnConfig config;
  util::Sender<transport::TransportEvent> events;
  util::Receiver<transport::UserInput> input;
  util::Receiver<std::string> control;
  util::Receiver<transport::KillRequest> signal;
  std::shared_ptr<transport::SharedChildStats> stats;

  void emit(transport::TransportEvent event) const { ASSERT_TRUE(events.send(std::move(event))); }
  // The event stream ends, as when the child's tasks are done.
  void finish() { events = util::Sender<transport::TransportEvent>(); }
  std::optional<transport::UserInput> next_input(std::chrono::milliseconds wait = kWait);
  std::optional<std::string> next_control(std::chrono::milliseconds wait = kWait);
  bool killed(std::chrono::milliseconds wait = kWait);
};

class ScriptedTransport final : public transport::Transport {
 public:
  tl::expected<transport::SpawnedChild, transport::TransportError> spawn(
      const transport::SpawnConfig& config) override;

  // The next spawns fail with this error.
  void fail_with(std::optional<transport::TransportError> error);
  // Children in spawn order.
  std::shared_ptr<ScriptedChild> child(std::size_t index) const;
  std::shared_ptr<ScriptedChild> wait_child(std::size_t index) const;
  std::size_t spawn_count() const;
  std::size_t input_capacity = transport::kInputQueueCapacity;
  // Stamps the children's activity counters.
  std::shared_ptr<util::Clock> clock = util::system_clock();

 private:
  mutable std::mutex mu_;
  std::vector<std::shared_ptr<ScriptedChild>> children_;
  std::optional<transport::TransportError> failure_;
};

// Opens the stores on a temporary core.db.
struct TestStores {
  explicit TestStores(const std::filesystem::path& file);
  std::shared_ptr<gate::SqliteGateStore> gates;
  std::shared_ptr<store::RunStore> runs;
};

// A running engine loop on its own thread.
class EngineRun {
 public:
  EngineRun(OrchestratorConfig config, OrchestratorDeps deps);
  ~EngineRun();

  void send(OrchestratorMessage message) const { ASSERT_TRUE(orders().send(std::move(message))); }
  const OrderSender& orders() const { return engine_.orders; }
  Engine& engine() { return engine_; }
  util::LatestReader<Snapshot>& snapshots() { return engine_.snapshots; }

  // The first published snapshot that satisfies `ok`; fails the test after kWait.
  Snapshot wait_for(const std::function<bool(const Snapshot&)>& ok,
                    const std::string& what = "snapshot");
  // The current value (without waiting).
  Snapshot current() { return *engine_.snapshots.peek(); }
  // Waits until the loop has handled every order sent so far (a SendInput to
  // an unused key is stored and publishes nothing) and returns the snapshot.
  Snapshot settle();
  // Ends the loop by dropping the order sender and joins it.
  void stop();

 private:
  Engine engine_;
  std::shared_ptr<store::RunStore> runs_;
  std::thread thread_;
  int settle_count_ = 0;
};

// The entry of `key`, or none.
std::optional<LiveSession> find_session(const Snapshot& snap, const std::string& key);
// Whether the entry of `key` is there and in `state`.
bool is(const Snapshot& s, const std::string& key, LiveSessionState state);

LaunchRequest launch(const std::string& key, const std::string& workdir = "/tmp",
                     const std::string& prompt = "");

// The fixture most tests use: scripted transport, stores, manual clock.
class EngineTest : public ::testing::Test {
 protected:
  EngineTest();
  ~EngineTest() override;

  // Starts the loop; call once per test after adjusting config_.
  EngineRun& start_engine();
  // Children are real fake-claude processes from now on (call before
  // start_engine); the clock stays the manual one for wall time only.
  void use_fake_claude();
  // A work folder of its own for `name`, with a fake-claude script when given.
  std::string workdir(const std::string& name, const std::string& script = "") const;
  // Stored events of a key as compact JSON texts.
  std::vector<std::string> stored(const std::string& key) const;
  // Waits until `key` has at least `count` stored events.
  std::vector<std::string> wait_stored(const std::string& key, std::size_t count) const;

  kelm::testing::TempDir dir_;
  std::shared_ptr<util::ManualClock> clock_ = std::make_shared<util::ManualClock>();
  std::shared_ptr<ScriptedTransport> transport_ = std::make_shared<ScriptedTransport>();
  std::shared_ptr<transport::TransportHub> hub_ =
      std::make_shared<transport::TransportHub>(transport_);
  TestStores stores_;
  OrchestratorConfig config_;
  FollowUpEvent follow_up_;  // handed to the loop by start_engine
  std::unique_ptr<EngineRun> run_;
};

}  // namespace kelm::orchestrator::testing
