#pragma once
// AppState: the shared state every command reads, built once by setup and
// immutable afterwards. Its members are shared handles whose own locks guard
// them (registry lock, run db lock, sessions lock), so any thread may use it.
#include <memory>

#include "commands/task_runner.h"
#include "commands/wave_runners.h"
#include "linear/client.h"
#include "orchestrator/messages.h"
#include "orchestrator/snapshot.h"
#include "registry/registry.h"
#include "shell_api/ports.h"
#include "store/run_store.h"
#include "transport/mod.h"
#include "util/clock.h"
#include "util/latest_value.h"

namespace kelm::bridge {
class StreamEventPump;
}  // namespace kelm::bridge

namespace kelm::desktop {

struct AppState {
  std::shared_ptr<registry::Registry> registry;
  orchestrator::OrderSender orders;
  util::LatestReader<orchestrator::Snapshot> snapshots;
  std::shared_ptr<store::RunStore> run_store;
  std::shared_ptr<transport::TransportHub> transport;
  linear::LinearClientPtr linear;  // null when no client could be built

  // Beyond the shared stores: what commands need to reach the page and to
  // start detached work (wave runners, handoff comments). Both outlive setup.
  shell::App* app = nullptr;
  TaskRunner* tasks = nullptr;
  std::shared_ptr<util::Clock> clock = util::system_clock();
  // The stream-event pump, which sends the events stored outside the engine
  // in their order; without one they are sent at once.
  std::shared_ptr<bridge::StreamEventPump> stream_pump;
  // The running fan-outs, which stop_session and delete_session stop.
  std::shared_ptr<WaveRunners> wave_runners = std::make_shared<WaveRunners>();
};

}  // namespace kelm::desktop
