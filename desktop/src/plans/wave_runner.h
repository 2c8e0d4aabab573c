#pragma once
// The wave runner of a fanned-out plan: one background task per approved
// plan that starts one execution session per repository of each wave (keyed
// "<plan id>:<repo>"), waits until all of them have ended, then starts the
// next wave, and reports its progress as "wave" and "done-mark" events in
// the plan session's feed.
//
// run_waves blocks for as long as the waves run; start it on its own task
// (start_wave_runner does). It ends after "done-mark", or silently when the
// order queue or the snapshot channel closes, or when its stop token is
// asked to stop: the plan or one of its wave sessions was stopped or deleted
// (a stopped session ends, but that is no reason to start the next wave), or
// the command surface is being torn down (the runner itself keeps the order
// queue open, so the engine would never close the snapshot channel for it).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "commands/wave_runners.h"
#include "fanout/fanout.h"
#include "orchestrator/messages.h"
#include "orchestrator/snapshot.h"
#include "util/latest_value.h"

namespace kelm::desktop {

struct AppState;

struct WaveRunnerDeps {
  orchestrator::OrderSender orders;
  util::LatestReader<orchestrator::Snapshot> snapshots;
  // Stores and sends one event under the plan session's id.
  std::function<void(const nlohmann::json& event)> append_event;
  // The work folder of a repository's sessions.
  std::function<std::filesystem::path(std::string_view repo)> repo_folder;
  // The snapshot carries no spawn generation, so a key reused by a later
  // wave is told apart from the earlier session's ended entry by any change
  // of its entry. A new session that ends exactly like the old one (two
  // identical spawn failures) shows no change; after this long the snapshot
  // is trusted as it stands.
  std::chrono::milliseconds ack_grace{10000};
  std::stop_token stop;
  // Called after each look at a snapshot (tests).
  std::function<void(std::uint64_t snapshot_seq)> checked;
};

// "Волна 1 · нет блокеров — a, b" for the first wave, "Волна N · разблокирован a, b" after it.
std::string wave_text(std::size_t index, const std::vector<std::string>& repos);
// "Вне веера · внешние блокеры: ID (B1, B2); ID2 (B3)", or none without held-back items.
std::optional<std::string> outside_text(const fanout::WavePlan& plan);

void run_waves(const std::string& plan_id, const std::string& plan_key,
               const fanout::WavePlan& plan, WaveRunnerDeps deps);

// Runs `body` on a task of the state's runner (a thread of its own without
// one) and tells the state's wave runners that `ticket` has finished however
// `body` ends, so that a stop never waits in vain.
void spawn_registered(const AppState& state, WaveRunners::Ticket ticket,
                      std::function<void()> body);

// Runs run_waves for the state on a task of the state's runner, registered
// with the state's wave runners under the plan id. First it ends the plan
// session's own agent once that agent has stored the result of its allowed
// ExitPlanMode `plan_tool_use_id` (end_plan_agent), so that the plan's
// conversation stays resumable.
void start_wave_runner(const AppState& state, const std::string& plan_id,
                       const std::string& plan_key, const std::string& plan_tool_use_id,
                       fanout::WavePlan plan);

}  // namespace kelm::desktop
