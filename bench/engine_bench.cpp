// End-to-end throughput of the engine loop: fake agents each print 50,000
// assistant lines; every line is read by the transport, forwarded, stored in
// core.db, handed to the stream-event queue and followed by a snapshot
// publication.
//
// `bench_engine_bench [--runs N] [--flood-only] [CHILDREN ...]`
//
// The flood: for each number of children (1, 5 and 20 unless given), N runs
// (3 unless given) where the children write as fast as they can. Beside each
// flood, in the same run, the yardstick: the same rows inserted straight into
// a fresh core.db, 64 to a transaction, the most a loop that stores every
// row could reach. Each run prints the flood's stored events per second,
// flood / limit, the CPU time and context switches of the whole process per
// stored event, and the same split by thread kind (sampled from
// /proc/self/task every 100 ms, so a thread's last moments before it ends
// may be missed). A summary gives the min / median / max of each figure.
//
// The paced run: five children write bursts of a few lines a millisecond
// apart, a little over 20,000 lines a second in all. It reports the latency
// from the moment the transport handed a child's line on to the moment its
// stored event reached the stream-event queue's reader (the snapshot is
// published by the same handler right after), as median and 99th percentile:
// the latency of the loop itself while it keeps up. (In a flood the latency
// is only the wait behind the full queues, so the flood does not measure it,
// and runs without the relay that notes the times, which would add a thread
// hop of its own.)
//
// A third case times a publication against the size of the decision log: the
// engine starts on a core.db holding 0, then 50,000 decisions, and answers a
// run of orders that each publish one snapshot (removing a session that does
// not exist), one at a time. It prints the median and 99th percentile of an
// order's round trip at each size; the two should match. Beside them, as the
// yardstick, the time to copy the whole log, which every publication paid
// while the snapshot held a copy of its own.
//
// The process's peak resident memory closes the output.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fake_claude_script.h"
#include "gate/store.h"
#include "orchestrator/orchestrator.h"
#include "orchestrator/stream_event.h"
#include "store/run_store.h"
#include "temp_dir.h"
#include "transport/embedded.h"
#include "transport/stream_json.h"

namespace {

using Clock = std::chrono::steady_clock;
using kelm::orchestrator::order::Start;
namespace transport = kelm::transport;

constexpr int kPacedChildren = 5;
constexpr int kMaxChildren = 1000;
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
      : inner_(std::move(inner)), seen_(kPacedChildren * kLines) {}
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

// CPU time and context switches, of the process or of one thread.
struct Usage {
  double cpu_us = 0;
  double switches = 0;
  Usage& operator+=(const Usage& other) {
    cpu_us += other.cpu_us;
    switches += other.switches;
    return *this;
  }
};

Usage process_usage() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto us = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e6 + t.tv_usec; };
  return {us(usage.ru_utime) + us(usage.ru_stime),
          static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw)};
}

// The kind of a thread, from the name it was given.
std::string thread_kind(const std::string& comm) {
  for (const char* kind :
       {"kelm-engine", "kelm-stdout", "kelm-stderr", "kelm-supervise", "kelm-forward"}) {
    if (comm == kind) return kind;
  }
  return "other";
}

// The latest figures of every thread seen so far, by thread id; threads that
// ended keep their last sample.
class ThreadSampler {
 public:
  void sample() {
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
      std::ifstream stat(task.path() / "stat");
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      const auto open = text.find('(');
      const auto close = text.rfind(')');
      if (open == std::string::npos || close == std::string::npos) continue;
      Sample& sample = samples_[task.path().filename().string()];
      sample.kind = thread_kind(text.substr(open + 1, close - open - 1));
      // After the name: state, then 10 fields up to utime and stime.
      std::istringstream fields(text.substr(close + 2));
      std::string skip;
      for (int i = 0; i < 11; ++i) fields >> skip;
      double utime = 0, stime = 0;
      fields >> utime >> stime;
      sample.usage.cpu_us = (utime + stime) * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
      std::ifstream status(task.path() / "status");
      std::string line;
      double switches = 0;
      while (std::getline(status, line)) {
        if (line.starts_with("voluntary_ctxt_switches:") ||
            line.starts_with("nonvoluntary_ctxt_switches:")) {
          switches += std::atof(line.c_str() + line.find(':') + 1);
        }
      }
      sample.usage.switches = switches;
    }
  }
  // The growth of each kind's figures since `before`.
  std::map<std::string, Usage> by_kind_since(const ThreadSampler& before) const {
    std::map<std::string, Usage> out;
    for (const auto& [tid, sample] : samples_) {
      Usage grown = sample.usage;
      if (auto earlier = before.samples_.find(tid); earlier != before.samples_.end()) {
        grown.cpu_us -= earlier->second.usage.cpu_us;
        grown.switches -= earlier->second.usage.switches;
      }
      out[sample.kind] += grown;
    }
    return out;
  }

 private:
  struct Sample {
    std::string kind;
    Usage usage;
  };
  std::map<std::string, Sample> samples_;
};

