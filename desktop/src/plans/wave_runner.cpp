/*
 * Runs the waves of an approved plan in order, on a background task. start_wave_runner registers a
 * ticket, ends the plan's own agent and then calls run_waves, which sends one Start per repository
 * and blocks in wait_for_wave until the snapshots show those sessions as ended. The ticket's stop
 * token is looked at between the steps, and a stop ends the run without the closing events. Keys
 * repeat from wave to wave, so each session remembers the entry its key had before its Start.
 */
#include "plans/wave_runner.h"

#include <algorithm>
#include <optional>
#include <thread>

#include "bridge/stream_events.h"
#include "commands/app_state.h"
#include "plans/plan_agent_handover.h"
#include "util/json.h"
#include "util/text.h"
#include "workspace/launch.h"
#include "workspace/repo_folders.h"

namespace kelm::desktop {

using nlohmann::json;
using orchestrator::LiveSession;
using orchestrator::Snapshot;

namespace {

constexpr auto kStopPoll = std::chrono::milliseconds(200);

// A copy of the key's entry, which stays valid after the snapshot goes.
std::optional<LiveSession> entry_copy(const Snapshot* snapshot, const std::string& key) {
  // No snapshot yet and no entry for the key both give an empty optional, so callers treat them
  // alike.
  const LiveSession* entry =
      snapshot != nullptr ? orchestrator::find_entry(*snapshot, key) : nullptr;
  return entry != nullptr ? std::optional<LiveSession>(*entry) : std::nullopt;
}

// One session started by this wave, and what its key showed before the Start.
struct Started {
  std::string key;
  std::optional<LiveSession> before;
  std::chrono::steady_clock::time_point sent_at;
  bool acknowledged = false;
};

// Whether the snapshot shows the session of our Start as ended. Until the
// entry differs from the one seen before the Start, the snapshot may predate
// the engine taking it. Once taken, an entry that has gone (the session was
// deleted) counts as ended.
bool has_ended_now(Started& started, const Snapshot* snapshot,
                   std::chrono::steady_clock::time_point now, std::chrono::milliseconds grace) {
  const auto entry = entry_copy(snapshot, started.key);
  if (!started.acknowledged) {
    const bool changed = entry && (!started.before || *entry != *started.before);
    // Once set, this stays set. With a grace of 10 s, a key still showing an earlier wave's ended
    // entry counts as running until the entry changes or 10 s have passed; then the state shown
    // decides. A Start that never produced an entry counts as ended by the same rule.
    if (changed || now - started.sent_at >= grace) started.acknowledged = true;
  }
  if (!started.acknowledged) return false;
  return !entry || orchestrator::has_ended(entry->state);
}

// Waits until every started session has ended; false when the snapshot
// channel closed first.
bool wait_for_wave(std::vector<Started>& started, WaveRunnerDeps& deps) {
  for (;;) {
    const auto snapshot = deps.snapshots.latest();
    const auto now = std::chrono::steady_clock::now();
    bool all_ended = true;
    std::optional<std::chrono::steady_clock::time_point> recheck;
    // The loop goes on past a session that still runs, because has_ended_now also records the
    // acknowledgement of each one it looks at.
    for (auto& session : started) {
      if (has_ended_now(session, snapshot.get(), now, deps.ack_grace)) continue;
      all_ended = false;
      // The end of a grace period changes no snapshot, so the wait needs its own wake-up time. The
      // earliest one wins: Starts sent at 0 s and 3 s with a grace of 10 s give a recheck at 10 s.
      if (!session.acknowledged) {
        const auto at = session.sent_at + deps.ack_grace;
        recheck = recheck ? std::min(*recheck, at) : at;
      }
    }
    if (deps.checked) deps.checked(snapshot ? snapshot->seq : 0);
    if (all_ended) return true;
    // A stop request wakes nobody, so a runner that can be stopped looks
    // again at least every kStopPoll.
    if (deps.stop.stop_possible()) {
      const auto poll = std::chrono::steady_clock::now() + kStopPoll;
      recheck = recheck ? std::min(*recheck, poll) : poll;
    }
    const auto status =
        recheck ? deps.snapshots.wait_changed_until(*recheck) : deps.snapshots.wait_changed();
    // A time-out is no failure; it leads to another look at the snapshot.
    if (status == util::WaitStatus::kClosed || deps.stop.stop_requested()) return false;
  }
}

}  // namespace

// `index` counts from zero and the text from one: index 1 with repositories a and b gives "Волна 2
// · разблокирован a, b".
std::string wave_text(std::size_t index, const std::vector<std::string>& repos) {
  if (index == 0) return "Волна 1 · нет блокеров — " + util::join(repos, ", ");
  return "Волна " + std::to_string(index + 1) + " · разблокирован " + util::join(repos, ", ");
}

// Goes through all items of the plan rather than its waves, and returns nothing instead of a bare
// heading, so that the caller adds no event.
std::optional<std::string> outside_text(const fanout::WavePlan& plan) {
  std::vector<std::string> entries;
  for (const auto& item : plan.items) {
    if (item.placement != fanout::Placement::kOutsideBlocked) continue;
    entries.push_back(item.issue.identifier + " (" + util::join(item.blockers, ", ") + ")");
  }
  if (entries.empty()) return std::nullopt;
  return "Вне веера · внешние блокеры: " + util::join(entries, "; ");
}

void run_waves(const std::string& plan_id, const std::string& plan_key,
               const fanout::WavePlan& plan, WaveRunnerDeps deps) {
  for (std::size_t index = 0; index < plan.waves.size(); ++index) {
    if (deps.stop.stop_requested()) return;
    std::vector<std::string> repos;
    for (const auto& item : plan.waves[index]) {
      // Items of one repository share a session. Items in api, web and api give the list api, web,
      // in order of first appearance, and so two Starts.
      if (std::find(repos.begin(), repos.end(), item.repo) == repos.end()) {
        repos.push_back(item.repo);
      }
    }
    deps.append_event({{"kind", "wave"}, {"text", wave_text(index, repos)}});

    std::vector<Started> started;
    for (const auto& repo : repos) {
      LaunchSpec spec;
      spec.key = plan_id + ":" + repo;
      spec.workdir = deps.repo_folder(repo);
      spec.first_message = "/linear:work " + plan_key;
      spec.allowed_tools = false;
      spec.repo = repo;
      spec.issue = plan_key;
      // The old entry has to be copied before the Start is sent. Taken later, it could already be
      // the new session's entry, and the change that has_ended_now looks for would go unnoticed
      // until the grace ran out.
      Started entry{spec.key, entry_copy(deps.snapshots.peek().get(), spec.key), {}, false};
      entry.sent_at = std::chrono::steady_clock::now();
      // Asked before each Start, so a stop in the middle of a wave keeps its remaining
      // repositories from starting.
      if (deps.stop.stop_requested()) return;
      if (!deps.orders.send(orchestrator::order::Start{build_launch_request(spec)})) return;
      started.push_back(std::move(entry));
    }
    if (!wait_for_wave(started, deps)) return;
    // A wave that ended because its sessions were stopped starts nothing.
    if (deps.stop.stop_requested()) return;
  }
  // Reached only when every wave has run to its end, or when the plan has none.
  if (auto text = outside_text(plan)) deps.append_event({{"kind", "wave"}, {"text", *text}});
  deps.append_event({{"kind", "done-mark"}});
}

void spawn_registered(const AppState& state, WaveRunners::Ticket ticket,
                      std::function<void()> body) {
  // The task holds its own copies of the runners handle and the ticket, because it may outlive
  // this call.
  auto task = [body = std::move(body), runners = state.wave_runners, ticket = std::move(ticket)] {
    struct Finished {
      WaveRunners& runners;
      const WaveRunners::Ticket& ticket;
      // Runs on a normal return and when `body` throws, which is why the report sits in a
      // destructor and is set up before the call.
      ~Finished() { runners.finished(ticket); }
    } finished{*runners, ticket};
    body();
  };
  if (state.tasks != nullptr) {
    state.tasks->spawn(std::move(task));
  } else {
    std::thread(std::move(task)).detach();
  }
}

void start_wave_runner(const AppState& state, const std::string& plan_id,
                       const std::string& plan_key, const std::string& plan_tool_use_id,
                       fanout::WavePlan plan) {
  // Registered before the task is spawned, so a stop that arrives before the task gets to run
  // already finds the plan id.
  auto ticket = state.wave_runners->begin(plan_id);
  // ack_grace and checked are left at their defaults: ten seconds and no callback.
  WaveRunnerDeps deps{
      .orders = state.orders,
      .snapshots = state.snapshots,
      .append_event =
          [app = state.app, run_store = state.run_store, pump = state.stream_pump,
           plan_id](const json& event) {
            // Without an app there is no page to send to, so the event is only stored.
            if (app != nullptr) {
              bridge::append_desktop_event(app->events, *run_store, plan_id, event, pump.get());
            } else {
              (void)run_store->append_stream_event(store::kDesktopRunId, plan_id,
                                                   util::json_dump(event));
            }
          },
      .repo_folder = [](std::string_view repo) { return repo_dir(repo); },
      .stop = ticket.stop,
  };
  auto body = [plan_id, plan_key, plan_tool_use_id, plan = std::move(plan), deps = std::move(deps),
               run_store = state.run_store]() mutable {
    PlanAgentHandover handover{deps.orders, deps.snapshots, run_store};
    // When the handover fails or is stopped, no wave starts and no event is written.
    if (!end_plan_agent(handover, plan_id, plan_tool_use_id, false, deps.stop)) return;
    run_waves(plan_id, plan_key, plan, std::move(deps));
  };
  spawn_registered(state, std::move(ticket), std::move(body));
}

}  // namespace kelm::desktop
