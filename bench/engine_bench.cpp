// End-to-end throughput of the engine loop: five fake agents each print
// 50,000 assistant lines; every line is read by the transport, forwarded,
// stored in core.db, handed to the stream-event queue and followed by a
// snapshot publication. Reports stored events per second, the latency from
// the moment the transport handed a child's line on to the moment its stored
// event reached the stream-event queue's reader (the snapshot is published by
// the same handler right after), as median and 99th percentile, and the
// process's peak resident memory.
//
// Two runs: a flood, where the children write as fast as they can, and a
// paced run, where each writes bursts of a few lines a millisecond apart, a
// little over 20,000 lines a second in all. In the flood the children write
// faster than any loop that stores what it reads, so the bounded queues in
// between stay full and an event's latency is the time it waits behind
// them: the events in flight (about the agent-event queue's 1024) divided by
// the rate. The bench prints that product as a check. The paced run shows
// the latency of the loop itself while it keeps up.
//
// A third case times a publication against the size of the decision log: the
// engine starts on a core.db holding 0, then 50,000 decisions, and answers a
// run of orders that each publish one snapshot (removing a session that does
// not exist), one at a time. It prints the median and 99th percentile of an
// order's round trip at each size; the two should match. Beside them, as the
// yardstick, the time to copy the whole log, which every publication paid
// while the snapshot held a copy of its own.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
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
    // One place: the relay must not add buffering that the real path from
    // the transport to the loop does not have.
    auto [tx, rx] = kelm::util::make_bounded_queue<transport::TransportEvent>(1);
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

// How the children write: `burst` lines, then a pause of `pause_ms`
// (none for a flood).
struct Pace {
  const char* name;
  int burst;
  int pause_ms;
};

// Runs the five children at the pace; prints the figures, false when not
// every line was stored.
bool run(const Pace& pace) {
  kelm::testing::TempDir dir;
  auto gates = kelm::gate::SqliteGateStore::open(dir / "core.db");
  if (!gates) return std::fprintf(stderr, "core.db: %s\n", gates.error().message.c_str()), false;
  auto runs = kelm::store::RunStore::open((*gates)->connection());
  if (!runs) return std::fprintf(stderr, "run db: %s\n", runs.error().message.c_str()), false;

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
    for (int i = 0; i < kLines; ++i) {
      script.out(assistant_line(c, i));
      if (pace.pause_ms > 0 && (i + 1) % pace.burst == 0) script.sleep_ms(pace.pause_ms);
    }
    script.exit(0);
    const std::string name = "child-" + std::to_string(c);
    script.write_to(dir / name / "fake-claude.script");
    folders.push_back((dir / name).string());
  }

  std::vector<double> latencies_ms;
  latencies_ms.reserve(kChildren * kLines);
  std::atomic<long long> received{0};
  // Takes what has piled up at each wake-up and reads no more of an event
  // than its index, so that it keeps up with the loop: a pump that fell
  // behind would add its own queue's wait to the latency measured.
  std::thread pump([&] {
    std::vector<kelm::store::StreamEventRecord> records;
    while (auto first = engine.stream_events.receive()) {
      records.clear();
      records.push_back(std::move(*first));
      (void)engine.stream_events.try_receive_many(records, 1024);
      const auto now = Clock::now();
      for (const auto& record : records) {
        auto message = record.event.find("message");
        const int index = message == record.event.end() ? -1 : line_index(*message);
        if (index >= 0) {
          latencies_ms.push_back(
              std::chrono::duration<double, std::milli>(now - stamping->seen(index)).count());
        }
      }
      received += static_cast<long long>(records.size());
    }
  });

  const auto started = Clock::now();
  for (int c = 0; c < kChildren; ++c) {
    kelm::orchestrator::LaunchRequest request;
    request.spawn.key = "bench-" + std::to_string(c);
    request.spawn.workdir = folders[c];
    if (!engine.orders.send(Start{request})) return false;
  }
  // Done when every child has ended and every line is stored. The pump may
  // miss live copies: a full stream-event queue drops them, by design.
  auto stored_rows = [&] {
    long long rows = 0;
    for (int c = 0; c < kChildren; ++c) {
      auto listed = runs->list_stream_events("bench-" + std::to_string(c));
      if (listed) rows += static_cast<long long>(listed->size());
    }
    return rows;
  };
  long long stored = 0;
  std::optional<Clock::time_point> all_done_at;
  for (;;) {
    auto snap = engine.snapshots.latest();
    bool all_done = snap && snap->sessions.size() == kChildren;
    for (const auto& s : snap->sessions) {
      all_done = all_done && s.state == kelm::orchestrator::LiveSessionState::kDone;
    }
    if (all_done && (stored = stored_rows()) == kChildren * kLines) break;
    // Lines still missing well after every child has ended were lost.
    if (all_done && !all_done_at) all_done_at = Clock::now();
    if (all_done_at && Clock::now() - *all_done_at > std::chrono::seconds(5)) break;
    if (Clock::now() - started > std::chrono::minutes(5)) break;
    // Polled: this thread only has to notice the end, and waking it on every
    // publication would add a wake-up per event to the loop being measured.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  // Ending the loop closes the stream-event queue, which ends the pump.
  engine.orders = kelm::orchestrator::OrderSender();
  loop.join();
  pump.join();

  std::sort(latencies_ms.begin(), latencies_ms.end());
  auto percentile = [&](double p) {
    if (latencies_ms.empty()) return 0.0;
    return latencies_ms[static_cast<std::size_t>(p * (latencies_ms.size() - 1))];
  };
  std::printf("== %s: %d children x %d assistant lines\n", pace.name, kChildren, kLines);
  std::printf("stored events: %lld in %.2f s = %.0f events/s\n", stored, seconds,
              static_cast<double>(stored) / seconds);
  std::printf("line -> stored event at the pump (%zu samples): median %.3f ms, p99 %.3f ms\n",
              latencies_ms.size(), percentile(0.5), percentile(0.99));
  std::printf("live copies dropped by the full stream-event queue: %lld\n",
              stored - received.load());
  std::printf("events in flight (median latency x rate): %.0f\n",
              percentile(0.5) / 1000.0 * static_cast<double>(stored) / seconds);
  return stored == kChildren * kLines;
}

