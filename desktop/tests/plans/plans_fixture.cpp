#include "plans_fixture.h"

#include <cstdlib>
#include <future>

#include "bridge/stream_event_pump.h"
#include "lib/plan_commands.h"
#include "transport/embedded.h"

namespace kelm::desktop::testing {

using nlohmann::json;

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

void ScopedEnv::set(const std::string& name, const std::optional<std::string>& value) {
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

PlanAppTest::PlanAppTest() : projects_(dir_ / "projects") {
  std::filesystem::create_directories(projects_);
  env_.set("KELM_PROJECTS_DIR", projects_.string());
  env_.set("KELM_PLAN_ALLOWED_TOOLS", "");
  env_.set("FAKE_CLAUDE_RECORD", std::nullopt);
  env_.set("FAKE_CLAUDE_STDIN_LOG", std::nullopt);
  env_.set("FAKE_CLAUDE_SCRIPT", std::nullopt);
  env_.set("FAKE_CLAUDE_SESSION_ID", std::nullopt);
}

PlanAppTest::~PlanAppTest() {
  // The commands' orders pass through the forwarder; closing its queue ends
  // it, then the engine loop can end, which closes the snapshot channel and
  // so ends any wave runner still waiting.
  dispatcher_.reset();
  if (state_) state_->orders = orchestrator::OrderSender();
  if (closer_) closer_();
  if (forwarder_.joinable()) forwarder_.join();
  if (engine_) engine_->orders = orchestrator::OrderSender();
  if (loop_.joinable()) loop_.join();
  tasks_.reset();
  if (pump_.joinable()) pump_.join();
}

std::vector<orchestrator::OrchestratorMessage> PlanAppTest::orders_sent() const {
  std::lock_guard lock(orders_mu_);
  return orders_;
}

std::vector<orchestrator::OrchestratorMessage> PlanAppTest::wait_orders(std::size_t count) const {
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  for (;;) {
    auto sent = orders_sent();
    if (sent.size() >= count || std::chrono::steady_clock::now() >= deadline) return sent;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void PlanAppTest::start(PlanAppOptions options) {
  auto registry = registry::Registry::open(dir_ / "registry.db");
  ASSERT_TRUE(registry) << registry.error().message;
  registry_ = std::move(*registry);
  auto gates = gate::SqliteGateStore::open(dir_ / "core.db");
  ASSERT_TRUE(gates) << gates.error().message;
  gates_ = *gates;
  auto runs = store::RunStore::open(gates_->connection());
  ASSERT_TRUE(runs) << runs.error().message;
  runs_ = std::make_shared<store::RunStore>(std::move(*runs));
  hub_ = std::make_shared<transport::TransportHub>(
      std::make_shared<transport::embedded::EmbeddedTransport>(kelm::testing::fake_claude_path()));
  shell_ = std::make_unique<shell::HeadlessShell>(dir_ / "data");

  orchestrator::OrchestratorDeps deps;
  deps.transport = hub_;
  deps.run_store = runs_;
  deps.gate_store = gates_;
  engine_.emplace(orchestrator::make_engine(orchestrator::OrchestratorConfig{}, deps));
  pump_ = std::thread(
      [events = &shell_->events, queue = std::move(engine_->stream_events),
       runs = runs_]() mutable { bridge::stream_event_pump(*events, std::move(queue), runs); });
  if (options.run_loop) {
    loop_ = orchestrator::spawn_loop(std::move(engine_->loop));
    wait_for([](const orchestrator::Snapshot& s) { return s.seq >= 1; }, "first snapshot");
  } else {
    engine_->loop.reset();
  }

  linear::LinearClientPtr client;
  if (options.linear) {
    linear::LinearConfig config;
    config.api_key = "lin_api_test";
    config.base_url = linear_server_.url("/graphql");
    config.timeout = std::chrono::seconds(10);
    auto made = linear::linear_client_new(config);
    ASSERT_TRUE(made);
    client = *made;
  }

  auto [proxy_sender, proxy_receiver] = util::make_bounded_queue<orchestrator::OrchestratorMessage>(
      orchestrator::kOrderQueueCapacity);
  auto receiver = std::make_shared<util::Receiver<orchestrator::OrchestratorMessage>>(
      std::move(proxy_receiver));
  closer_ = [receiver] { receiver->close(); };
  forwarder_ = std::thread([this, receiver, engine_orders = engine_->orders] {
    while (auto message = receiver->receive()) {
      {
        std::lock_guard lock(orders_mu_);
        orders_.push_back(*message);
      }
      if (!engine_orders.send(std::move(*message))) break;
    }
  });
  if (!options.run_loop) receiver->close();

  tasks_ = std::make_unique<TaskRunner>();
  state_ = std::make_shared<AppState>(AppState{.registry = registry_,
                                               .orders = orchestrator::OrderSender(proxy_sender),
                                               .snapshots = engine_->snapshots,
                                               .run_store = runs_,
                                               .transport = hub_,
                                               .linear = client,
                                               .app = &shell_->app,
                                               .tasks = tasks_.get()});
  if (options.clock) state_->clock = options.clock;
  dispatcher_ = std::make_unique<Dispatcher>(*tasks_);
  dispatcher_->register_state(state_);
  define_plan_commands(*dispatcher_);
}

shell::CommandResult PlanAppTest::call(const std::string& name, const json& args) {
  auto answer = std::make_shared<std::promise<shell::CommandResult>>();
  auto future = answer->get_future();
  const bool handled = dispatcher_->invoke_handler(
      name, args, [answer](shell::CommandResult result) { answer->set_value(std::move(result)); });
  if (!handled) return fail("not handled: " + name);
  if (future.wait_for(kWait) != std::future_status::ready) return fail("no answer: " + name);
  return future.get();
}

nlohmann::ordered_json PlanAppTest::call_ok(const std::string& name, const json& args) {
  auto result = call(name, args);
  EXPECT_TRUE(result) << name << ": " << result.error().message;
  return result ? *result : nlohmann::ordered_json();
}

orchestrator::Snapshot PlanAppTest::wait_for(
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

std::optional<orchestrator::LiveSession> PlanAppTest::live(const std::string& key) {
  auto current = engine_->snapshots.peek();
  if (!current) return std::nullopt;
  for (const auto& session : current->sessions) {
    if (session.key == key) return session;
  }
  return std::nullopt;
}

orchestrator::Snapshot PlanAppTest::wait_state(const std::string& key,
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

void PlanAppTest::settle() {
  const std::string marker = "settle-marker-" + std::to_string(++settle_count_);
  ASSERT_TRUE(engine_->orders.send(orchestrator::order::SendInput{marker, "", {}}));
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (std::chrono::steady_clock::now() < deadline) {
    auto rows = runs_->list_stream_events(marker);
    if (rows && !rows->empty()) {
      ASSERT_TRUE(runs_->delete_stream_events(marker));
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ADD_FAILURE() << "timed out waiting for the loop to settle";
}

std::filesystem::path PlanAppTest::project(const std::string& name,
                                           const std::string& script) const {
  const auto folder = projects_ / name;
  std::filesystem::create_directories(folder);
  if (!script.empty()) dir_.write("projects/" + name + "/fake-claude.script", script);
  return folder;
}

registry::SessionRecord PlanAppTest::draft(const std::string& title, const std::string& key,
                                           const std::string& session_type,
                                           std::vector<std::string> repos, std::string kind) {
  auto made = registry_->create_session(title, kind, key, repos, "", session_type);
  EXPECT_TRUE(made) << made.error().message;
  return made ? *made : registry::SessionRecord{};
}

std::vector<std::pair<std::int64_t, std::string>> PlanAppTest::stored(
    const std::string& key) const {
  std::vector<std::pair<std::int64_t, std::string>> out;
  auto rows = runs_->list_stream_events(key);
  if (!rows) return out;
  for (const auto& row : *rows) out.emplace_back(row.seq, row.event);
  return out;
}

std::vector<json> PlanAppTest::wait_events(const std::string& key, std::size_t count,
                                           const std::function<bool(const json&)>& ok) {
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  std::vector<json> found;
  for (;;) {
    found.clear();
    for (const auto& [seq, text] : stored(key)) {
      json event = json::parse(text, nullptr, false);
      if (!event.is_discarded() && ok(event)) found.push_back(event);
    }
    if (found.size() >= count || std::chrono::steady_clock::now() >= deadline) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::optional<kelm::testing::FakeClaudeRecord> PlanAppTest::wait_record(
    const std::filesystem::path& prefix) {
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  for (;;) {
    auto record = kelm::testing::FakeClaudeRecord::load(prefix);
    if (record || std::chrono::steady_clock::now() >= deadline) return record;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::vector<std::string> PlanAppTest::wait_lines(const std::filesystem::path& file,
                                                 std::size_t count) const {
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  auto lines = kelm::testing::read_lines(file);
  while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    lines = kelm::testing::read_lines(file);
  }
  return lines;
}

json issue_node(const std::string& identifier, const std::string& title,
                const std::string& state_name, const std::string& state_type,
                const std::vector<std::string>& labels,
                const std::vector<std::pair<std::string, std::string>>& blockers) {
  json label_nodes = json::array();
  for (const auto& label : labels) label_nodes.push_back({{"name", label}});
  json inverse = json::array();
  for (const auto& [id, type] : blockers) {
    inverse.push_back(
        {{"type", "blocks"}, {"issue", {{"identifier", id}, {"state", {{"type", type}}}}}});
  }
  return {{"id", "id-" + identifier},
          {"identifier", identifier},
          {"title", title},
          {"state", {{"name", state_name}, {"type", state_type}}},
          {"labels", {{"nodes", label_nodes}}},
          {"inverseRelations", {{"nodes", inverse}}}};
}

kelm::testing::ScriptedResponse data_answer(const json& data) {
  return kelm::testing::ScriptedResponse::json(json{{"data", data}}.dump());
}

}  // namespace kelm::desktop::testing
