#include "orchestrator/orchestrator.h"

#include <spdlog/spdlog.h>

#include <exception>
#include <utility>

#include "gate/stored_decision.h"
#include "orchestrator/stream_event.h"
#include "util/json.h"

namespace kelm::orchestrator {

namespace {

constexpr const char* kLogTarget = "kelm_core::orchestrator";

// The text a failed start leaves in the session's watchdog field.
std::string spawn_failure_text(const transport::TransportError& error) {
  if (error.kind == transport::TransportError::Kind::kNotFound) {
    return "claude не стартовал — бинарь не найден в PATH";
  }
  return "claude не стартовал: " + error.text();
}

}  // namespace

std::int64_t now_millis(const util::Clock& clock) {
  const std::int64_t ms = clock.wall_ms();
  return ms < 0 ? 0 : ms;
}

void forward_transport_events(std::string session_key,
                              util::Receiver<transport::TransportEvent> events,
                              util::Sender<AgentEvent> agent_events, std::uint64_t generation) {
  while (auto event = events.receive()) {
    if (!agent_events.send(AgentEvent{session_key, generation, std::move(*event)})) return;
  }
}

Engine make_engine(OrchestratorConfig config, OrchestratorDeps deps) {
  std::unique_ptr<Orchestrator> loop(new Orchestrator(std::move(config), std::move(deps)));
  auto [gate_sender, gate_receiver] =
      util::make_bounded_queue<gate::GateEvent>(gate::kGateEventQueueCapacity);
  auto [order_sender, order_receiver] =
      util::make_bounded_queue<OrchestratorMessage>(kOrderQueueCapacity);
  auto [agent_sender, agent_receiver] =
      util::make_bounded_queue<AgentEvent>(kAgentEventQueueCapacity);
  auto [stream_sender, stream_receiver] =
      util::make_bounded_queue<store::StreamEventRecord>(kStreamEventQueueCapacity);
  auto [snapshot_writer, snapshot_reader] = util::make_latest_value(Snapshot{});

  auto bell = loop->doorbell_;
  auto ring = [bell] { bell->ring(); };
  gate_receiver.set_wake_hook(ring);
  order_receiver.set_wake_hook(ring);
  agent_receiver.set_wake_hook(ring);

  loop->gate_events_ = std::move(gate_receiver);
  loop->orders_ = std::move(order_receiver);
  loop->agent_events_ = std::move(agent_receiver);
  loop->agent_event_sender_ = std::move(agent_sender);
  loop->stream_events_ = std::move(stream_sender);
  loop->snapshots_ = std::move(snapshot_writer);
  gate::GateHub::DecisionLookup lookup;
  if (auto sqlite = std::dynamic_pointer_cast<gate::SqliteGateStore>(loop->deps_.gate_store)) {
    lookup = [db = sqlite->connection()](std::string_view tool_use_id) {
      return gate::stored_decision(*db, tool_use_id);
    };
  }
  loop->gates_ = std::make_shared<gate::GateHub>(std::move(gate_sender), loop->deps_.gate_store,
                                                 std::move(lookup));

  Engine engine{nullptr,
                OrderSender(std::move(order_sender)),
                std::move(snapshot_reader),
                std::move(stream_receiver),
                loop->gates_,
                TickTrigger(loop->tick_requests_, loop->doorbell_)};
  engine.loop = std::move(loop);
  return engine;
}

void run(std::unique_ptr<Orchestrator> loop) {
  if (!loop) return;
  try {
    loop->run_loop();
  } catch (const std::exception& e) {
    spdlog::error("engine loop failed: {}", e.what());
  } catch (...) {
    spdlog::error("engine loop failed");
  }
  loop->release();
}

std::thread spawn_loop(std::unique_ptr<Orchestrator> loop) {
  return std::thread([loop = std::move(loop)]() mutable { run(std::move(loop)); });
}

Orchestrator::Orchestrator(OrchestratorConfig config, OrchestratorDeps deps)
    : config_(std::move(config)),
      deps_(std::move(deps)),
      doorbell_(std::make_shared<Doorbell>()),
      tick_requests_(std::make_shared<TickRequests>()),
      snapshots_(util::make_latest_value(Snapshot{}).first),
      credit_(config_.credit_budget),
      rotation_(std::random_device{}()) {}

Orchestrator::~Orchestrator() = default;

void Orchestrator::release() {
  // Ends what depends on the loop: new orders and gate announcements fail,
  // forwarders stop, waiting gate tasks are answered, readers see the end.
  orders_.close();
  gate_events_.close();
  agent_events_.close();
  own_gate_events_.clear();
  if (gates_) gates_->drop_waiters();
  launch_queue_ = LaunchQueue();
  sessions_.clear();
  stream_events_ = util::Sender<store::StreamEventRecord>();
  snapshots_.close();
}

void Orchestrator::run_loop() {
  if (config_.watchdog.tick <= std::chrono::nanoseconds::zero()) {
    spdlog::error("engine loop stopped: `period` must be non-zero.");
    return;
  }
  if (auto loaded = deps_.run_store->load_run(config_.run_id)) {
    questions_ = std::move(loaded->questions);
    actions_ = std::move(loaded->actions);
  }
  replay_pending_gates();
  publish_snapshot();

  const auto period = std::chrono::duration_cast<TickSchedule::Duration>(config_.watchdog.tick);
  TickSchedule ticks(period, std::chrono::steady_clock::now());
  // The first tick is due at once; taking it before anything else keeps the
  // loop's start the same on every run.
  ticks.take(std::chrono::steady_clock::now());
  poll(Source::kTick);
  constexpr Source kSources[] = {Source::kAgentEvents, Source::kGateEvents, Source::kOrders,
                                 Source::kTick};
  for (;;) {
    if (tick_requests_->take()) {
      poll(Source::kTick);
      tick_requests_->handled();
      continue;
    }
    const std::size_t first = rotation_() % 4;
    bool handled = false;
    for (std::size_t i = 0; i < 4 && !handled; ++i) {
      const Source source = kSources[(first + i) % 4];
      if (source == Source::kTick) {
        const auto now = std::chrono::steady_clock::now();
        if (!ticks.due(now)) continue;
        ticks.take(now);
        poll(Source::kTick);
        handled = true;
        continue;
      }
      switch (poll(source)) {
        case Polled::kNothing:
          break;
        case Polled::kHandled:
          handled = true;
          break;
        case Polled::kClosed:
          return;
      }
    }
    if (!handled) doorbell_->wait_until(ticks.next_due());
  }
}

Orchestrator::Polled Orchestrator::poll(Source source) {
  // One item that fails in an unforeseen way must not end the loop for
  // every other session: it is logged and the loop goes on.
  try {
    return poll_once(source);
  } catch (const std::exception& e) {
    spdlog::error("[{}] engine loop: handling an item failed: {}", kLogTarget, e.what());
  }
  return Polled::kHandled;
}

Orchestrator::Polled Orchestrator::poll_once(Source source) {
  switch (source) {
    case Source::kAgentEvents: {
      std::optional<AgentEvent> event;
      if (agent_events_.try_receive(event) != util::ReceiveStatus::kItem) return Polled::kNothing;
      handle_agent_event(std::move(*event));
      return Polled::kHandled;
    }
    case Source::kGateEvents: {
      if (!own_gate_events_.empty()) {
        gate::GateEvent event = std::move(own_gate_events_.front());
        own_gate_events_.pop_front();
        handle_gate_event(std::move(event));
        return Polled::kHandled;
      }
      std::optional<gate::GateEvent> event;
      if (gate_events_.try_receive(event) != util::ReceiveStatus::kItem) return Polled::kNothing;
      handle_gate_event(std::move(*event));
      return Polled::kHandled;
    }
    case Source::kOrders: {
      std::optional<OrchestratorMessage> message;
      switch (orders_.try_receive(message)) {
        case util::ReceiveStatus::kItem:
          handle_order(std::move(*message));
          return Polled::kHandled;
        case util::ReceiveStatus::kClosed:
          return Polled::kClosed;
        case util::ReceiveStatus::kTimeout:
          return Polled::kNothing;
      }
      return Polled::kNothing;
    }
    case Source::kTick:
      handle_tick();
      return Polled::kHandled;
  }
  return Polled::kNothing;
}

// ---- Orders ----------------------------------------------------------------

void Orchestrator::handle_order(OrchestratorMessage message) {
  std::visit(
      [this](auto&& order) {
        using T = std::decay_t<decltype(order)>;
        if constexpr (std::is_same_v<T, order::Start>) {
          on_start(std::move(order));
        } else if constexpr (std::is_same_v<T, order::SendInput>) {
          on_send_input(std::move(order));
        } else if constexpr (std::is_same_v<T, order::ResolveGate>) {
          on_resolve_gate(std::move(order));
        } else if constexpr (std::is_same_v<T, order::SetAutonomy>) {
          on_set_autonomy(order);
        } else if constexpr (std::is_same_v<T, order::Stop>) {
          on_stop(order);
        } else {
          on_remove(order);
        }
      },
      std::move(message));
}

void Orchestrator::on_start(order::Start start) {
  const std::string key = start.request.spawn.key;
  // A key is never started twice from the queue: any held start of it goes.
  launch_queue_.remove_key(key);
  if (launches_on_hold() || count_running() >= config_.max_sessions) {
    LiveEntry entry;
    entry.generation = ++spawn_generation_;
    entry.session.key = key;
    entry.session.repo = start.request.repo;
    entry.session.issue = start.request.issue;
    entry.session.state = LiveSessionState::kQueued;
    sessions_[key] = std::move(entry);
    launch_queue_.push_back(HeldStart{std::move(start.request), {}});
  } else {
    start_session(HeldStart{std::move(start.request), {}});
  }
  publish_snapshot();
}

void Orchestrator::on_send_input(order::SendInput input) {
  const std::string& key = input.session_key;
  store_event(key, operator_message_event(input.text, input.images));
  transport::UserInput message{std::move(input.text), std::move(input.images)};

  auto entry = sessions_.find(key);
  if (entry != sessions_.end() && entry->second.session.state == LiveSessionState::kQueued) {
    // Kept with the held start and written once its child runs.
    if (HeldStart* held = launch_queue_.find(key)) held->inputs.push_back(std::move(message));
    return;
  }
  auto child = deps_.transport->session_handle(key);
  if (!child) return;
  if (child->input.try_send(std::move(message)) == util::SendStatus::kFull) {
    spdlog::warn("[{}] input dropped: the child's input queue is full (key={})", kLogTarget, key);
  }
}

void Orchestrator::on_set_autonomy(const order::SetAutonomy& set) {
  gates_->set_policy(set.session_key, set.mode);
}

void Orchestrator::on_stop(const order::Stop& stop) {
  launch_queue_.remove_key(stop.session_key);
  auto entry = sessions_.find(stop.session_key);
  if (entry != sessions_.end() && entry->second.session.state == LiveSessionState::kQueued) {
    entry->second.session.state = LiveSessionState::kFailed;
    entry->second.session.watchdog = "killed while queued";
    publish_snapshot();
  }
  (void)deps_.transport->kill(stop.session_key);
}

void Orchestrator::on_remove(const order::Remove& remove) {
  launch_queue_.remove_key(remove.session_key);
  (void)deps_.transport->kill(remove.session_key);
  deny_pending_of(remove.session_key);
  sessions_.erase(remove.session_key);
  publish_snapshot();
}

// ---- Tick ------------------------------------------------------------------

void Orchestrator::handle_tick() {
  bool changed = credit_.clear_expired(now_ms());
  if (pump_launch_queue()) changed = true;
  if (credit_.snapshot(now_ms()) != last_published_credit_) changed = true;
  if (run_watchdog()) changed = true;
  if (changed) publish_snapshot();
}

bool Orchestrator::run_watchdog() {
  const util::MonoTime now = deps_.clock->mono_now();
  std::vector<transport::WatchedEntry> watched;
  watched.reserve(sessions_.size());
  for (const auto& [key, entry] : sessions_) {
    transport::WatchedPhase phase = transport::WatchedPhase::kActive;
    if (entry.session.state == LiveSessionState::kQueued) phase = transport::WatchedPhase::kQueued;
    if (has_ended(entry.session.state)) phase = transport::WatchedPhase::kEnded;
    watched.push_back({key, phase, entry.exited, entry.session.watchdog});
  }
  bool changed = false;
  const auto actions = transport::watchdog_pass(
      config_.watchdog, watched,
      [this](const std::string& key) { return deps_.transport->child_stats(key); }, now);
  for (const auto& action : actions) {
    auto entry = sessions_.find(action.key);
    if (entry == sessions_.end()) continue;
    if (action.text_changed) {
      entry->second.session.watchdog = action.text;
      changed = true;
    }
    // Never waits; a kill that is not acted on yet is sent again next tick.
    if (action.verdict == transport::WatchdogVerdict::kStop)
      (void)deps_.transport->kill(action.key);
  }
  return changed;
}

// ---- Launching -------------------------------------------------------------

bool Orchestrator::launches_on_hold() { return credit_.on_hold(now_ms()); }

std::size_t Orchestrator::count_running() const {
  std::size_t running = 0;
  for (const auto& [key, entry] : sessions_) {
    if (counts_as_running(entry.session.state)) ++running;
  }
  return running;
}

void Orchestrator::start_session(HeldStart held) {
  const std::uint64_t generation = ++spawn_generation_;
  const std::string key = held.request.spawn.key;
  LiveEntry entry;
  entry.generation = generation;
  entry.session.key = key;
  entry.session.repo = std::move(held.request.repo);
  entry.session.issue = std::move(held.request.issue);

  auto child = deps_.transport->transport().spawn(held.request.spawn);
  if (!child) {
    std::string why = spawn_failure_text(child.error());
    spdlog::warn("[{}] spawn failed key={} why={}", kLogTarget, key, why);
    entry.session.state = LiveSessionState::kFailed;
    entry.session.watchdog = std::move(why);
    sessions_[key] = std::move(entry);
    return;
  }
  // The operator's messages that waited with the held start follow the
  // prompt, which the transport writes first.
  for (auto& input : held.inputs) {
    if (child->input.try_send(std::move(input)) != util::SendStatus::kSent) {
      spdlog::warn("[{}] input dropped: the child's input queue is full (key={})", kLogTarget, key);
    }
  }
  deps_.transport->register_child(key, *child);
  std::thread(forward_transport_events, key, std::move(child->events), agent_event_sender_,
              generation)
      .detach();
  entry.session.state = LiveSessionState::kStarting;
  auto& stored = sessions_[key];
  stored = std::move(entry);
  write_tab(stored);
}

bool Orchestrator::pump_launch_queue() {
  bool started = false;
  while (!launches_on_hold() && count_running() < config_.max_sessions) {
    auto next = launch_queue_.pop_front();
    if (!next) break;
    start_session(std::move(*next));
    started = true;
  }
  return started;
}

// ---- Output ----------------------------------------------------------------

void Orchestrator::store_event(const std::string& key, nlohmann::json event) {
  auto seq = deps_.run_store->append_stream_event(config_.run_id, key, util::json_dump(event));
  if (!seq) return;
  // Never waits: a full or closed queue drops only the live copy.
  (void)stream_events_.try_send(store::StreamEventRecord{*seq, key, std::move(event)});
}

void Orchestrator::write_tab(const LiveEntry& entry) {
  store::TabRecord tab;
  tab.repo = entry.session.repo;
  tab.session_id = entry.session.session_id.value_or("");
  tab.issue = entry.session.issue;
  tab.state = std::string(tab_state_word(entry.session.state));
  tab.updated_at = std::to_string(deps_.clock->wall_ms() / 1000);
  (void)deps_.run_store->upsert_tab(config_.run_id, tab);
}

void Orchestrator::publish_snapshot() {
  Snapshot snap;
  snap.run_id = config_.run_id;
  snap.seq = ++snapshot_seq_;
  snap.sessions.reserve(sessions_.size());
  for (const auto& [key, entry] : sessions_) snap.sessions.push_back(entry.session);
  snap.questions = questions_;
  snap.actions = actions_;
  snap.credit = credit_.snapshot(now_ms());
  last_published_credit_ = snap.credit;
  snapshots_.publish(std::move(snap));
}

}  // namespace kelm::orchestrator