// Round trips of orders that each publish one snapshot, with `decisions`
// stored in the run's decision log before the engine starts; prints the
// median and 99th percentile. False when the engine could not be set up.
bool publication_cost(int decisions) {
  kelm::testing::TempDir dir;
  auto gates = kelm::gate::SqliteGateStore::open(dir / "core.db");
  if (!gates) return std::fprintf(stderr, "core.db: %s\n", gates.error().message.c_str()), false;
  auto runs = kelm::store::RunStore::open((*gates)->connection());
  if (!runs) return std::fprintf(stderr, "run db: %s\n", runs.error().message.c_str()), false;
  for (int i = 0; i < decisions; ++i) {
    const std::string id = "toolu_" + std::to_string(i);
    if (!runs->record_action(kelm::store::kDesktopRunId,
                             {"1700000000", "web", "DRAVO-1", id, "allow", "Bash: ls", "auto"})) {
      return std::fprintf(stderr, "could not store decision %d\n", i), false;
    }
  }
  auto hub = std::make_shared<transport::TransportHub>(
      std::make_shared<transport::embedded::EmbeddedTransport>(kelm::testing::fake_claude_path()));
  kelm::orchestrator::OrchestratorDeps deps{hub, std::make_shared<kelm::store::RunStore>(*runs),
                                            *gates, kelm::util::system_clock()};
  auto engine = kelm::orchestrator::make_engine(kelm::orchestrator::OrchestratorConfig{}, deps);
  std::thread loop = kelm::orchestrator::spawn_loop(std::move(engine.loop));

  constexpr int kRounds = 2'000;
  std::vector<double> round_trips_us;
  round_trips_us.reserve(kRounds);
  std::size_t logged = 0;
  bool answered = true;
  for (int i = 0; i < kRounds && answered; ++i) {
    kelm::orchestrator::HandledSignal handled;
    const auto sent = Clock::now();
    answered = engine.orders.send(kelm::orchestrator::order::Remove{"no-such-session", handled}) &&
               handled.wait_for(std::chrono::seconds(10));
    round_trips_us.push_back(
        std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
  }
  // The yardstick: copying the log whole, as every publication did when the
  // snapshot held its own copy.
  std::vector<double> copies_us;
  if (auto snap = engine.snapshots.latest()) {
    logged = snap->actions.size();
    for (int i = 0; i < 20; ++i) {
      const auto start = Clock::now();
      std::vector<kelm::store::ActionRecord> copy(snap->actions.begin(), snap->actions.end());
      copies_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      if (copy.size() != logged) answered = false;
    }
    std::sort(copies_us.begin(), copies_us.end());
  }
  engine.orders = kelm::orchestrator::OrderSender();
  loop.join();

  std::sort(round_trips_us.begin(), round_trips_us.end());
  std::printf("== publication with %d stored decisions (%zu in the snapshot)\n", decisions, logged);
  std::printf("order round trip with one publication (%zu samples): median %.1f us, p99 %.1f us\n",
              round_trips_us.size(), round_trips_us[round_trips_us.size() / 2],
              round_trips_us[static_cast<std::size_t>(0.99 * (round_trips_us.size() - 1))]);
  std::printf("yardstick, a whole copy of the log (%zu samples): median %.1f us\n", copies_us.size(),
              copies_us.empty() ? 0.0 : copies_us[copies_us.size() / 2]);
  return answered && logged == static_cast<std::size_t>(decisions);
}

}  // namespace

int main() {
  bool ok = run({"flood", 0, 0});
  // Six lines a millisecond per child: about 4,500 lines a second each once
  // the sleeps' overshoot is counted, a little over 20,000 in all.
  ok = run({"paced", 6, 1}) && ok;
  ok = publication_cost(0) && ok;
  ok = publication_cost(50'000) && ok;
  std::printf("peak memory: %.1f MiB\n", peak_rss_mib());
  return ok ? 0 : 1;
}
