/*
 * Turns the activity stats of running children into verdicts: report a child that restarted too
 * often, stop one that ran or stayed silent too long. watchdog_pass looks up the stats of each
 * active entry and lets watchdog_decide judge them; it only returns actions and changes no entry.
 * Time spent waiting for the operator, recorded by track_operator_wait, counts against neither
 * time limit.
 */
#include "transport/watchdog.h"

#include <fmt/format.h>

namespace kelm::transport {

namespace {

// "<whole>" or "<whole>.<fraction without trailing zeros>", then the unit.
std::string decimal(std::int64_t whole, std::int64_t fraction, int digits, const char* unit) {
  std::string text = std::to_string(whole);
  if (fraction != 0) {
    // Zero padding keeps the place value: 1'050'000 ns has fraction 50'000, padded to "050000" and
    // trimmed to "1.05ms".
    std::string decimals = fmt::format("{:0{}}", fraction, digits);
    decimals.erase(decimals.find_last_not_of('0') + 1);
    text += '.';
    text += decimals;
  }
  return text + unit;
}

std::chrono::nanoseconds elapsed(util::MonoTime since, util::MonoTime now) {
  return since > now ? std::chrono::nanoseconds(0) : now - since;
}

}  // namespace

std::string short_duration(std::chrono::nanoseconds duration) {
  const std::int64_t ns = duration.count() < 0 ? 0 : duration.count();
  if (ns >= 1'000'000'000) return decimal(ns / 1'000'000'000, ns % 1'000'000'000, 9, "s");
  if (ns >= 1'000'000) return decimal(ns / 1'000'000, ns % 1'000'000, 6, "ms");
  if (ns >= 1'000) return decimal(ns / 1'000, ns % 1'000, 3, "µs");
  return decimal(ns, 0, 0, "ns");
}

// Only a change of `waiting` has an effect, so repeated calls with the same value neither restart
// a wait nor count it twice.
void track_operator_wait(OperatorWait& wait, bool waiting, util::MonoTime now) {
  if (waiting && !wait.since) wait.since = now;
  if (!waiting && wait.since) {
    wait.waited += elapsed(*wait.since, now);
    wait.resumed = now;
    wait.since.reset();
  }
}

WatchdogDecision watchdog_decide(const WatchdogConfig& config, const ChildStats& stats,
                                 util::MonoTime now, const OperatorWait& wait) {
  // Checked before the operator wait, so a waiting child is still reported. A cap of 3 trips at
  // the fourth restart; 0 turns the check off.
  if (config.restart_cap != 0 && stats.restarts > config.restart_cap) {
    return {WatchdogVerdict::kReport,
            fmt::format("restart-cap {} превышен ({} рестартов) — к человеку", config.restart_cap,
                        stats.restarts)};
  }
  // An open wait is not in `waited` yet, so the time limits below would count it as running time.
  if (wait.since) return {};
  if (config.wall_clock.count() != 0 &&
      elapsed(stats.started, now) - wait.waited > config.wall_clock) {
    return {WatchdogVerdict::kStop, fmt::format("wall-clock {} превышен — авто-стоп + отчёт",
                                                short_duration(config.wall_clock))};
  }
  // Silence counts from the later of last output and end of wait; otherwise a long wait would trip
  // the limit on resuming.
  const util::MonoTime quiet_since =
      wait.resumed && *wait.resumed > stats.last_activity ? *wait.resumed : stats.last_activity;
  if (config.no_progress.count() != 0 && elapsed(quiet_since, now) > config.no_progress) {
    return {WatchdogVerdict::kStop, fmt::format("нет прогресса > {} — авто-стоп + отчёт",
                                                short_duration(config.no_progress))};
  }
  return {};
}

std::vector<WatchdogAction> watchdog_pass(const WatchdogConfig& config,
                                          const std::vector<WatchedEntry>& entries,
                                          const ChildStatsLookup& lookup, util::MonoTime now) {
  std::vector<WatchdogAction> actions;
  for (const auto& entry : entries) {
    if (entry.phase != WatchedPhase::kActive || entry.exited) continue;
    const std::optional<ChildStats> stats = lookup(entry.key);
    if (!stats) continue;
    WatchdogDecision decision = watchdog_decide(config, *stats, now, entry.operator_wait);
    if (decision.verdict == WatchdogVerdict::kNone) continue;
    // Must be compared before the text is moved into the action.
    const bool changed = decision.text != entry.watchdog;
    actions.push_back({entry.key, decision.verdict, std::move(decision.text), changed});
  }
  return actions;
}

}  // namespace kelm::transport
