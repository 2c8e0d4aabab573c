// Serving the embedded web files: each request decompresses its file, so the
// time per request is the brotli decompression of that file. Prints the
// stored and served sizes of the table first.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "config/asset_table.h"

namespace {

const kelm::config::AssetTable& table() {
  static const kelm::config::AssetTable assets(kelm::config::embedded_web_files());
  return assets;
}

void BM_ServeFile(benchmark::State& state, std::string path) {
  std::size_t served = 0;
  for (auto _ : state) {
    auto file = table().serve(path);
    if (!file) {
      state.SkipWithError(file.error().message.c_str());
      return;
    }
    served = file->bytes.size();
    benchmark::DoNotOptimize(file->bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * served));
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t stored = 0;
  std::size_t served = 0;
  for (const auto& file : table().files()) {
    auto bytes = table().serve(file.path);
    std::printf("%-32s %8zu stored %8zu served\n", std::string(file.path).c_str(), file.size,
                bytes ? bytes->bytes.size() : 0);
    stored += file.size;
    served += bytes ? bytes->bytes.size() : 0;
    benchmark::RegisterBenchmark(("serve " + std::string(file.path)).c_str(), BM_ServeFile,
                                 std::string(file.path));
  }
  std::printf("%-32s %8zu stored %8zu served\n", "total", stored, served);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
