/*
 * Feeds hand-built snapshots to a bridge wired to a headless shell and a real registry, then
 * checks what comes out: notifications, the jump flag, snapshot events and stored agent session
 * ids. The tests call pass() directly, and the bridge remembers the last pending count and limit
 * state between calls. The order of passes and focus changes within a test is therefore the input
 * under test.
 */
#include "bridge/snapshot_bridge.h"

#include <gtest/gtest.h>

#include "shell_api/headless.h"
#include "shell_api/jump.h"
#include "temp_dir.h"

namespace kelm::bridge {
namespace {

using nlohmann::ordered_json;

// The run id and seq are the same in each snapshot, so two passes differ only in the pending
// count, the limit flag and the sessions. Requests are numbered from 0: a count of 2 gives s-0 and
// s-1.
ordered_json snapshot_with(int pending, bool limited = false, ordered_json sessions = ordered_json::array()) {
  ordered_json s;
  s["run_id"] = "desktop";
  s["seq"] = 1;
  s["sessions"] = std::move(sessions);
  s["pending"] = ordered_json::array();
  for (int i = 0; i < pending; ++i) {
    s["pending"].push_back({{"request_id", "r" + std::to_string(i)},
                            {"session_key", "s-" + std::to_string(i)},
                            {"prompt", "prompt " + std::to_string(i)},
                            {"seq", i}});
  }
  s["waiting"] = 0;
  s["credit"] = {{"used", 10}, {"total", 100}, {"limited", limited}, {"limited_until", nullptr},
                 {"reset_hint", nullptr}};
  return s;
}

class SnapshotBridgeTest : public ::testing::Test {
 protected:
  SnapshotBridgeTest() : shell_(dir_.path()) {
    registry_ = std::move(*registry::Registry::open(dir_ / "registry.db"));
    // The flag is global to the process, so a value left by an earlier test would spoil the checks
    // here.
    shell::JUMP_PENDING.store(false);
  }
  // The writer is gone once this returns. That does no harm because the tests hand their snapshots
  // to pass() and publish nothing through the channel.
  SnapshotBridge make_bridge() {
    auto [writer, reader] = util::make_latest_value(orchestrator::Snapshot{});
    return SnapshotBridge(shell_.app, reader, registry_);
  }

  // Declared first because the shell and the registry file live inside it: members are destroyed
  // in reverse order, so the directory goes last.
  kelm::testing::TempDir dir_;
  shell::HeadlessShell shell_;
  std::shared_ptr<registry::Registry> registry_;
};

TEST_F(SnapshotBridgeTest, NotifiesWhenPendingGrowsWhileUnfocused) {
  shell_.window.set_exists(false);  // a closed window counts as unfocused
  auto bridge = make_bridge();
  for (int count : {1, 2, 1, 2}) bridge.pass(snapshot_with(count));
  auto sent = shell_.notifier.sent();
  ASSERT_EQ(sent.size(), 3u);  // 0->1, 1->2, and 1->2 again on the way back
  EXPECT_EQ(sent[2].first, "kelm · ждёт тебя");
  // The third notice comes from a snapshot with two requests and names s-1, its last entry, not
  // s-0.
  EXPECT_EQ(sent[2].second, "s-1 — prompt 1");
  EXPECT_TRUE(shell::JUMP_PENDING.load());
  // Every pass sends its snapshot to the page, including the 2->1 pass that raised no
  // notification.
  EXPECT_EQ(shell_.events.payloads("kelm://snapshot").size(), 4u);
}

TEST_F(SnapshotBridgeTest, FocusedPassesFollowTheCountWithoutNotifying) {
  shell_.window.set_focused(true);
  auto bridge = make_bridge();
  bridge.pass(snapshot_with(2));
  shell_.window.set_focused(false);
  bridge.pass(snapshot_with(2));  // arrived while focused: no late notification
  EXPECT_TRUE(shell_.notifier.sent().empty());
  EXPECT_FALSE(shell::JUMP_PENDING.load());
  // The focused pass already moved the remembered count to 2, so only this step from 2 to 3 counts
  // as growth.
  bridge.pass(snapshot_with(3));
  EXPECT_EQ(shell_.notifier.sent().size(), 1u);
}

TEST_F(SnapshotBridgeTest, RateLimitNotifiesOncePerLimitedPeriod) {
  auto bridge = make_bridge();
  bridge.pass(snapshot_with(0, true));
  bridge.pass(snapshot_with(0, true));
  ASSERT_EQ(shell_.notifier.sent().size(), 1u);
  EXPECT_EQ(shell_.notifier.sent()[0].first, "kelm · rate-limit подписки");
  EXPECT_EQ(shell_.notifier.sent()[0].second,
            "Лимит claude исчерпан (до ~30 мин) — новые сессии в очереди, живые помечены.");
  // A period that begins and ends while focused raises nothing.
  bridge.pass(snapshot_with(0, false));
  shell_.window.set_focused(true);
  bridge.pass(snapshot_with(0, true));
  bridge.pass(snapshot_with(0, false));
  shell_.window.set_focused(false);
  EXPECT_EQ(shell_.notifier.sent().size(), 1u);
  // The unlimited pass above closed the previous period, so this one opens a new period and
  // notifies again.
  bridge.pass(snapshot_with(0, true));
  EXPECT_EQ(shell_.notifier.sent().size(), 2u);
}

TEST_F(SnapshotBridgeTest, WritesAgentSessionIdsOfPlainKeysOnly) {
  auto plain = registry_->create_session("t", "Issue", "K-1", {}, "", "task");
  ASSERT_TRUE(plain);
  ordered_json sessions = ordered_json::array();
  sessions.push_back({{"key", plain->id}, {"session_id", "uuid-1"}});
  // A key with a suffix belongs to no registry row of its own. It comes after the plain key, so a
  // bridge that stripped the suffix would overwrite uuid-1 with uuid-sub.
  sessions.push_back({{"key", plain->id + ":web"}, {"session_id", "uuid-sub"}});
  // A null session id under a key the test never registered must not break the pass.
  sessions.push_back({{"key", "lm-plan-1"}, {"session_id", nullptr}});
  auto bridge = make_bridge();
  bridge.pass(snapshot_with(0, false, sessions));
  EXPECT_EQ((*registry_->get_session(plain->id))->claude_session_id, "uuid-1");
}

}  // namespace
}  // namespace kelm::bridge
