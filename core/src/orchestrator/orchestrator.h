#pragma once
// The engine loop: the one thread that owns every live agent session.
//
// Start-up builds the engine with make_engine, keeps the ends it hands back
// (order sender, snapshot reader, stream-event receiver) and runs the loop on
// a thread of its own with spawn_loop (or calls run on a thread it made). The
// loop waits on four sources, taken in a rotation that starts at a random
// one on each pass, and handles one item at a time to completion (the agent
// events already waiting, up to kAgentEventBatch, are taken in one pass and
// stored in one commit, then handled one by one):
//   - agent events (1024), sent by one forwarder per child;
//   - gate events (64), sent by the per-request gate tasks, plus a loop-local
//     queue for the pending gates it replays at its start, so it never waits
//     for room in a queue it alone empties (an operator's decision is handled
//     in place, before any later event of the agent); the gates themselves,
//     their queues, tasks, list and log, are owned by gate::Gates;
//   - orders (64); when every OrderSender is gone the loop ends;
//   - a watchdog tick (one second; the first at once, missed ticks skipped).
// After every change it publishes a new Snapshot on the latest-value channel.
// It never blocks on a child: input for a child whose queue is full is dropped
// with a warning, and kill requests never wait.
//
// Nothing outside the loop thread touches an Orchestrator after spawn_loop.
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "credit/window.h"
#include "gate/gates.h"
#include "gate/hub.h"
#include "gate/store.h"
#include "orchestrator/inbox.h"
#include "orchestrator/launch_queue.h"
#include "orchestrator/live_session.h"
#include "orchestrator/messages.h"
#include "orchestrator/snapshot.h"
#include "store/records.h"
#include "store/run_store.h"
#include "transport/mod.h"
#include "transport/watchdog.h"
#include "util/bounded_queue.h"
#include "util/clock.h"
#include "util/latest_value.h"

namespace kelm::orchestrator {

// Wall-clock limit, no-progress limit, restart cap and the tick period
// (which must not be zero).
using WatchdogConfig = transport::WatchdogConfig;

struct OrchestratorConfig {
  std::string run_id = store::kDesktopRunId;
  std::size_t max_sessions = 5;
  WatchdogConfig watchdog;
  std::uint64_t credit_budget = 1000000;
};

// An event that follows a stored agent event of a key (the report event of
// a method session's agent message); none when that event has none. Called
// on the loop thread for every stored agent event.
using FollowUpEvent = std::function<std::optional<nlohmann::json>(
    const std::string& session_key, const nlohmann::json& stored_event)>;

// The shared services the loop uses. All required (not null) but follow_up.
struct OrchestratorDeps {
  std::shared_ptr<transport::TransportHub> transport;
  std::shared_ptr<store::RunStore> run_store;
  std::shared_ptr<gate::GateStore> gate_store;
  std::shared_ptr<util::Clock> clock = util::system_clock();
  // Stored right after the event it follows, so a reload shows it as well.
  FollowUpEvent follow_up;
};

class Orchestrator;

// What make_engine hands back. `loop` goes to spawn_loop or run; the other
// members are the ends that the rest of the program keeps.
struct Engine {
  std::unique_ptr<Orchestrator> loop;
  OrderSender orders;                                      // copy freely
  util::LatestReader<Snapshot> snapshots;                  // copy one per reader
  util::Receiver<store::StreamEventRecord> stream_events;  // for the stream-event pump
  std::shared_ptr<gate::GateHub> gates;
  TickTrigger ticks;  // asks for a tick now (tests); start-up may ignore it
};

// Creates the queues (gate events, orders, agent events, stream events, then
// the snapshot channel, whose first value has seq 0) and the loop's state.
Engine make_engine(OrchestratorConfig config, OrchestratorDeps deps);

// The loop body: returns when the order queue is closed (or at once when the
// tick period is zero), then releases the loop's state, which closes its
// queues and the snapshot channel. Running children are not stopped.
void run(std::unique_ptr<Orchestrator> loop);

// Runs `run` on a new thread. Start-up detaches it; tests join it.
std::thread spawn_loop(std::unique_ptr<Orchestrator> loop);

// Wall-clock unix milliseconds of `clock`; 0 before 1970.
std::int64_t now_millis(const util::Clock& clock);

// The forwarder of one child: passes each of its events on as AgentEvent
// with its stored form prepared, waiting for room, until the child's stream
// or the agent-event queue ends.
void forward_transport_events(std::string session_key,
                              util::Receiver<transport::TransportEvent> events,
                              util::Sender<AgentEvent> agent_events, std::uint64_t generation);

class Orchestrator final : private gate::GateLoop {
 public:
  Orchestrator(const Orchestrator&) = delete;
  Orchestrator& operator=(const Orchestrator&) = delete;
  ~Orchestrator() override;