// What a run measured.
struct Measured {
  bool complete = false;  // every line stored
  long long stored = 0;
  double events_per_s = 0;
  Usage per_event;
  std::map<std::string, Usage> per_event_by_kind;
  // Paced only.
  std::vector<double> latencies_ms;
  long long received = 0;
};

struct Stores {
  std::shared_ptr<kelm::gate::SqliteGateStore> gates;
  std::optional<kelm::store::RunStore> runs;
};

std::optional<Stores> open_stores(const std::filesystem::path& db) {
  auto gates = kelm::gate::SqliteGateStore::open(db);
  if (!gates)
    return std::fprintf(stderr, "core.db: %s\n", gates.error().message.c_str()), std::nullopt;
  auto runs = kelm::store::RunStore::open((*gates)->connection());
  if (!runs)
    return std::fprintf(stderr, "run db: %s\n", runs.error().message.c_str()), std::nullopt;
  return Stores{*gates, *runs};
}

// The yardstick: the rows a flood of `children` stores, inserted into a fresh
// core.db 64 to a transaction, in rows per second; 0 on a failure.
double batched_insert_limit(int children) {
  kelm::testing::TempDir dir;
  auto stores = open_stores(dir / "core.db");
  if (!stores) return 0;
  // The text the engine stores for a line, made the way the engine makes it.
  std::vector<std::vector<kelm::store::NewStreamEvent>> batches;
  constexpr int kBatch = 64;
  for (int first = 0; first < kLines; first += kBatch) {
    for (int c = 0; c < children; ++c) {
      auto& batch = batches.emplace_back();
      for (int i = first; i < std::min(kLines, first + kBatch); ++i) {
        auto event = transport::stream_json::parse_stdout_line(assistant_line(c, i));
        auto prepared = kelm::orchestrator::prepare_stream_event(event);
        if (!prepared) return std::fprintf(stderr, "bench line not stored\n"), 0;
        batch.push_back({"bench-" + std::to_string(c), std::move(prepared->text)});
      }
    }
  }
  const auto started = Clock::now();
  for (const auto& batch : batches) {
    if (!stores->runs->append_stream_events(kelm::store::kDesktopRunId, batch)) {
      return std::fprintf(stderr, "batched insert failed\n"), 0;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  return static_cast<double>(children) * kLines / seconds;
}

// Runs `children` children at the pace; false in `complete` when not every
// line was stored. The paced run notes each line's latency.
Measured run(const Pace& pace, int children) {
  Measured measured;
  const bool paced = pace.pause_ms > 0;
  kelm::testing::TempDir dir;
  auto stores = open_stores(dir / "core.db");
  if (!stores) return measured;
  auto& runs = stores->runs;

  std::shared_ptr<StampingTransport> stamping;
  std::shared_ptr<transport::Transport> inner =
      std::make_shared<transport::embedded::EmbeddedTransport>(kelm::testing::fake_claude_path());
  if (paced) stamping = std::make_shared<StampingTransport>(inner);
  auto hub = std::make_shared<transport::TransportHub>(
      stamping ? std::shared_ptr<transport::Transport>(stamping) : inner);
  kelm::orchestrator::OrchestratorConfig config;
  config.max_sessions = static_cast<std::size_t>(children);
  config.watchdog.wall_clock = std::chrono::nanoseconds::zero();
  config.watchdog.no_progress = std::chrono::nanoseconds::zero();
  kelm::orchestrator::OrchestratorDeps deps{hub, std::make_shared<kelm::store::RunStore>(*runs),
                                            stores->gates, kelm::util::system_clock()};
  auto engine = kelm::orchestrator::make_engine(config, deps);
  std::thread loop = kelm::orchestrator::spawn_loop(std::move(engine.loop));

  std::vector<std::string> folders;
  for (int c = 0; c < children; ++c) {
    kelm::testing::FakeClaudeScript script;
    for (int i = 0; i < kLines; ++i) {
      script.out(assistant_line(c, i));
      if (paced && (i + 1) % pace.burst == 0) script.sleep_ms(pace.pause_ms);
    }
    script.exit(0);
    const std::string name = "child-" + std::to_string(c);
    script.write_to(dir / name / "fake-claude.script");
    folders.push_back((dir / name).string());
  }

  auto& latencies_ms = measured.latencies_ms;
  if (paced) latencies_ms.reserve(static_cast<std::size_t>(children) * kLines);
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
        if (!stamping) break;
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

  ThreadSampler threads_before;
  threads_before.sample();
  ThreadSampler threads;
  const Usage usage_before = process_usage();
  const auto started = Clock::now();
  for (int c = 0; c < children; ++c) {
    kelm::orchestrator::LaunchRequest request;
    request.spawn.key = "bench-" + std::to_string(c);
    request.spawn.workdir = folders[c];
    if (!engine.orders.send(Start{request})) return measured;
  }
  // Done when every child has ended and every line is stored. The pump may
  // miss live copies: a full stream-event queue drops them, by design.
  auto stored_rows = [&] {
    long long rows = 0;
    for (int c = 0; c < children; ++c) {
      auto listed = runs->list_stream_events("bench-" + std::to_string(c));
      if (listed) rows += static_cast<long long>(listed->size());
    }
    return rows;
  };
  const long long expected = static_cast<long long>(children) * kLines;
  long long stored = 0;
  std::optional<Clock::time_point> all_done_at;
  std::optional<Clock::time_point> ended_at;
  Usage usage_after;
  for (int polls = 0;; ++polls) {
    auto snap = engine.snapshots.latest();
    bool all_done = snap && snap->sessions.size() == static_cast<std::size_t>(children);
    for (const auto& s : snap->sessions) {
      all_done = all_done && s.state == kelm::orchestrator::LiveSessionState::kDone;
    }
    if (all_done && !ended_at) {
      // The flood's end: the figures are taken before the rows are counted.
      ended_at = Clock::now();
      usage_after = process_usage();
      threads.sample();
    }
    if (all_done && (stored = stored_rows()) == expected) break;
    // Lines still missing well after every child has ended were lost.
    if (all_done && !all_done_at) all_done_at = Clock::now();
    if (all_done_at && Clock::now() - *all_done_at > std::chrono::seconds(5)) break;
    if (Clock::now() - started > std::chrono::minutes(5)) break;
    if (!paced && polls % 50 == 0) threads.sample();
    // Polled: this thread only has to notice the end, and waking it on every
    // publication would add a wake-up per event to the loop being measured.
    // Every 2 ms: a flood of one child lasts a tenth of a second, which
    // polls 20 ms apart would cut into steps of a fifth of its length.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!ended_at) {
    ended_at = Clock::now();
    usage_after = process_usage();
  }
  const double seconds = std::chrono::duration<double>(*ended_at - started).count();
  // Ending the loop closes the stream-event queue, which ends the pump.
  engine.orders = kelm::orchestrator::OrderSender();
  loop.join();
  pump.join();

  measured.complete = stored == expected;
  measured.stored = stored;
  measured.received = received.load();
  measured.events_per_s = static_cast<double>(stored) / seconds;
  const double events = static_cast<double>(std::max(stored, 1LL));
  measured.per_event = {(usage_after.cpu_us - usage_before.cpu_us) / events,
                        (usage_after.switches - usage_before.switches) / events};
  for (auto& [kind, usage] : threads.by_kind_since(threads_before)) {
    measured.per_event_by_kind[kind] = {usage.cpu_us / events, usage.switches / events};
  }
  return measured;
}

void paced_report(const Measured& measured) {
  std::vector<double> latencies_ms = measured.latencies_ms;
  std::sort(latencies_ms.begin(), latencies_ms.end());
  auto percentile = [&](double p) {
    if (latencies_ms.empty()) return 0.0;
    return latencies_ms[static_cast<std::size_t>(p * (latencies_ms.size() - 1))];
  };
  std::printf("== paced: %d children x %d assistant lines\n", kPacedChildren, kLines);
  std::printf("stored events: %lld, %.0f events/s\n", measured.stored, measured.events_per_s);
  std::printf("line -> stored event at the pump (%zu samples): median %.3f ms, p99 %.3f ms\n",
              latencies_ms.size(), percentile(0.5), percentile(0.99));
  std::printf("live copies dropped by the full stream-event queue: %lld\n",
              measured.stored - measured.received);
}

// Min / median / max of a figure over the runs.
std::string spread(std::vector<double> values, const char* format) {
  if (values.empty()) return "-";
  std::sort(values.begin(), values.end());
  char text[128];
  std::snprintf(text, sizeof text, "%s / %s / %s", format, format, format);
  char out[256];
  std::snprintf(out, sizeof out, text, values.front(), values[values.size() / 2], values.back());
  return out;
}

// The floods of `children` children, each beside its yardstick; false when
// a flood lost lines.
bool floods(int children, int runs) {
  std::vector<double> ratios, rates, limits, cpus, switches;
  bool ok = true;
  for (int r = 0; r < runs; ++r) {
    const double limit = batched_insert_limit(children);
    const Measured flood = run({"flood", 0, 0}, children);
    ok = ok && flood.complete && limit > 0;
    const double ratio = limit > 0 ? flood.events_per_s / limit : 0;
    std::printf(
        "flood %d children x %d lines, run %d: %lld stored, %.0f events/s; limit %.0f rows/s; "
        "flood / limit %.3f; per event %.1f us CPU, %.3f context switches\n",
        children, kLines, r + 1, flood.stored, flood.events_per_s, limit, ratio,
        flood.per_event.cpu_us, flood.per_event.switches);
    std::printf("  by thread (us CPU / switches per event):");
    for (const auto& [kind, usage] : flood.per_event_by_kind) {
      std::printf(" %s %.1f / %.3f;", kind.c_str(), usage.cpu_us, usage.switches);
    }
    std::printf("\n");
    std::fflush(stdout);
    ratios.push_back(ratio);
    rates.push_back(flood.events_per_s);
    limits.push_back(limit);
    cpus.push_back(flood.per_event.cpu_us);
    switches.push_back(flood.per_event.switches);
  }
  std::printf("== flood, %d children (min / median / max of %d runs)\n", children, runs);
  std::printf("flood / limit: %s\n", spread(ratios, "%.3f").c_str());
  std::printf("flood: %s events/s; limit: %s rows/s\n", spread(rates, "%.0f").c_str(),
              spread(limits, "%.0f").c_str());
  std::printf("per event: %s us CPU, %s context switches\n", spread(cpus, "%.1f").c_str(),
              spread(switches, "%.3f").c_str());
  std::fflush(stdout);
  return ok;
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
  std::printf("yardstick, a whole copy of the log (%zu samples): median %.1f us\n",
              copies_us.size(), copies_us.empty() ? 0.0 : copies_us[copies_us.size() / 2]);
  return answered && logged == static_cast<std::size_t>(decisions);
}

}  // namespace

int usage() {
  std::fprintf(stderr, "usage: bench_engine_bench [--runs N] [--flood-only] [CHILDREN ...]\n");
  return 2;
}

int main(int argc, char** argv) {
  int runs = 3;
  bool flood_only = false;
  std::vector<int> children;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    char* end = nullptr;
    if (arg == "--runs" && i + 1 < argc) {
      runs = static_cast<int>(std::strtol(argv[++i], &end, 10));
      if (*end != '\0' || runs < 1) return usage();
    } else if (arg == "--flood-only") {
      flood_only = true;
    } else {
      const long count = std::strtol(arg.c_str(), &end, 10);
      if (*end != '\0' || count < 1 || count > kMaxChildren) return usage();
      children.push_back(static_cast<int>(count));
    }
  }
  if (children.empty()) children = {1, 5, 20};

  bool ok = true;
  for (int count : children) ok = floods(count, runs) && ok;
  if (!flood_only) {
    // Six lines a millisecond per child: about 4,500 lines a second each
    // once the sleeps' overshoot is counted, a little over 20,000 in all.
    const Measured paced = run({"paced", 6, 1}, kPacedChildren);
    paced_report(paced);
    ok = paced.complete && ok;
    ok = publication_cost(0) && ok;
    ok = publication_cost(50'000) && ok;
  }
  std::printf("peak memory: %.1f MiB\n", peak_rss_mib());
  return ok ? 0 : 1;
}
