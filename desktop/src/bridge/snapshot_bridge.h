#pragma once
// The snapshot bridge: one task that sends every published engine state to
// the page as "kelm://snapshot", writes newly learned agent session ids into
// the registry, and raises desktop notifications while the window is not
// focused (a request waits; the subscription hit its rate limit).
//
// Thread: run() on a task of its own until the engine's snapshot channel
// closes; pass() is the body of one round, exposed for tests.
#include <cstddef>
#include <memory>

#include <nlohmann/json.hpp>

#include "orchestrator/snapshot.h"
#include "registry/registry.h"
#include "shell_api/ports.h"
#include "util/latest_value.h"

namespace kelm::bridge {

inline constexpr const char* kSnapshotEventName = "kelm://snapshot";

class SnapshotBridge {
 public:
  SnapshotBridge(shell::App& app, util::LatestReader<orchestrator::Snapshot> snapshots,
                 std::shared_ptr<registry::Registry> registry);

  // Passes until the engine's writing end is gone. The first pass runs at
  // once, before the engine publishes any change.
  void run();

  // One round over the web form of a snapshot.
  void pass(const nlohmann::ordered_json& snapshot);

 private:
  bool window_focused();

  shell::App& app_;
  util::LatestReader<orchestrator::Snapshot> snapshots_;
  std::shared_ptr<registry::Registry> registry_;
  // Task-local state, fresh with every process.
  std::size_t last_pending_ = 0;
  bool rate_limit_notified_ = false;
};

// Starts the bridge as the task `run` describes.
void snapshot_bridge(shell::App& app, util::LatestReader<orchestrator::Snapshot> snapshots,
                     std::shared_ptr<registry::Registry> registry);

}  // namespace kelm::bridge
