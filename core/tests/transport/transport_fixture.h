#pragma once
// Helpers for tests that run fake-claude as a real child of the transport.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_claude_script.h"
#include "temp_dir.h"
#include "transport/embedded.h"
#include "transport/mod.h"

namespace kelm::transport::testing {

using namespace std::chrono_literals;

// Generous: a real child under sanitizers.
inline constexpr auto kChildTimeout = 60s;

// Every event until the queue closes (all three tasks ended). Fails the test
// when that does not happen in time.
std::vector<TransportEvent> drain_events(util::Receiver<TransportEvent>& events,
                                         std::chrono::seconds timeout = kChildTimeout);

// The next event, or none after the timeout or when the queue closed.
std::optional<TransportEvent> next_event(util::Receiver<TransportEvent>& events,
                                         std::chrono::seconds timeout = kChildTimeout);

// Takes events until one matches `Kind`; the rest are dropped.
template <typename Kind>
std::optional<Kind> next_of(util::Receiver<TransportEvent>& events) {
  while (auto event = next_event(events)) {
    if (auto* hit = std::get_if<Kind>(&*event)) return *hit;
  }
  return std::nullopt;
}

// A readable one-line description of an event, for failure messages.
std::string describe(const TransportEvent& event);
std::string describe(const std::vector<TransportEvent>& events);

// A work folder with a fake-claude script in it and a transport that starts
// fake-claude by its absolute path.
class FakeChildTest : public ::testing::Test {
 protected:
  FakeChildTest();

  // Writes the script into the work folder, where fake-claude finds it.
  void use_script(const kelm::testing::FakeClaudeScript& script);
  SpawnConfig config(std::string key = "k1", std::string prompt = "") const;
  SpawnedChild spawn_ok(const SpawnConfig& config);
  std::filesystem::path stdin_log() const { return dir_ / "stdin.log"; }

  kelm::testing::TempDir dir_;
  std::filesystem::path workdir_;
  std::shared_ptr<util::ManualClock> clock_ = std::make_shared<util::ManualClock>();
  std::shared_ptr<embedded::EmbeddedTransport> transport_;
  std::shared_ptr<TransportHub> hub_;
};

}  // namespace kelm::transport::testing
