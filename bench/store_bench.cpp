// Appends 200,000 stream events to a fresh core.db, one statement each (the
// way the engine stores agent events as they arrive), and reports rows per
// second. Plain program: `make bench` runs it from the release build.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gate/store.h"
#include "store/run_store.h"
#include "temp_dir.h"
#include "util/json.h"

namespace {

constexpr int kRows = 200'000;

std::string sample_event(int i) {
  nlohmann::json message = {
      {"id", "msg_01"},
      {"role", "assistant"},
      {"content", {{{"type", "text"}, {"text", std::string(200, 'x') + std::to_string(i)}}}},
      {"usage", {{"input_tokens", 12}, {"output_tokens", 34}}}};
  nlohmann::json event = {
      {"kind", "assistant"}, {"session_id", "0b6f2c1e-session"}, {"message", message}};
  return kelm::util::json_dump(event);
}

}  // namespace

int main() {
  kelm::testing::TempDir dir;
  auto gates = kelm::gate::SqliteGateStore::open(dir / "core.db");
  if (!gates) {
    std::fprintf(stderr, "open: %s\n", gates.error().message.c_str());
    return 1;
  }
  auto runs = kelm::store::RunStore::open((*gates)->connection());
  if (!runs) {
    std::fprintf(stderr, "run tables: %s\n", runs.error().message.c_str());
    return 1;
  }
  const std::string event = sample_event(0);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRows; ++i) {
    const char* key = (i % 4 == 0) ? "s-1700000000-1:web" : "s-1700000000-1";
    auto seq = runs->append_stream_event(kelm::store::kDesktopRunId, key, event);
    if (!seq) {
      std::fprintf(stderr, "append: %s\n", seq.error().message.c_str());
      return 1;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("store_bench: %d stream events of %zu bytes appended in %.2f s: %.0f rows/s\n", kRows,
              event.size(), seconds, kRows / seconds);
  return 0;
}
