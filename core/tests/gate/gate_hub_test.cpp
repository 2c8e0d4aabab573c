// GateHub: reply slots, policies and the event bus; the gate store's decision
// of a gate that is no longer pending.
#include <gtest/gtest.h>

#include <thread>

#include "gate/hub.h"
#include "gate/store.h"
#include "temp_dir.h"

namespace kelm::gate {
namespace {

// Keeps the reading end of the event queue next to the hub, because sending works only while a
// reader exists. Members are destroyed in reverse order, so the hub goes before its reader.
struct Hub {
  explicit Hub(std::shared_ptr<GateStore> store = nullptr) {
    auto [tx, rx] = util::make_bounded_queue<GateEvent>(kGateEventQueueCapacity);
    receiver = std::move(rx);
    hub = std::make_unique<GateHub>(std::move(tx), std::move(store));
  }
  util::Receiver<GateEvent> receiver;
  std::unique_ptr<GateHub> hub;
};

// Even kAll holds back AskUserQuestion and ExitPlanMode. Tool names are compared exactly, so the
// lower-case spelling is treated like any other tool.
TEST(GateHub, PolicyTableDecidesWhatIsAllowedAtOnce) {
  struct Case {
    Autonomy policy;
    const char* tool;
    bool at_once;
  } cases[] = {
      {Autonomy::kOff, "Bash", false},
      {Autonomy::kSafe, "Bash", false},
      {Autonomy::kAll, "Bash", true},
      {Autonomy::kAll, "Write", true},
      {Autonomy::kAll, "AskUserQuestion", false},
      {Autonomy::kAll, "ExitPlanMode", false},
      {Autonomy::kAll, "askuserquestion", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(allowed_without_operator(c.policy, c.tool), c.at_once)
        << static_cast<int>(c.policy) << " " << c.tool;
  }
}

TEST(GateHub, KeysWithoutPolicyAreSafeAndMatchExactly) {
  Hub h;
  EXPECT_EQ(h.hub->policy("s-1"), Autonomy::kSafe);
  h.hub->set_policy("s-1", Autonomy::kAll);
  EXPECT_EQ(h.hub->policy("s-1"), Autonomy::kAll);
  // A longer key does not inherit the policy of the key it starts with.
  EXPECT_EQ(h.hub->policy("s-1:web"), Autonomy::kSafe);
}

TEST(GateHub, ADeliveredDecisionReachesItsWaiterOnce) {
  Hub h;
  auto reply = h.hub->add_waiter("toolu_1");
  EXPECT_TRUE(h.hub->deliver("toolu_1", Deny{"no"}));
  // The first delivery uses up the slot, so a second one is refused and cannot overwrite the Deny.
  // The decision is kept until the wait below, which lets a single thread do both.
  EXPECT_FALSE(h.hub->deliver("toolu_1", Allow{}));
  auto decision = GateHub::wait(reply);
  ASSERT_TRUE(decision);
  EXPECT_EQ(*decision, GateDecision(Deny{"no"}));
}

TEST(GateHub, AReplacedOrDroppedSlotWakesItsWaiterWithWaiterDropped) {
  Hub h;
  auto first = h.hub->add_waiter("toolu_1");
  // Registering the same id again replaces the first slot, and its waiter gets an error instead of
  // blocking for good.
  auto second = h.hub->add_waiter("toolu_1");
  auto dropped = GateHub::wait(first);
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error().text(), "gate: waiter dropped before decision");
  // Dropping happens on a second thread because the wait may block this one. Either may come
  // first; the result is the same error.
  std::thread releaser([&] { h.hub->drop_waiters(); });
  auto later = GateHub::wait(second);
  // Join before the assertion: a failed ASSERT returns at once, and destroying a thread that is
  // still joinable ends the program.
  releaser.join();
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error(), GateError::waiter_dropped());
}

TEST(GateHub, SendingFailsWithBusClosedOnceTheReaderIsGone) {
  Hub h;
  ASSERT_TRUE(h.hub->send_event(gate_event::Resolved{"t", Allow{}, true}));
  // Assigning an empty receiver destroys the old reading end, which closes the bus.
  h.receiver = util::Receiver<GateEvent>();
  auto sent = h.hub->send_event(gate_event::Resolved{"t", Allow{}, true});
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().text(), "gate: event bus closed");
  EXPECT_EQ(GateError::store("disk full").text(), "gate store: disk full");
}

TEST(StoredDecision, ReadsTheDecisionOfADecidedGateOnly) {
  kelm::testing::TempDir dir;
  auto store = SqliteGateStore::open(dir / "core.db");
  ASSERT_TRUE(store);
  auto& gates = **store;
  // One gate per outcome: "a" is allowed, "b" is denied and "c" stays pending.
  for (const char* id : {"a", "b", "c"}) {
    ASSERT_TRUE(gates.insert(GateRequest{0, "s-1", id, "Bash", nullptr, 1}));
  }
  ASSERT_TRUE(gates.resolve("a", Allow{nlohmann::json{{"x", 1}}}, "operator"));
  ASSERT_TRUE(gates.resolve("b", Deny{"нет"}, "deleted"));
  // The gate was resolved with a JSON value attached, yet the decision read back must equal a bare
  // Allow.
  EXPECT_EQ(*gates.decision_of("a"), std::optional<GateDecision>(Allow{}));
  EXPECT_EQ(*gates.decision_of("b"), std::optional<GateDecision>(Deny{"нет"}));
  // A pending gate and an unknown id both give an empty optional inside a successful result, so a
  // caller cannot tell them apart here.
  EXPECT_EQ(*gates.decision_of("c"), std::nullopt);
  EXPECT_EQ(*gates.decision_of("missing"), std::nullopt);
}

}  // namespace
}  // namespace kelm::gate
