// End-to-end throughput of the engine loop: five fake agents each print
// 50,000 assistant lines as fast as they can; every line is read by the
// transport, forwarded, stored in core.db, handed to the stream-event queue
// and followed by a snapshot publication. Reports stored events per second,
// the latency from the moment the transport read a child's line to the
// moment its stored event reached the stream-event queue's reader (the
// snapshot is published by the same handler right after), as median and
// 99th percentile, and the process's peak resident memory.
//
// The children write faster than any loop that commits each event on its
// own, so every queue between a child and the loop stays full and the
// latency is the time an event waits behind them: about the events in
// flight (the relays' and the agent-event queue, 5 x 256 + 1024) divided by
// the rate. The bench prints that product as a check.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_claude_script.h"
#include "gate/store.h"
#include "orchestrator/orchestrator.h"
#include "store/run_store.h"
#include "temp_dir.h"
#include "transport/embedded.h"

namespace {

using Clock = std::chrono::steady_clock;
using kelm::orchestrator::order::Start;
namespace transport = kelm::transport;

constexpr int kChildren = 5;
constexpr int kLines = 50'000;

std::string assistant_line(int child, int index) {
  return R"({"type":"assistant","session_id":"bench","message":{"role":"assistant",)"
         R"("content":[{"type":"text","text":")" +
         std::to_string(child * kLines + index) + R"("}]}})";
}

// Index of a bench line from its assistant message; -1 for anything else.
int line_index(const nlohmann::json& message) {
  if (!message.is_object()) return -1;
  auto content = message.find("content");
  if (content == message.end() || !content->is_array() || content->empty()) return -1;
  const auto& text = (*content)[0].value("text", "");
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoi(text);
}

// Notes when the transport handed over each line, then passes the events on.
class StampingTransport final : public transport::Transport {
 public:
  explicit StampingTransport(std::shared_ptr<transport::Transport> inner)
      : inner_(std::move(inner)), seen_(kChildren * kLines) {}
  ~StampingTransport() override {
    for (auto& relay : relays_) relay.join();
  }

  tl::expected<transport::SpawnedChild, transport::TransportError> spawn(
      const transport::SpawnConfig& config) override {
    auto child = inner_->spawn(config);
    if (!child) return child;
    auto [tx, rx] =
        kelm::util::make_bounded_queue<transport::TransportEvent>(transport::kEventQueueCapacity);
    std::lock_guard lock(mu_);
    relays_.emplace_back([this, events = std::move(child->events), tx = std::move(tx)]() mutable {
      while (auto event = events.receive()) {
        if (auto* a = std::get_if<transport::event::Assistant>(&*event)) {
          const int index = line_index(a->message);
          if (index >= 0) seen_[index] = Clock::now();
        }
        if (!tx.send(std::move(*event))) return;
      }
    });
    child->events = std::move(rx);
    return child;
  }

  Clock::time_point seen(int index) const { return seen_[index]; }

 private:
  std::shared_ptr<transport::Transport> inner_;
  std::vector<Clock::time_point> seen_;  // written by the relays before the event moves on
  std::mutex mu_;
  std::vector<std::thread> relays_;  // guarded by mu_
};

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main() {
  kelm::testing::TempDir dir;
  auto gates = kelm::gate::SqliteGateStore::open(dir / "core.db");
  if (!gates) return std::fprintf(stderr, "core.db: %s\n", gates.error().message.c_str()), 1;
  auto runs = kelm::store::RunStore::open((*gates)->connection());
  if (!runs) return std::fprintf(stderr, "run db: %s\n", runs.error().message.c_str()), 1;

  auto stamping = std::make_shared<StampingTransport>(
      std::make_shared<transport::embedded::EmbeddedTransport>(kelm::testing::fake_claude_path()));
  auto hub = std::make_shared<transport::TransportHub>(stamping);
  kelm::orchestrator::OrchestratorConfig config;
  config.watchdog.wall_clock = std::chrono::nanoseconds::zero();
  config.watchdog.no_progress = std::chrono::nanoseconds::zero();
  kelm::orchestrator::OrchestratorDeps deps{hub, std::make_shared<kelm::store::RunStore>(*runs),
                                            *gates, kelm::util::system_clock()};
  auto engine = kelm::orchestrator::make_engine(config, deps);
  std::thread loop = kelm::orchestrator::spawn_loop(std::move(engine.loop));

  std::vector<std::string> folders;
  for (int c = 0; c < kChildren; ++c) {
    kelm::testing::FakeClaudeScript script;
    for (int i = 0; i < kLines; ++i) script.out(assistant_line(c, i));
    script.exit(0);
    const std::string name = "child-" + std::to_string(c);
    script.write_to(dir / name / "fake-claude.script");
    folders.push_back((dir / name).string());
  }

  std::vector<double> latencies_ms;
  latencies_ms.reserve(kChildren * kLines);
  std::atomic<long long> received{0};
  std::thread pump([&] {
    while (auto record = engine.stream_events.receive()) {
      const auto now = Clock::now();
      const int index = line_index(record->event.value("message", nlohmann::json()));
      if (index >= 0) {
        latencies_ms.push_back(
            std::chrono::duration<double, std::milli>(now - stamping->seen(index)).count());
      }
      if (++received == kChildren * kLines) return;
    }
  });

  const auto started = Clock::now();
  for (int c = 0; c < kChildren; ++c) {
    kelm::orchestrator::LaunchRequest request;
    request.spawn.key = "bench-" + std::to_string(c);
    request.spawn.workdir = folders[c];
    if (!engine.orders.send(Start{request})) return 1;
  }
  // Done when every line is stored: the children end after their last line.
  long long stored = 0;
  for (;;) {
    stored = 0;
    auto snap = engine.snapshots.latest();
    bool all_done = snap && snap->sessions.size() == kChildren;
    for (const auto& s : snap->sessions) {
      all_done = all_done && s.state == kelm::orchestrator::LiveSessionState::kDone;
    }
    if (all_done && received.load() == kChildren * kLines) break;
    if (Clock::now() - started > std::chrono::minutes(5)) break;
    // Polled: this thread only has to notice the end, and waking it on every
    // publication would add a wake-up per event to the loop being measured.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  for (int c = 0; c < kChildren; ++c) {
    auto rows = runs->list_stream_events("bench-" + std::to_string(c));
    if (rows) stored += static_cast<long long>(rows->size());
  }
  engine.orders = kelm::orchestrator::OrderSender();
  loop.join();
  pump.join();

  std::sort(latencies_ms.begin(), latencies_ms.end());
  auto percentile = [&](double p) {
    if (latencies_ms.empty()) return 0.0;
    return latencies_ms[static_cast<std::size_t>(p * (latencies_ms.size() - 1))];
  };
  std::printf("children: %d x %d assistant lines\n", kChildren, kLines);
  std::printf("stored events: %lld in %.2f s = %.0f events/s\n", stored, seconds,
              static_cast<double>(stored) / seconds);
  std::printf("line -> stored event at the pump (%zu samples): median %.3f ms, p99 %.3f ms\n",
              latencies_ms.size(), percentile(0.5), percentile(0.99));
  std::printf("events in flight (median latency x rate): %.0f\n",
              percentile(0.5) / 1000.0 * static_cast<double>(stored) / seconds);
  std::printf("peak memory: %.1f MiB\n", peak_rss_mib());
  return stored == kChildren * kLines ? 0 : 1;
}
