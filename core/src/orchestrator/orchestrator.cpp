/*
 * Builds the engine, runs its single loop thread and forwards each child's events to it.
 * make_engine joins the queues to one shared doorbell and hands the outer ends to the caller;
 * spawn_loop then gives the loop to run, which calls run_loop and, however that ends, release.
 * Each pass of run_loop polls the sources until one yields work, and sleeps on the doorbell when
 * none does. The handlers change the live state without a lock, so they must stay on the loop's
 * thread; forwarders reach it only through the agent-event queue.
 */
#include "orchestrator/orchestrator.h"

#include <pthread.h>
#include <spdlog/spdlog.h>

#include <exception>
#include <utility>

namespace kelm::orchestrator {

namespace {

constexpr const char* kLogTarget = "kelm_core::orchestrator";

}  // namespace

std::int64_t now_millis(const util::Clock& clock) {
  const std::int64_t ms = clock.wall_ms();
  return ms < 0 ? 0 : ms;
}

void forward_transport_events(std::string session_key,
                              util::Receiver<transport::TransportEvent> events,
                              util::Sender<AgentEvent> agent_events, std::uint64_t generation) {
  pthread_setname_np(pthread_self(), "kelm-forward");
  // What waited is passed on together, up to a loop batch: one hand-over
  // and one wake-up of the loop for all of it instead of one per event.
  std::vector<transport::TransportEvent> taken;
  std::vector<AgentEvent> batch;
  while (auto event = events.receive()) {
    taken.clear();
    // The blocking receive has already given one event, so the limit of kAgentEventBatch - 1
    // further ones keeps the total within one batch.
    taken.push_back(std::move(*event));
    (void)events.try_receive_many(taken, kAgentEventBatch - 1);
    batch.clear();
    for (auto& one : taken) {
      // The key is copied because every event of this child needs it, while the event itself is
      // moved out of `taken`.
      AgentEvent agent{session_key, generation, std::move(one), std::nullopt};
      // Done here, beside the child, rather than on the loop, which every
      // child's events share.
      agent.prepared = prepare_stream_event(agent.event);
      batch.push_back(std::move(agent));
    }
    // A false result means the loop's end of the queue is closed, as after release(), so the
    // thread ends even if its child is still sending.
    if (!agent_events.send_many(batch)) return;
  }
}

Engine make_engine(OrchestratorConfig config, OrchestratorDeps deps) {
  // The constructor is private and open to this function as a friend; std::make_unique could not
  // call it.
  std::unique_ptr<Orchestrator> loop(new Orchestrator(std::move(config), std::move(deps)));
  auto [order_sender, order_receiver] =
      util::make_bounded_queue<OrchestratorMessage>(kOrderQueueCapacity);
  auto [agent_sender, agent_receiver] =
      util::make_bounded_queue<AgentEvent>(kAgentEventQueueCapacity, kAgentEventRefillBatch);
  auto [stream_sender, stream_receiver] =
      util::make_bounded_queue<store::StreamEventRecord>(kStreamEventQueueCapacity);
  auto [snapshot_writer, snapshot_reader] = util::make_latest_value(Snapshot{});

  // The hooks share ownership of the doorbell and do not go through the loop, so a sender that
  // rings after the loop is destroyed still reaches a live object.
  auto bell = loop->doorbell_;
  auto ring = [bell] { bell->ring(); };
  // All hooks are set before a sending end leaves this function. An item sent without one would
  // lie unnoticed until the next tick woke the loop.
  loop->gates_.set_wake_hook(ring);
  order_receiver.set_wake_hook(ring);
  agent_receiver.set_wake_hook(ring);

  loop->orders_ = std::move(order_receiver);
  loop->agent_events_ = std::move(agent_receiver);
  // The loop keeps a sender here to copy for each forwarder, but keeps none for orders: its own
  // copy would hold the order queue open and run_loop would not end.
  loop->agent_event_sender_ = std::move(agent_sender);
  loop->stream_events_ = std::move(stream_sender);
  loop->snapshots_ = std::move(snapshot_writer);

  // `loop` starts as null because the other members are still read through the local pointer; it
  // is moved in last.
  Engine engine{nullptr,
                OrderSender(std::move(order_sender)),
                std::move(snapshot_reader),
                std::move(stream_receiver),
                loop->gates_.hub(),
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
  // Reached after a normal return and after either catch, so threads waiting on the loop are let
  // go even when it failed.
  loop->release();
}

std::thread spawn_loop(std::unique_ptr<Orchestrator> loop) {
  return std::thread([loop = std::move(loop)]() mutable {
    // Named so that profilers and debuggers show which thread is the loop.
    pthread_setname_np(pthread_self(), "kelm-engine");
    run(std::move(loop));
  });
}

// Members are built in the order of their declaration, so config_ and deps_ are filled before
// gates_ and credit_ read them. sessions_ comes after gates_, so the constructor of Gates must not
// call back through *this. The snapshot writer made here only fills the place until make_engine
// sets the real one.
Orchestrator::Orchestrator(OrchestratorConfig config, OrchestratorDeps deps)
    : config_(std::move(config)),
      deps_(std::move(deps)),
      doorbell_(std::make_shared<Doorbell>()),
      tick_requests_(std::make_shared<TickRequests>()),
      snapshots_(util::make_latest_value(Snapshot{}).first),
      gates_(gate::GatesDeps{deps_.gate_store, deps_.run_store, config_.run_id, deps_.clock},
             *this),
      credit_(config_.credit_budget),
      rotation_(std::random_device{}()) {}

Orchestrator::~Orchestrator() = default;

void Orchestrator::release() {
  // Ends what depends on the loop: new orders and gate announcements fail,
  // forwarders stop, waiting gate tasks are answered, readers see the end.
  orders_.close();
  gates_.close();
  agent_events_.close();
  launch_queue_ = LaunchQueue();
  sessions_.clear();
  // Assigning an empty sender gives up the loop's end of the queue, which has no close call here.
  stream_events_ = util::Sender<store::StreamEventRecord>();
  snapshots_.close();
}

void Orchestrator::run_loop() {
  if (config_.watchdog.tick <= std::chrono::nanoseconds::zero()) {
    spdlog::error("engine loop stopped: `period` must be non-zero.");
    return;
  }
  // Restoring comes before replay_pending, which needs the stored questions, and before the first
  // publication, so that it can show them.
  if (auto loaded = deps_.run_store->load_run(config_.run_id)) {
    gates_.restore(std::move(loaded->questions), std::move(loaded->actions));
  }
  gates_.replay_pending();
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
    // A requested tick goes ahead of the rotation, and handled() follows the poll, so whoever
    // waits for it sees the tick's work done.
    if (tick_requests_->take()) {
      poll(Source::kTick);
      tick_requests_->handled();
      continue;
    }
    // The random start keeps a busy source from shutting out the others, since a pass ends at the
    // first item handled. With first = 2 the order is orders, tick, agent events, gate events.
    const std::size_t first = rotation_() % 4;
    bool handled = false;
    for (std::size_t i = 0; i < 4 && !handled; ++i) {
      const Source source = kSources[(first + i) % 4];
      if (source == Source::kTick) {
        const auto now = std::chrono::steady_clock::now();
        // A tick that is not yet due counts as an empty source, and the pass moves on to the next
        // one.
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
        // Only the order queue reports this, and it ends the loop even if agent or gate events are
        // still waiting.
        case Polled::kClosed:
          return;
      }
    }
    if (!handled) doorbell_->wait_until(ticks.next_due());
  }
}

void Orchestrator::log_failed_item(const char* what) {
  spdlog::error("[{}] engine loop: handling an item failed: {}", kLogTarget, what);
}

Orchestrator::Polled Orchestrator::poll(Source source) {
  // Starting from kHandled makes an item that threw count as work done, so the loop begins a new
  // pass at once instead of taking the source for empty. Exceptions not derived from
  // std::exception pass through contain and end the loop in run().
  Polled polled = Polled::kHandled;
  contain([&] { polled = poll_once(source); });
  return polled;
}

Orchestrator::Polled Orchestrator::poll_once(Source source) {
  switch (source) {
    case Source::kAgentEvents: {
      std::vector<AgentEvent> batch;
      // A closed queue is treated like an empty one here, because the loop itself closes this
      // queue, in release().
      if (agent_events_.try_receive_many(batch, kAgentEventBatch) != util::ReceiveStatus::kItem) {
        return Polled::kNothing;
      }
      handle_agent_events(std::move(batch));
      return Polled::kHandled;
    }
    case Source::kGateEvents: {
      auto change = gates_.handle_next();
      if (!change) return Polled::kNothing;
      on_gate_change(*change);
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
        // try_receive does not wait, so kTimeout just means that no order is queued at the moment.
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

}  // namespace kelm::orchestrator
