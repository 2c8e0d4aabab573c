/*
 * Backs the engine tests with children that exist only as queues, real stores on a temporary
 * database, and the engine loop on a thread of its own. A spawn builds four queues and splits
 * their ends: the loop gets one side, the test drives the other through the ScriptedChild. Orders
 * go in through EngineRun, and results are read back as snapshots or as rows in the run store.
 * Because the loop runs concurrently, the waiting helpers poll or block up to kWait. A test sets
 * its config, clock and follow-up hook before start_engine, which hands them to the loop.
 */
#include "engine_fixture.h"

#include "fake_claude_script.h"
#include "store/core_db.h"
#include "transport/embedded.h"

namespace kelm::orchestrator::testing {

namespace {

template <typename T>
std::optional<T> receive_within(util::Receiver<T>& receiver, std::chrono::milliseconds wait) {
  // Any status other than an item, a timeout included, becomes nullopt, so callers cannot tell the
  // reasons apart.
  std::optional<T> out;
  if (receiver.receive_for(wait, out) != util::ReceiveStatus::kItem) return std::nullopt;
  return out;
}

}  // namespace

std::optional<transport::UserInput> ScriptedChild::next_input(std::chrono::milliseconds wait) {
  return receive_within(input, wait);
}

std::optional<std::string> ScriptedChild::next_control(std::chrono::milliseconds wait) {
  return receive_within(control, wait);
}

// Takes one kill request out of the queue, so two requests need two calls to be seen.
bool ScriptedChild::killed(std::chrono::milliseconds wait) {
  return receive_within(signal, wait).has_value();
}

tl::expected<transport::SpawnedChild, transport::TransportError> ScriptedTransport::spawn(
    const transport::SpawnConfig& config) {
  std::lock_guard lock(mu_);
  // A failed spawn returns before a child is recorded, so it does not count in spawn_count or
  // shift the indexes.
  if (failure_) return tl::unexpected(*failure_);
  auto child = std::make_shared<ScriptedChild>();
  child->config = config;
  // The capacity is read at spawn, so a test must change it before the Start. With capacity 1 and
  // no reader, "m0" fills the queue.
  auto [input_tx, input_rx] = util::make_bounded_queue<transport::UserInput>(input_capacity);
  auto [control_tx, control_rx] =
      util::make_bounded_queue<std::string>(transport::kControlQueueCapacity);
  auto [signal_tx, signal_rx] =
      util::make_bounded_queue<transport::KillRequest>(transport::kSignalQueueCapacity);
  auto [events_tx, events_rx] =
      util::make_bounded_queue<transport::TransportEvent>(transport::kEventQueueCapacity);
  child->events = std::move(events_tx);
  child->input = std::move(input_rx);
  child->control = std::move(control_rx);
  child->signal = std::move(signal_rx);
  children_.push_back(child);
  transport::SpawnedChild spawned;
  spawned.pid = 4242;
  spawned.input = std::move(input_tx);
  spawned.control = std::move(control_tx);
  spawned.signal = std::move(signal_tx);
  spawned.stats = std::make_shared<transport::SharedChildStats>(clock->mono_now());
  // Both sides share one counters object: a touch by the test is activity the watchdog sees.
  child->stats = spawned.stats;
  spawned.events = std::move(events_rx);
  return spawned;
}

// The error stays in force for later spawns until it is replaced; nullopt lets them succeed again.
void ScriptedTransport::fail_with(std::optional<transport::TransportError> error) {
  std::lock_guard lock(mu_);
  failure_ = std::move(error);
}

std::shared_ptr<ScriptedChild> ScriptedTransport::child(std::size_t index) const {
  std::lock_guard lock(mu_);
  return index < children_.size() ? children_[index] : nullptr;
}

std::shared_ptr<ScriptedChild> ScriptedTransport::wait_child(std::size_t index) const {
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (std::chrono::steady_clock::now() < deadline) {
    // child() takes and releases the mutex on each try, so a spawn on the loop thread can get in
    // between polls.
    if (auto found = child(index)) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ADD_FAILURE() << "no child #" << index << " was spawned";
  return nullptr;
}

std::size_t ScriptedTransport::spawn_count() const {
  std::lock_guard lock(mu_);
  return children_.size();
}

TestStores::TestStores(const std::filesystem::path& file) {
  auto opened = gate::SqliteGateStore::open(file);
  if (!opened) throw std::runtime_error(opened.error().message);
  gates = *opened;
  // Both stores use the one connection, so a test that locks it through gates also holds back the
  // writes of runs.
  auto runs_opened = store::RunStore::open(gates->connection());
  if (!runs_opened) throw std::runtime_error(runs_opened.error().message);
  runs = std::make_shared<store::RunStore>(std::move(*runs_opened));
}

EngineRun::EngineRun(OrchestratorConfig config, OrchestratorDeps deps)
    : engine_(make_engine(std::move(config), deps)),
      runs_(deps.run_store),
      thread_(spawn_loop(std::move(engine_.loop))) {}

EngineRun::~EngineRun() { stop(); }

void EngineRun::stop() {
  // The sender must go before the join, since losing it is what ends the loop. The joinable check
  // lets the destructor repeat an explicit stop.
  engine_.orders = OrderSender();
  if (thread_.joinable()) thread_.join();
}

Snapshot EngineRun::wait_for(const std::function<bool(const Snapshot&)>& ok,
                             const std::string& what) {
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  auto& reader = engine_.snapshots;
  for (;;) {
    // The current value is tested before any wait, so a snapshot published before the call counts
    // too. On failure the last value seen is returned, or an empty Snapshot.
    auto value = reader.latest();
    if (value && ok(*value)) return *value;
    if (reader.wait_changed_until(deadline) != util::WaitStatus::kChanged) {
      ADD_FAILURE() << "timed out waiting for " << what;
      return value ? *value : Snapshot{};
    }
  }
}

Snapshot EngineRun::settle() {
  // The counter gives each call an unused key, such as settle-marker-1 and then settle-marker-2;
  // otherwise an earlier row would end the wait at once.
  const std::string marker = "settle-marker-" + std::to_string(++settle_count_);
  send(order::SendInput{marker, "", {}});
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  for (;;) {
    auto rows = runs_->list_stream_events(marker);
    // A failed read counts as not stored yet and is tried again.
    if (rows && !rows->empty()) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "timed out waiting for the loop to settle";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return current();
}

std::optional<LiveSession> find_session(const Snapshot& snap, const std::string& key) {
  for (const auto& session : snap.sessions) {
    if (session.key == key) return session;
  }
  return std::nullopt;
}

bool is(const Snapshot& s, const std::string& key, LiveSessionState state) {
  auto session = find_session(s, key);
  return session && session->state == state;
}

LaunchRequest launch(const std::string& key, const std::string& workdir,
                     const std::string& prompt) {
  LaunchRequest request;
  request.spawn.key = key;
  request.spawn.workdir = workdir;
  request.spawn.prompt = prompt;
  request.repo = "repo-" + key;
  request.issue = "issue-" + key;
  return request;
}

EngineTest::EngineTest() : stores_(dir_ / "core.db") {
  // Children and engine share the manual clock, so advancing it by 1500 ms makes an untouched
  // child exactly that silent.
  transport_->clock = clock_;
  // Ticks only when a test asks for one (after the first, which is due at once).
  config_.watchdog.tick = std::chrono::hours(1);
}

EngineTest::~EngineTest() {
  // The loop is joined first, so it can no longer spawn through the hub while that is released.
  if (run_) run_->stop();
  // Kills the real children still running and joins their tasks.
  hub_.reset();
}

void EngineTest::use_fake_claude() {
  // Real children stamp their counters with the real monotonic clock, which
  // the watchdog must read too.
  clock_ = nullptr;
  hub_ = std::make_shared<transport::TransportHub>(
      std::make_shared<transport::embedded::EmbeddedTransport>(kelm::testing::fake_claude_path()));
}

std::string EngineTest::workdir(const std::string& name, const std::string& script) const {
  const auto folder = dir_ / ("work-" + name);
  std::filesystem::create_directories(folder);
  // The script goes inside the folder just made: name "a" gives work-a/fake-claude.script. An
  // empty script writes no file.
  if (!script.empty()) dir_.write("work-" + name + "/fake-claude.script", script);
  return folder.string();
}

EngineRun& EngineTest::start_engine() {
  OrchestratorDeps deps;
  deps.transport = hub_;
  deps.run_store = stores_.runs;
  deps.gate_store = stores_.gates;
  deps.clock = clock_ ? std::shared_ptr<util::Clock>(clock_) : util::system_clock();
  deps.follow_up = follow_up_;
  run_ = std::make_unique<EngineRun>(config_, deps);
  // Waiting here ensures that current() has a snapshot to read as soon as the test gets the run.
  run_->wait_for([](const Snapshot& s) { return s.seq >= 1; }, "first snapshot");
  return *run_;
}

std::vector<std::string> EngineTest::stored(const std::string& key) const {
  std::vector<std::string> out;
  auto rows = stores_.runs->list_stream_events(key);
  // A failed read looks the same as a key without events.
  if (!rows) return out;
  for (const auto& row : *rows) out.push_back(row.event);
  return out;
}

std::vector<std::string> EngineTest::wait_stored(const std::string& key, std::size_t count) const {
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  for (;;) {
    auto events = stored(key);
    // A timeout does not fail the test here: the shorter list is returned, so callers must check
    // its size.
    if (events.size() >= count || std::chrono::steady_clock::now() > deadline) return events;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace kelm::orchestrator::testing
