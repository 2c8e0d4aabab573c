// Throughput of the agent transport's stdout path: a fake agent prints
// 200,000 assistant lines of about 1 KiB as fast as it can; each is read,
// parsed and delivered as a TransportEvent. Reports lines per second and the
// process's peak resident memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>
#include <variant>

#include "fake_claude_script.h"
#include "temp_dir.h"
#include "transport/embedded.h"

namespace {

constexpr long long kLines = 200'000;

std::string assistant_line() {
  std::string line =
      R"({"type":"assistant","session_id":"00000000-0000-4000-8000-000000000001",)"
      R"("message":{"id":"msg_1","role":"assistant","model":"fake-model",)"
      R"("usage":{"input_tokens":1,"output_tokens":1},"content":[{"type":"text","text":")";
  const std::string tail = R"("}]}})";
  line.append(1024 - line.size() - tail.size(), 'x');
  return line + tail;
}

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

void BM_StdoutAssistantLines(benchmark::State& state) {
  kelm::testing::TempDir dir;
  kelm::testing::FakeClaudeScript()
      .flood(kLines, assistant_line())
      .exit(0)
      .write_to(dir / "fake-claude.script");
  kelm::transport::embedded::EmbeddedTransport transport(kelm::testing::fake_claude_path());
  long long assistants = 0;
  for (auto _ : state) {
    kelm::transport::SpawnConfig config;
    config.key = "bench";
    config.workdir = dir.path().string();
    auto child = transport.spawn(config);
    if (!child) {
      state.SkipWithError(child.error().text().c_str());
      return;
    }
    while (auto event = child->events.receive()) {
      if (std::holds_alternative<kelm::transport::event::Assistant>(*event)) ++assistants;
      benchmark::DoNotOptimize(*event);
    }
  }
  if (assistants != kLines * static_cast<long long>(state.iterations())) {
    state.SkipWithError("lines were lost");
  }
  state.counters["lines_per_second"] =
      benchmark::Counter(static_cast<double>(assistants), benchmark::Counter::kIsRate);
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}

BENCHMARK(BM_StdoutAssistantLines)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
