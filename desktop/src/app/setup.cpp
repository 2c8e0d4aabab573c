/*
 * Builds everything that runs behind the window and takes it down again. Commands enter through
 * dispatch and reach the engine through the shared state; snapshots and stream events come back on
 * threads of their own, which pass them to the app. setup opens the stores first, then starts the
 * engine loop and the bridges, and fills the state and the dispatcher last. The destructor depends
 * on that ownership: the long-lived threads can be joined only after the shared state has let go
 * of its order sender.
 */
#include "app/setup.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <system_error>

#include "app/locate_claude.h"
#include "app/logging.h"
#include "app/recover_session_ids.h"
#include "bridge/linear_backfill.h"
#include "bridge/method_reports.h"
#include "bridge/snapshot_bridge.h"
#include "bridge/stream_event_pump.h"
#include "credit/budget.h"
#include "gate/store.h"
#include "handoff/handoff_commands.h"
#include "linear/client.h"
#include "orchestrator/orchestrator.h"
#include "plans/plan_commands.h"
#include "registry/registry.h"
#include "sessions/registry_commands.h"
#include "sessions/session_commands.h"
#include "sign_in/sign_in_commands.h"
#include "store/run_store.h"
#include "tracker/linear_commands.h"
#include "transport/embedded.h"
#include "util/version.h"
#include "workspace/local_commands.h"

