#include "app_fixture.h"

#include <cstdlib>
#include <future>

#include "fake_claude_script.h"
#include "lib/handoff_commands.h"
#include "lib/session_commands.h"
#include "transport/embedded.h"

namespace kelm::desktop::testing {

using nlohmann::json;

ScopedEnv::~ScopedEnv() {
  // An empty optional means the variable did not exist before, so it is removed and not set to an
  // empty text.
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

void ScopedEnv::set(const std::string& name, const std::optional<std::string>& value) {
  // Only the first call for a name saves the old value. Saving again would record the test's own
  // value, and the destructor would restore that.
  if (!saved_.count(name)) {
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

// projects_ is built from dir_, so dir_ has to stay declared before it.
AppTest::AppTest() : projects_(dir_ / "projects") {
  std::filesystem::create_directories(projects_);
  env_.set("KELM_PROJECTS_DIR", projects_.string());
  env_.set("KELM_PLAN_ALLOWED_TOOLS", "");
  env_.set("FAKE_CLAUDE_RECORD", std::nullopt);
  env_.set("FAKE_CLAUDE_STDIN_LOG", std::nullopt);
  env_.set("FAKE_CLAUDE_SCRIPT", std::nullopt);
  env_.set("FAKE_CLAUDE_SESSION_ID", std::nullopt);
}

AppTest::~AppTest() {
  // Commands still running finish before the engine goes.
  tasks_.reset();
  dispatcher_.reset();
  // The loop ends when its order queue has no sender left, so the join below would hang while one
  // of these lived. Clearing the field inside the shared state also covers others that still hold
  // that state.
  if (state_) state_->orders = orchestrator::OrderSender();
  if (engine_) engine_->orders = orchestrator::OrderSender();
  if (loop_.joinable()) loop_.join();
}

void AppTest::start(AppOptions options) {
  // A failed ASSERT leaves only this function, with the later members still unset; the destructor
  // therefore tests them before use.
  auto registry = registry::Registry::open(dir_ / "registry.db");
  ASSERT_TRUE(registry) << registry.error().message;
  registry_ = std::move(*registry);
  auto gates = gate::SqliteGateStore::open(dir_ / "core.db");
  ASSERT_TRUE(gates) << gates.error().message;
  gates_ = *gates;
  // Runs and gates share one connection to core.db.
  auto runs = store::RunStore::open(gates_->connection());
  ASSERT_TRUE(runs) << runs.error().message;
  runs_ = std::make_shared<store::RunStore>(std::move(*runs));
  hub_ = std::make_shared<transport::TransportHub>(
      std::make_shared<transport::embedded::EmbeddedTransport>(kelm::testing::fake_claude_path()));

  orchestrator::OrchestratorConfig config;
  config.max_sessions = options.max_sessions;
  orchestrator::OrchestratorDeps deps;
  deps.transport = hub_;
  deps.run_store = runs_;
  deps.gate_store = gates_;
  engine_.emplace(orchestrator::make_engine(config, deps));
  if (options.run_loop) {
    // The loop moves to its own thread, while engine_ keeps the order sender and the snapshot
    // reader.
    loop_ = orchestrator::spawn_loop(std::move(engine_->loop));
    // Tests begin only after a snapshot was published, so a reader finds a value from the start.
    wait_for([](const orchestrator::Snapshot& s) { return s.seq >= 1; }, "first snapshot");
  } else {
    engine_->loop.reset();  // the loop is gone: its order queue is closed
  }

  // Made first, since the state keeps a bare pointer to the runner and the dispatcher is built on
  // it.
  tasks_ = std::make_unique<TaskRunner>();
  state_ = std::make_shared<AppState>(AppState{.registry = registry_,
                                               .orders = engine_->orders,
                                               .snapshots = engine_->snapshots,
                                               .run_store = runs_,
                                               .transport = hub_,
                                               .linear = linear_,
                                               .app = nullptr,
                                               .tasks = tasks_.get()});
  dispatcher_ = std::make_unique<Dispatcher>(*tasks_);
  dispatcher_->register_state(state_);
  define_session_commands(*dispatcher_);
  define_handoff_commands(*dispatcher_);
}

shell::CommandResult AppTest::call(const std::string& name, const json& args) {
  // Shared with the callback, so an answer that comes after the timeout still has a living promise
  // to fill.
  auto answer = std::make_shared<std::promise<shell::CommandResult>>();
  auto future = answer->get_future();
  const bool handled = dispatcher_->invoke_handler(
      name, args, [answer](shell::CommandResult result) { answer->set_value(std::move(result)); });
  // An unknown command and a missing answer come back as errors with their own text, so a test can
  // tell them from an error of the command.
  if (!handled) return fail("not handled: " + name);
  if (future.wait_for(kWait) != std::future_status::ready) return fail("no answer: " + name);
  return future.get();
}

nlohmann::ordered_json AppTest::call_ok(const std::string& name, const json& args) {
  auto result = call(name, args);
  // The message is built only when the check fails, so error() is not asked for on success.
  EXPECT_TRUE(result) << name << ": " << result.error().message;
  return result ? *result : nlohmann::ordered_json();
}

orchestrator::Snapshot AppTest::wait_for(
    const std::function<bool(const orchestrator::Snapshot&)>& ok, const std::string& what) {
  // Fixed once, so a steady stream of snapshots cannot stretch the wait.
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  auto reader = engine_->snapshots;
  for (;;) {
    // The present value is tested before waiting, so a state reached before the call counts. Any
    // status but kChanged ends the wait as a failure and returns the last snapshot, or an empty
    // one.
    auto value = reader.latest();
    if (value && ok(*value)) return *value;
    if (reader.wait_changed_until(deadline) != util::WaitStatus::kChanged) {
      ADD_FAILURE() << "timed out waiting for " << what;
      return value ? *value : orchestrator::Snapshot{};
    }
  }
}

std::optional<orchestrator::LiveSessionState> AppTest::state_of(const std::string& key) {
  // The result is empty both when there is no snapshot yet and when the key is not in it.
  auto current = engine_->snapshots.peek();
  if (!current) return std::nullopt;
  for (const auto& session : current->sessions) {
    if (session.key == key) return session.state;
  }
  return std::nullopt;
}

orchestrator::Snapshot AppTest::wait_state(const std::string& key,
                                           orchestrator::LiveSessionState state) {
  return wait_for(
      [&](const orchestrator::Snapshot& s) {
        // A session not listed yet counts as not ready, so this can be called right after the
        // start order.
        for (const auto& session : s.sessions) {
          if (session.key == key) return session.state == state;
        }
        return false;
      },
      key + " in state " + std::to_string(static_cast<int>(state)));
}

void AppTest::settle() {
  // The number makes each marker new, so rows of an earlier call cannot be taken for this one.
  // Once the loop has stored an event for the marker, the orders sent before it have had their
  // turn.
  const std::string marker = "settle-marker-" + std::to_string(++settle_count_);
  ASSERT_TRUE(engine_->orders.send(orchestrator::order::SendInput{marker, "", {}}));
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (std::chrono::steady_clock::now() < deadline) {
    auto rows = runs_->list_stream_events(marker);
    if (rows && !rows->empty()) {
      // Removes the trace of the marker, so tests that look at the store do not meet it.
      ASSERT_TRUE(runs_->delete_stream_events(marker));
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ADD_FAILURE() << "timed out waiting for the loop to settle";
}

void AppTest::start_idle(const std::string& key, const std::string& script) {
  orchestrator::LaunchRequest request;
  request.spawn.key = key;
  // project() writes the script before the order goes out, so it is in place when the session
  // starts in that folder. For key "a" the folder is `live-a`.
  request.spawn.workdir = project("live-" + key, script).string();
  request.spawn.prompt = "hi";
  request.spawn.permission_prompt_tool = "stdio";
  ASSERT_TRUE(engine_->orders.send(orchestrator::order::Start{std::move(request)}));
  wait_state(key, orchestrator::LiveSessionState::kIdle);
}

std::filesystem::path AppTest::project(const std::string& name, const std::string& script) const {
  const auto folder = projects_ / name;
  std::filesystem::create_directories(folder);
  // With an empty script only the folder is made, and a script already there stays as it is.
  if (!script.empty()) dir_.write("projects/" + name + "/fake-claude.script", script);
  return folder;
}

std::vector<std::string> AppTest::stored(const std::string& key) const {
  std::vector<std::string> out;
  auto rows = runs_->list_stream_events(key);
  // A failed read looks the same as no events, so the waiting callers simply try again.
  if (!rows) return out;
  for (const auto& row : *rows) out.push_back(row.event);
  return out;
}

void AppTest::wait_results(const std::string& key, std::size_t count) const {
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  for (;;) {
    std::size_t results = 0;
    for (const auto& text : stored(key)) {
      // Exceptions are off: malformed text gives a value that is no object. That test comes first
      // because value() throws on anything but an object.
      json event = json::parse(text, nullptr, false);
      results += event.is_object() && event.value("kind", "") == "result" ? 1 : 0;
    }
    // More results than asked for also end the wait.
    if (results >= count) return;
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "timed out waiting for " << count << " results of " << key;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::vector<std::string> AppTest::wait_lines(const std::filesystem::path& file,
                                             std::size_t count) const {
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  auto lines = kelm::testing::read_lines(file);
  // A timeout reports no failure here and returns the lines found so far, so the caller has to
  // check how many there are. The result may also hold more than `count`.
  while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    lines = kelm::testing::read_lines(file);
  }
  return lines;
}

}  // namespace kelm::desktop::testing
