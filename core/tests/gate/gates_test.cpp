// Gates, the owner of the approval gates, against a recording stand-in of
// the engine loop: which announcements are shown, what a child's end and a
// session's removal do to the waiting requests, and where the operator's
// decision goes.
#include "gate/gates.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "temp_dir.h"

namespace kelm::gate {
namespace {

class RecordingLoop final : public GateLoop {
 public:
  bool child_running(const std::string& key, std::uint64_t generation) const override {
    auto found = running.find(key);
    return found != running.end() && found->second == generation;
  }
  bool has_entry(const std::string& key) const override { return entries.count(key) > 0; }
  void store_event(const std::string& key, nlohmann::json event) override {
    events.emplace_back(key, std::move(event));
  }

  std::map<std::string, std::uint64_t> running;  // key -> generation of its running child
  std::set<std::string> entries;
  std::vector<std::pair<std::string, nlohmann::json>> events;
};

class GatesTest : public ::testing::Test {
 protected:
  GatesTest() {
    auto opened = SqliteGateStore::open(dir_ / "core.db");
    EXPECT_TRUE(opened);
    store_ = *opened;
    auto runs = store::RunStore::open(store_->connection());
    EXPECT_TRUE(runs);
    runs_ = std::make_shared<store::RunStore>(std::move(*runs));
    gates_ = std::make_unique<Gates>(
        GatesDeps{store_, runs_, store::kDesktopRunId, util::system_clock()}, loop_);
  }

  // A request task's announcement of a stored gate, with its reply slot.
  std::future<GateDecision> announce(const std::string& key, const std::string& tool_use_id,
                                     std::uint64_t generation) {
    GateRequest request{0, key, tool_use_id, "Bash", nlohmann::json{{"command", "x"}}, 1};
    auto id = store_->insert(request);
    EXPECT_TRUE(id);
    request.id = *id;
    auto reply = gates_->hub()->add_waiter(tool_use_id);
    EXPECT_TRUE(gates_->hub()->send_event(gate_event::Requested{request, generation}));
    return reply;
  }

  GateChange next() {
    auto change = gates_->handle_next();
    EXPECT_TRUE(change);
    return change.value_or(GateChange{});
  }

  static bool dropped(std::future<GateDecision>& reply) { return !GateHub::wait(reply); }

  kelm::testing::TempDir dir_;
  std::shared_ptr<SqliteGateStore> store_;
  std::shared_ptr<store::RunStore> runs_;
  RecordingLoop loop_;
  std::unique_ptr<Gates> gates_;
};

TEST_F(GatesTest, AGateOfAChildThatEndedBeforeItsAnnouncementIsNeverShown) {
  loop_.entries = {"s-1"};  // s-1's child has ended; s-gone was removed
  auto ended = announce("s-1", "t-1", 1);
  auto removed = announce("s-gone", "t-2", 1);

  EXPECT_EQ(next().kind, GateChange::Kind::kNone);
  EXPECT_EQ(next().kind, GateChange::Kind::kNone);
  EXPECT_FALSE(gates_->handle_next());
  EXPECT_TRUE(dropped(ended));
  EXPECT_TRUE(dropped(removed));
  EXPECT_TRUE(gates_->questions().empty());
  EXPECT_TRUE(loop_.events.empty());
  // The ended child's gate stays pending; the removed session's is denied.
  EXPECT_EQ(*store_->decision_of("t-1"), std::nullopt);
  EXPECT_EQ(*store_->decision_of("t-2"), std::optional<GateDecision>(Deny{"session deleted"}));
}

TEST_F(GatesTest, AChildsEndTakesOnlyItsOwnGatesAndALaterDecisionStaysWithItsSession) {
  loop_.entries = {"s-1"};
  loop_.running = {{"s-1", 1}};
  auto first = announce("s-1", "t-1", 1);
  GateChange asked = next();
  EXPECT_EQ(asked.kind, GateChange::Kind::kAsked);
  EXPECT_EQ(asked.session_key, "s-1");
  // The session is resumed: a new child asks under the same key.
  loop_.running = {{"s-1", 2}};
  auto second = announce("s-1", "t-2", 2);
  EXPECT_EQ(next().kind, GateChange::Kind::kAsked);
  ASSERT_EQ(gates_->questions().size(), 2u);

  gates_->child_ended("s-1", 1);
  EXPECT_TRUE(dropped(first));
  ASSERT_EQ(gates_->questions().size(), 1u);
  EXPECT_EQ(gates_->questions()[0].request_id, "t-2");

  // The operator decides the ended child's gate: stored and logged under
  // s-1, while the new child's gate still waits.
  EXPECT_EQ(gates_->resolve("t-1", Deny{"нет"}).kind, GateChange::Kind::kDecided);
  ASSERT_EQ(loop_.events.size(), 3u);
  EXPECT_EQ(loop_.events[2].first, "s-1");
  EXPECT_EQ(loop_.events[2].second.value("kind", ""), "gate-resolved");
  EXPECT_EQ(loop_.events[2].second.value("message", ""), "нет");
  ASSERT_EQ(gates_->actions().size(), 1u);
  EXPECT_EQ(gates_->actions()[0].request_id, "t-1");
  EXPECT_TRUE(gates_->waits("s-1"));
  // A gate that is no longer pending is not decided twice.
  EXPECT_EQ(gates_->resolve("t-1", Allow{}).kind, GateChange::Kind::kNone);

  gates_->session_removed("s-1");
  auto denial = GateHub::wait(second);
  ASSERT_TRUE(denial);
  EXPECT_EQ(*denial, GateDecision(Deny{"session deleted"}));
  EXPECT_FALSE(gates_->waits("s-1"));
}

TEST_F(GatesTest, ClosingAnswersEveryWaitingTaskAndRefusesNewAnnouncements) {
  loop_.entries = {"s-1"};
  loop_.running = {{"s-1", 1}};
  auto reply = announce("s-1", "t-1", 1);
  gates_->close();
  EXPECT_TRUE(dropped(reply));
  EXPECT_FALSE(gates_->hub()->send_event(gate_event::Resolved{"t-1", Allow{}, false}));
}

}  // namespace
}  // namespace kelm::gate