namespace kelm::desktop {

namespace {

// A failure here is not fatal: the null result makes setup skip the backfill, and the shared state
// carries a null client.
linear::LinearClientPtr build_linear_client(const util::EnvLookup& env) {
  auto client = linear::linear_client_new(linear::config_from_environment(env));
  if (!client) {
    spdlog::warn("Linear-клиент не поднялся — работаем без обогащения e={}", client.error().text());
    return nullptr;
  }
  return *client;
}

}  // namespace

// setup calls this before it hands out the Backend, so the command bodies are in place when the
// first command arrives.
void define_all_commands(Dispatcher& dispatcher) {
  define_registry_commands(dispatcher);
  define_linear_commands(dispatcher);
  define_sign_in_commands(dispatcher);
  define_local_commands(dispatcher);
  define_session_commands(dispatcher);
  define_handoff_commands(dispatcher);
  define_plan_commands(dispatcher);
}

Backend::~Backend() {
  program_ending();
  // Nothing a command task waits for may outlast it: a sign-in waits for its
  // cancel flag, a wave runner for its stop.
  if (cancel_) cancel_->store(true);
  if (state_) state_->wave_runners->stop_all();
  // Joined before the dispatcher goes: a running command uses it and the
  // shared state.
  tasks_.reset();
  // No command task is left to use the dispatcher once tasks_ has been joined and reset.
  dispatcher_.reset();
  // Releases the order sender held in the state. Joining first would wait for an engine loop whose
  // queue is still open, and so would a copy of state() kept elsewhere beyond this point.
  state_.reset();
  for (auto& thread : long_lived_) {
    if (thread.joinable()) thread.join();
  }
}

// The destructor calls this too, so the transport's shutdown may run twice when the program end
// was announced before. Without a state there is nothing to stop.
void Backend::program_ending() {
  if (state_) state_->transport->shutdown();
}

// Valid only between the end of setup, which creates dispatcher_, and the destructor, which resets
// it.
void Backend::dispatch(const std::string& name, const nlohmann::json& args,
                       shell::CommandReply reply) {
  dispatcher_->dispatch(name, args, std::move(reply));
}

// Every return of an error comes before the first thread is started, so a failed start leaves
// nothing to stop or join. Keep new steps that can fail above spawn_loop.
Result<std::shared_ptr<Backend>> setup(shell::App& app, const SetupOptions& options) {
  const util::EnvLookup& env = options.env;

  auto data_dir = app.app_data_dir();
  if (!data_dir) return fail(fmt::format("app data dir: {}", data_dir.error().message));

  init_logging({*data_dir, env("NO_COLOR"), env("SPDLOG_LEVEL")});
  spdlog::info("kelm стартует version={} data_dir={}", kelm::core_version(), data_dir->string());

  std::error_code ec;
  // init_logging has already tried to create a folder below this one, but it tolerates failure.
  // The databases cannot do without the folder, so here a failure ends the start.
  std::filesystem::create_directories(*data_dir, ec);
  if (ec) return fail(fmt::format("app data dir: {}", ec.message()));

  // Opening the registry also runs its migrations and the restart reset.
  auto registry = registry::Registry::open(*data_dir / "registry.db");
  if (!registry) return fail(fmt::format("registry db: {}", registry.error().message));
  std::shared_ptr<registry::Registry> shared_registry = std::move(*registry);

  auto gate_store = gate::SqliteGateStore::open(*data_dir / "core.db");
  if (!gate_store) return fail(fmt::format("gate db: {}", gate_store.error().message));
  // The run store works on the gate store's connection, so both use core.db.
  auto run_store = store::RunStore::open((*gate_store)->connection());
  if (!run_store) return fail(fmt::format("run db: {}", run_store.error().message));
  auto shared_run_store = std::make_shared<store::RunStore>(std::move(*run_store));

  // Done before the snapshot bridge starts, which writes session ids to the same registry.
  recover_claude_session_ids(*shared_registry, *shared_run_store);

  std::string program = options.agent_program ? *options.agent_program : locate_claude(env("PATH"));
  auto transport = std::make_shared<transport::TransportHub>(
      std::make_shared<transport::embedded::EmbeddedTransport>(program, options.clock));

  orchestrator::OrchestratorConfig config;
  config.credit_budget = credit::parse_budget(env("KELM_CREDIT_BUDGET_TOKENS"));
  // A method session's fenced report becomes its report event, stored right
  // after the agent's message.
  auto engine = orchestrator::make_engine(
      config, orchestrator::OrchestratorDeps{transport, shared_run_store, *gate_store,
                                             options.clock, bridge::method_report_follow_up});

  // Made before the loop starts, so that every event the engine stores from
  // now on is the pump's to send.
  auto pump = std::make_shared<bridge::StreamEventPump>(app.events, shared_run_store);
  // The constructor is private and open to setup as a friend; make_shared could not call it.
  std::shared_ptr<Backend> backend(new Backend());
  backend->tasks_ = std::make_unique<TaskRunner>();
  backend->long_lived_.push_back(orchestrator::spawn_loop(std::move(engine.loop)));
  // The thread keeps a reference to app, so app must outlive the Backend. The registry is shared
  // and the reader is the thread's own copy.
  backend->long_lived_.emplace_back(
      [&app, reader = engine.snapshots, registry = shared_registry]() mutable {
        bridge::snapshot_bridge(app, std::move(reader), std::move(registry));
      });
  backend->long_lived_.emplace_back(
      [pump, queue = std::move(engine.stream_events)]() mutable { pump->run(std::move(queue)); });

  linear::LinearClientPtr linear_client = build_linear_client(env);
  if (linear_client) {
    // One walk over the registry; it ends by itself after its last session.
    backend->long_lived_.emplace_back([registry = shared_registry, client = linear_client] {
      bridge::linear_backfill(*registry, *client);
    });
  }

  // app and tasks are plain pointers that the state does not own. That is why the destructor joins
  // the command tasks while the state still exists.
  auto state = std::make_shared<AppState>(AppState{
      .registry = shared_registry,
      .orders = engine.orders,
      .snapshots = engine.snapshots,
      .run_store = shared_run_store,
      .transport = transport,
      .linear = linear_client,
      .app = &app,
      .tasks = backend->tasks_.get(),
      .clock = options.clock,
      .stream_pump = pump,
  });
  backend->state_ = state;

  backend->dispatcher_ = std::make_unique<Dispatcher>(*backend->tasks_, &app);
  define_all_commands(*backend->dispatcher_);
  backend->dispatcher_->register_state(state);
  // The Backend and the dispatcher share one flag, so the destructor's store(true) reaches a
  // sign-in that is still waiting.
  backend->cancel_ = std::make_shared<selvo::LoopbackCancel>(false);
  backend->dispatcher_->register_cancel(backend->cancel_);
  return backend;
}

}  // namespace kelm::desktop
