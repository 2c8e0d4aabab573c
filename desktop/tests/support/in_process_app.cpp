/*
 * Assembles a working backend inside the test process and gives tests ways to drive and observe
 * it. start() opens the stores, builds the engine, and then hands shared handles to the state that
 * the commands work on. A command goes through the dispatcher to its handler, whose orders reach
 * the engine loop directly or by way of the recorder thread. Effects come back as snapshots or as
 * events in the run store, and the waiting helpers poll or block on these for up to kWait. The
 * helpers dereference what start() made, so it has to succeed first.
 */
#include "in_process_app.h"

#include <future>

#include "bridge/method_reports.h"
#include "bridge/stream_event_pump.h"
#include "poll_until.h"
#include "shell_api/json_text.h"
#include "transport/embedded.h"

namespace kelm::desktop::testing {

using nlohmann::json;

// projects_ is built from dir_, which works because dir_ is declared earlier in the class.
InProcessAppTest::InProcessAppTest() : projects_(dir_ / "projects") {
  std::filesystem::create_directories(projects_);
  env_.set("KELM_PROJECTS_DIR", projects_.string());
  env_.set("KELM_PLAN_ALLOWED_TOOLS", "");
  env_.set("FAKE_CLAUDE_RECORD", std::nullopt);
  env_.set("FAKE_CLAUDE_STDIN_LOG", std::nullopt);
  env_.set("FAKE_CLAUDE_SCRIPT", std::nullopt);
  env_.set("FAKE_CLAUDE_SESSION_ID", std::nullopt);
}

// The checks let this run after a start() that was never called or that stopped at a failed
// assertion, when some members are still null and some threads were never launched.
InProcessAppTest::~InProcessAppTest() {
  // As the program's backend ends: the agents, the wave runners, then the
  // command tasks are joined while everything they use still stands, then
  // the dispatcher and the state go.
  if (hub_) hub_->shutdown();
  if (state_) state_->wave_runners->stop_all();
  tasks_.reset();
  dispatcher_.reset();
  state_.reset();
  // The commands' orders pass through the recorder; closing its queue ends
  // it, then the engine loop can end, which closes the snapshot channel.
  if (closer_) closer_();
  if (forwarder_.joinable()) forwarder_.join();
  // Drops the fixture's own sender. The state's copy went with state_ and the recorder's with its
  // joined thread, so the loop is joined only after these senders are gone; a sender kept here
  // could leave that join waiting.
  if (engine_) engine_->orders = orchestrator::OrderSender();
  if (loop_.joinable()) loop_.join();
  if (pump_.joinable()) pump_.join();
}

// A failed ASSERT returns from this function only: the members after it stay empty and the test
// body goes on unless it checks for the fatal failure itself.
void InProcessAppTest::start(const InProcessAppOptions& options) {
  auto registry = registry::Registry::open(dir_ / "registry.db");
  ASSERT_TRUE(registry) << registry.error().message;
  registry_ = std::move(*registry);
  auto gates = gate::SqliteGateStore::open(dir_ / "core.db");
  ASSERT_TRUE(gates) << gates.error().message;
  gates_ = *gates;
  // The run store works on the gate store's connection, so gates and runs share core.db and gates_
  // has to be opened first.
  auto runs = store::RunStore::open(gates_->connection());
  ASSERT_TRUE(runs) << runs.error().message;
  runs_ = std::make_shared<store::RunStore>(std::move(*runs));
  hub_ = std::make_shared<transport::TransportHub>(
      std::make_shared<transport::embedded::EmbeddedTransport>(kelm::testing::fake_claude_path()));
  if (options.headless_shell) shell_ = std::make_unique<shell::HeadlessShell>(dir_ / "data");

  orchestrator::OrchestratorConfig config;
  config.max_sessions = options.max_sessions;
  orchestrator::OrchestratorDeps deps;
  deps.transport = hub_;
  deps.run_store = runs_;
  deps.gate_store = gates_;
  deps.follow_up = bridge::method_report_follow_up;
  engine_.emplace(orchestrator::make_engine(config, deps));
  if (shell_) {
    stream_pump_ = std::make_shared<bridge::StreamEventPump>(shell_->events, runs_);
    // The event queue is moved out of the engine into the thread, which becomes its only reader.
    // This happens before the loop is launched, so a reader exists by the time events are
    // produced.
    pump_ = std::thread([pump = stream_pump_, queue = std::move(engine_->stream_events)]() mutable {
      pump->run(std::move(queue));
    });
  }
  if (options.run_loop) {
    loop_ = orchestrator::spawn_loop(std::move(engine_->loop));
    // Keeps start() from going on until the loop has published, so that a test calling live()
    // straight afterwards has a snapshot to look at.
    wait_for([](const orchestrator::Snapshot& s) { return s.seq >= 1; }, "first snapshot");
  } else {
    engine_->loop.reset();  // the loop is gone: its order queue is closed
  }

  // Only the state's sender is swapped for the recorder's. Orders the fixture sends itself, in
  // start_idle() and settle(), use engine_->orders and so never appear in orders_sent().
  orchestrator::OrderSender orders =
      options.record_orders ? record_orders(options.run_loop) : engine_->orders;
  tasks_ = std::make_unique<TaskRunner>();
  // The app and tasks fields are plain pointers into objects the fixture owns, while the stores
  // and the hub are shared.
  state_ = std::make_shared<AppState>(AppState{.registry = registry_,
                                               .orders = std::move(orders),
                                               .snapshots = engine_->snapshots,
                                               .run_store = runs_,
                                               .transport = hub_,
                                               .linear = options.linear,
                                               .app = shell_ ? &shell_->app : nullptr,
                                               .tasks = tasks_.get(),
                                               .stream_pump = stream_pump_});
  if (options.clock) state_->clock = options.clock;
  dispatcher_ = std::make_unique<Dispatcher>(*tasks_);
  dispatcher_->register_state(state_);
  if (options.commands) options.commands(*dispatcher_);
}

// Gives the commands a second queue, which a thread drains into the engine's. The receiver is
// shared because both that thread and closer_ need it: closing it from the destructor is what
// makes receive() come back empty and end the thread.
orchestrator::OrderSender InProcessAppTest::record_orders(bool open) {
  auto [proxy_sender, proxy_receiver] = util::make_bounded_queue<orchestrator::OrchestratorMessage>(
      orchestrator::kOrderQueueCapacity);
  auto receiver = std::make_shared<util::Receiver<orchestrator::OrchestratorMessage>>(
      std::move(proxy_receiver));
  closer_ = [receiver] { receiver->close(); };
  forwarder_ = std::thread([this, receiver, engine_orders = engine_->orders] {
    while (auto message = receiver->receive()) {
      {
        // Recorded before it is forwarded, so an order whose effect is already visible in the
        // engine is also in orders_, and one the engine refuses is recorded too. The lock is
        // released before send(), which keeps orders_sent() from waiting on a full engine queue.
        std::lock_guard lock(orders_mu_);
        orders_.push_back(*message);
      }
      if (!engine_orders.send(std::move(*message))) break;
    }
  });
  // Without this the proxy queue would accept orders even though no loop exists, and commands
  // would see success where a test wants the send to fail.
  if (!open) receiver->close();
  return orchestrator::OrderSender(proxy_sender);
}

// The promise is shared with the callback because a handler may answer after this call has timed
// out and returned; a promise on the stack would be gone by then. A handler must answer once only,
// since a second set_value throws.
shell::CommandResult InProcessAppTest::call(const std::string& name, const json& args) {
  auto answer = std::make_shared<std::promise<shell::CommandResult>>();
  auto future = answer->get_future();
  const bool handled =
      dispatcher_->invoke_handler(name, args, [answer](shell::CommandResult result) {
        // Written JSON text reads as its value, so tests compare values.
        if (result) result = shell::materialized(*result);
        answer->set_value(std::move(result));
      });
  if (!handled) return fail("not handled: " + name);
  if (future.wait_for(kWait) != std::future_status::ready) return fail("no answer: " + name);
  return future.get();
}

nlohmann::ordered_json InProcessAppTest::call_ok(const std::string& name, const json& args) {
  // On an error answer the test is marked failed but continues, with a null JSON value as the
  // result.
  auto result = call(name, args);
  EXPECT_TRUE(result) << name << ": " << result.error().message;
  return result ? *result : nlohmann::ordered_json();
}

// The deadline is fixed once, so a stream of unsuitable snapshots cannot prolong the wait. The
// current snapshot is tested before blocking, so a condition that already holds returns at once.
// Only the latest one is looked at, so a short-lived state may be missed. On failure the last
// snapshot seen is returned, or an empty one.
orchestrator::Snapshot InProcessAppTest::wait_for(
    const std::function<bool(const orchestrator::Snapshot&)>& ok, const std::string& what) {
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  auto reader = engine_->snapshots;
  for (;;) {
    auto value = reader.latest();
    if (value && ok(*value)) return *value;
    if (reader.wait_changed_until(deadline) != util::WaitStatus::kChanged) {
      ADD_FAILURE() << "timed out waiting for " << what;
      return value ? *value : orchestrator::Snapshot{};
    }
  }
}

// Does not wait: nullopt means either that nothing has been published yet or that the latest
// snapshot lacks the key.
std::optional<orchestrator::LiveSession> InProcessAppTest::live(const std::string& key) {
  auto current = engine_->snapshots.peek();
  if (!current) return std::nullopt;
  for (const auto& session : current->sessions) {
    if (session.key == key) return session;
  }
  return std::nullopt;
}

std::optional<orchestrator::LiveSessionState> InProcessAppTest::state_of(const std::string& key) {
  auto session = live(key);
  if (!session) return std::nullopt;
  return session->state;
}

// A key that is not in the snapshot yet counts as not there yet, so this may be called before the
// session appears. The failure text shows the state as its enum number.
orchestrator::Snapshot InProcessAppTest::wait_state(const std::string& key,
                                                    orchestrator::LiveSessionState state) {
  return wait_for(
      [&](const orchestrator::Snapshot& s) {
        for (const auto& session : s.sessions) {
          if (session.key == key) return session.state == state;
        }
        return false;
      },
      key + " in state " + std::to_string(static_cast<int>(state)));
}

void InProcessAppTest::settle() {
  // An input to a session nobody has: the loop stores an event under the
  // marker key once it gets there, after every order sent before it.
  const std::string marker = "settle-marker-" + std::to_string(++settle_count_);
  ASSERT_TRUE(engine_->orders.send(orchestrator::order::SendInput{marker, "", {}}));
  const bool settled = kelm::testing::poll_until(
      [&] {
        auto rows = runs_->list_stream_events(marker);
        return rows && !rows->empty();
      },
      kWait, std::chrono::milliseconds(2));
  if (!settled) {
    ADD_FAILURE() << "timed out waiting for the loop to settle";
    return;
  }
  // Removes the marker's rows so that they do not stay among the events the test stored.
  ASSERT_TRUE(runs_->delete_stream_events(marker));
}

void InProcessAppTest::start_idle(const std::string& key, const std::string& script) {
  orchestrator::LaunchRequest request;
  request.spawn.key = key;
  // The folder name is derived from the key: key A-1 runs in projects/live-A-1.
  request.spawn.workdir = project("live-" + key, script).string();
  request.spawn.prompt = "hi";
  request.spawn.permission_prompt_tool = "stdio";
  ASSERT_TRUE(engine_->orders.send(orchestrator::order::Start{std::move(request)}));
  wait_state(key, orchestrator::LiveSessionState::kIdle);
}

std::filesystem::path InProcessAppTest::project(const std::string& name,
                                                const std::string& script) const {
  const auto folder = projects_ / name;
  std::filesystem::create_directories(folder);
  // An empty script writes nothing, so a script already in the folder stays in place.
  if (!script.empty()) dir_.write("projects/" + name + "/fake-claude.script", script);
  return folder;
}

registry::SessionRecord InProcessAppTest::draft(const std::string& title, const std::string& key,
                                                const std::string& session_type,
                                                std::vector<std::string> repos, std::string kind) {
  // create_session takes the kind before the key, unlike this helper's own parameter order.
  auto made = registry_->create_session(title, kind, key, repos, "", session_type);
  EXPECT_TRUE(made) << made.error().message;
  return made ? *made : registry::SessionRecord{};
}

std::vector<std::pair<std::int64_t, std::string>> InProcessAppTest::stored_with_seq(
    const std::string& key) const {
  std::vector<std::pair<std::int64_t, std::string>> out;
  auto rows = runs_->list_stream_events(key);
  // A failed read gives an empty list, the same as a key without events.
  if (!rows) return out;
  for (const auto& row : *rows) out.emplace_back(row.seq, row.event);
  return out;
}

std::vector<std::string> InProcessAppTest::stored(const std::string& key) const {
  std::vector<std::string> out;
  for (auto& [seq, text] : stored_with_seq(key)) out.push_back(std::move(text));
  return out;
}

// A timeout does not fail the test; the caller gets the matches found so far and has to check
// their number.
std::vector<json> InProcessAppTest::wait_events(const std::string& key, std::size_t count,
                                                const std::function<bool(const json&)>& ok) {
  std::vector<json> found;
  kelm::testing::poll_until(
      [&] {
        // Each poll rereads all stored events, so without clearing, one match seen in two polls
        // would count as two.
        found.clear();
        for (const auto& text : stored(key)) {
          json event = json::parse(text, nullptr, false);
          if (!event.is_discarded() && ok(event)) found.push_back(event);
        }
        return found.size() >= count;
      },
      kWait);
  return found;
}

void InProcessAppTest::wait_results(const std::string& key, std::size_t count) {
  const auto results = wait_events(key, count, [](const json& event) {
    // value() throws on JSON that is not an object, hence the is_object() test first.
    return event.is_object() && event.value("kind", "") == "result";
  });
  if (results.size() < count) {
    ADD_FAILURE() << "timed out waiting for " << count << " results of " << key;
  }
}

// Returns nullopt, without failing the test, if no recording can be loaded within kWait.
std::optional<kelm::testing::FakeClaudeRecord> InProcessAppTest::wait_record(
    const std::filesystem::path& prefix) {
  std::optional<kelm::testing::FakeClaudeRecord> record;
  kelm::testing::poll_until(
      [&] {
        record = kelm::testing::FakeClaudeRecord::load(prefix);
        return record.has_value();
      },
      kWait);
  return record;
}

std::vector<std::string> InProcessAppTest::wait_lines(const std::filesystem::path& file,
                                                      std::size_t count) const {
  std::vector<std::string> lines;
  kelm::testing::poll_until(
      [&] {
        lines = kelm::testing::read_lines(file);
        return lines.size() >= count;
      },
      kWait);
  return lines;
}

// Returns a copy made under the lock, because the recorder thread may be appending meanwhile.
std::vector<orchestrator::OrchestratorMessage> InProcessAppTest::orders_sent() const {
  std::lock_guard lock(orders_mu_);
  return orders_;
}

// Polling is needed because the recorder runs on its own thread: a command can have answered
// before its order is in the list. After a timeout the shorter list is returned.
std::vector<orchestrator::OrchestratorMessage> InProcessAppTest::wait_orders(
    std::size_t count) const {
  std::vector<orchestrator::OrchestratorMessage> sent;
  kelm::testing::poll_until(
      [&] {
        sent = orders_sent();
        return sent.size() >= count;
      },
      kWait);
  return sent;
}

}  // namespace kelm::desktop::testing
