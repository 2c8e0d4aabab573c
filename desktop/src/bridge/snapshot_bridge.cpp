/*
 * Turns engine snapshots into registry writes, desktop notifications and page events. run takes
 * the latest snapshot, hands its web form to pass and sleeps until the next change. pass compares
 * it with two remembered values, so a lasting condition is announced when it begins and not on
 * every round.
 */
#include "bridge/snapshot_bridge.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "shell_api/jump.h"

namespace kelm::bridge {

namespace {

// A missing or non-string member gives an empty string, so the texts built from it need no checks.
std::string text_member(const nlohmann::ordered_json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

SnapshotBridge::SnapshotBridge(shell::App& app, util::LatestReader<orchestrator::Snapshot> snapshots,
                               std::shared_ptr<registry::Registry> registry)
    : app_(app), snapshots_(std::move(snapshots)), registry_(std::move(registry)) {}

bool SnapshotBridge::window_focused() { return app_.window.exists() && app_.window.is_focused(); }

// The snapshot must have sessions, pending and credit: operator[] on a const JSON object does not
// guard against a missing key.
void SnapshotBridge::pass(const nlohmann::ordered_json& snapshot) {
  // Session ids of plain sessions; the registry writes only when the stored
  // id differs, and method or sub-session keys match no row.
  for (const auto& session : snapshot["sessions"]) {
    const auto& id = session["session_id"];
    std::string key = text_member(session, "key");
    if (!id.is_string() || key.find(':') != std::string::npos) continue;
    (void)registry_->set_claude_session_id(key, id.get<std::string>());
  }

  const bool focused = window_focused();
  const auto& pending = snapshot["pending"];
  // Compares counts, not requests: going from 1 to 3 raises one notification, about the last
  // entry.
  if (!focused && pending.size() > last_pending_) {
    const auto& last = pending.back();
    (void)app_.notifier.notify("kelm · ждёт тебя", fmt::format("{} — {}", text_member(last, "session_key"),
                                                                text_member(last, "prompt")));
    shell::JUMP_PENDING.store(true);
  }
  // Updated while focused too, so a request that arrived then is not announced after the focus is
  // lost.
  last_pending_ = pending.size();

  const auto& credit = snapshot["credit"];
  const bool limited = credit["limited"].is_boolean() && credit["limited"].get<bool>();
  if (limited && !rate_limit_notified_) {
    std::string hint = credit["reset_hint"].is_string() ? credit["reset_hint"].get<std::string>() : "~30 мин";
    spdlog::warn("rate-limit пула подписки until={} used={}", hint, credit["used"].dump());
    if (!focused) {
      (void)app_.notifier.notify(
          "kelm · rate-limit подписки",
          fmt::format("Лимит claude исчерпан (до {}) — новые сессии в очереди, живые помечены.", hint));
    }
  }
  // Falls back to false when the limit lifts, so the next limit is reported again.
  rate_limit_notified_ = limited;

  // Only the latest matters to the page, which gets it at most once a frame.
  (void)app_.events.emit_latest(kSnapshotEventName, snapshot);
}

void SnapshotBridge::run() {
  for (;;) {
    auto current = snapshots_.latest();
    if (current) pass(orchestrator::clone_snapshot(*current));
    if (snapshots_.wait_changed() == util::WaitStatus::kClosed) return;
  }
}

// Blocks the calling thread until the snapshot channel closes.
void snapshot_bridge(shell::App& app, util::LatestReader<orchestrator::Snapshot> snapshots,
                     std::shared_ptr<registry::Registry> registry) {
  SnapshotBridge(app, std::move(snapshots), std::move(registry)).run();
}

}  // namespace kelm::bridge