 private:
  friend Engine make_engine(OrchestratorConfig, OrchestratorDeps);
  friend void run(std::unique_ptr<Orchestrator>);

  struct LiveEntry {
    LiveSession session;
    std::uint64_t generation = 0;
    bool exited = false;  // the child's exit has been seen
    // An operator-paced session's waits, as the watchdog's ticks saw them.
    transport::OperatorWait operator_wait;
    // The operator wrote to the idle session and its agent has not answered
    // yet: its turn is under way, though the state still reads idle.
    bool reply_pending = false;
  };

  enum class Source { kAgentEvents, kGateEvents, kOrders, kTick };
  enum class Polled { kNothing, kHandled, kClosed };

  Orchestrator(OrchestratorConfig config, OrchestratorDeps deps);

  void run_loop();
  // Takes and handles one item of the source, if it has one.
  Polled poll(Source source);
  Polled poll_once(Source source);
  // Runs one item's handling. One item that fails in an unforeseen way must
  // not end the loop for every other session: it is logged and the loop
  // goes on.
  template <typename Handle>
  static void contain(Handle&& handle) {
    try {
      handle();
    } catch (const std::exception& e) {
      log_failed_item(e.what());
    }
  }
  static void log_failed_item(const char* what);

  // Orders.
  void handle_order(OrchestratorMessage message);
  void on_start(order::Start start);
  void on_send_input(order::SendInput input);
  void on_resolve_gate(order::ResolveGate resolve);
  void on_set_autonomy(const order::SetAutonomy& set);
  void on_stop(const order::Stop& stop);
  void on_remove(const order::Remove& remove);

  // Agent events.
  bool is_current(const AgentEvent& event) const;
  void handle_agent_events(std::vector<AgentEvent> batch);
  void start_tool_request(const std::string& key, std::uint64_t generation,
                          const transport::event::ControlRequest& request);
  void apply_event(LiveEntry& entry, const transport::TransportEvent& event);

  // Gates: what a gate event changed for the live entries.
  void on_gate_change(const gate::GateChange& change);
  // What the gates ask of the loop (gate::GateLoop).
  bool child_running(const std::string& key, std::uint64_t generation) const override;
  bool has_entry(const std::string& key) const override;

  // Tick.
  void handle_tick();
  bool run_watchdog();

  // Launching.
  void start_session(HeldStart held);
  bool pump_launch_queue();
  std::size_t count_running() const;
  bool launches_on_hold();

  // Output.
  void store_event(const std::string& key, nlohmann::json event) override;
  // Stores the rows in order; the seq of each, or none where it failed.
  std::vector<std::optional<std::int64_t>> store_rows(
      const std::vector<store::NewStreamEvent>& rows);
  void write_tab(const LiveEntry& entry);
  void publish_snapshot();
  // True when every live session is as in the last published list.
  bool published_sessions_match() const;
  std::int64_t now_ms() const { return now_millis(*deps_.clock); }

  void release();

  // Constant after construction.
  const OrchestratorConfig config_;
  const OrchestratorDeps deps_;

  // Queues: the loop is the only reader of each receiving end.
  std::shared_ptr<Doorbell> doorbell_;
  std::shared_ptr<TickRequests> tick_requests_;
  util::Receiver<AgentEvent> agent_events_;
  util::Sender<AgentEvent> agent_event_sender_;  // a copy goes to each forwarder
  util::Receiver<OrchestratorMessage> orders_;
  util::Sender<store::StreamEventRecord> stream_events_;
  util::LatestWriter<Snapshot> snapshots_;

  // Live state, owned by the loop thread.
  gate::Gates gates_;  // the requests waiting for the operator and the decision log
  credit::CreditWindow credit_;
  LaunchQueue launch_queue_;
  std::map<std::string, LiveEntry> sessions_;  // std::map: byte order of keys
  std::uint64_t snapshot_seq_ = 0;
  // The sessions of the last publication, shared by every snapshot since.
  util::SharedList<LiveSession> published_sessions_;
  std::uint64_t spawn_generation_ = 0;
  CreditStatus last_published_credit_;
  std::minstd_rand rotation_;
};

}  // namespace kelm::orchestrator
