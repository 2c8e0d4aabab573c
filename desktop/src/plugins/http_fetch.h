#pragma once
// A small HTTP GET over libcurl (http and https only, redirects within those,
// time-outs), reporting the size and each chunk as it arrives. Blocking: call
// it from a worker thread, never from the GUI thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "util/result.h"

namespace kelm::plugins {

struct FetchProgress {
  // Called once before the first chunk with the announced size (none when the
  // server sends none), then once per chunk with its length.
  std::function<void(std::optional<std::uint64_t>)> started;
  std::function<void(std::uint64_t)> chunk;
};

// The body of a 2xx answer, or an error naming the address and the cause.
Result<std::string> http_get(const std::string& url, const FetchProgress& progress = {},
                             std::uint64_t max_bytes = 512ull << 20);

}  // namespace kelm::plugins
