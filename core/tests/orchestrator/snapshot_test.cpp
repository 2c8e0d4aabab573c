/*
 * Pins the words that session states map to and the exact JSON text that serialize_snapshot
 * produces. The first test runs a table of states through three mapping functions. The other two
 * compare whole strings, so a changed key order, spacing or null rule fails them. Both meet in
 * status_word, which the JSON fills from the session's state.
 */
#include "orchestrator/snapshot.h"

#include <gtest/gtest.h>

#include "orchestrator/live_session.h"

namespace kelm::orchestrator {
namespace {

// The status words merge states: kStarting and kRunning both read executing, and kFailed reads
// paused, so a state can't be recovered from them. The tab words differ in each row.
TEST(StatusWords, EveryStateHasItsWords) {
  struct Case {
    LiveSessionState state;
    const char* tab;
    const char* status;
    bool running;
  } cases[] = {
      {LiveSessionState::kQueued, "queued", "queued", false},
      {LiveSessionState::kStarting, "starting", "executing", true},
      {LiveSessionState::kRunning, "running", "executing", true},
      {LiveSessionState::kIdle, "idle", "ready_for_input", true},
      {LiveSessionState::kWaitingGate, "waiting_gate", "waiting_approval", true},
      {LiveSessionState::kDone, "done", "completed", false},
      {LiveSessionState::kFailed, "failed", "paused", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tab);
    EXPECT_EQ(tab_state_word(c.state), c.tab);
    EXPECT_EQ(status_word(c.state), c.status);
    EXPECT_EQ(counts_as_running(c.state), c.running);
  }
}

TEST(CloneSnapshot, WritesTheWebFormInItsKeyOrder) {
  Snapshot snap;
  snap.seq = 7;
  LiveSession a;
  a.key = "s-1";
  a.session_id = "uuid-1";
  a.repo = "web";
  a.issue = "DRAVO-1";
  a.state = LiveSessionState::kWaitingGate;
  a.started_at = 1700000000123;
  // Session b leaves session_id and started_at unset, which must come out as null, while its empty
  // repo and issue stay empty strings.
  LiveSession b;
  b.key = "s-2";
  b.state = LiveSessionState::kFailed;
  b.exit_code = 3;
  b.rate_limited = true;
  b.watchdog = "killed while queued";
  snap.sessions = {a, b};
  snap.questions = {store::QuestionRecord{"toolu_1", "s-1", "", "Bash: ls", "", 4}};
  // The action has no key in the expected text: filling it here shows that it stays out of the web
  // form.
  snap.actions = {store::ActionRecord{"1", "", "", "toolu_0", "allow", "", "auto"}};
  snap.credit = CreditStatus{10, 1000000, true, 1700000001800, "5pm"};
  EXPECT_EQ(
      serialize_snapshot(snap),
      R"({"run_id":"desktop","seq":7,"sessions":[)"
      R"({"key":"s-1","session_id":"uuid-1","repo":"web","issue":"DRAVO-1",)"
      R"("status_word":"waiting_approval","exit_code":null,"rate_limited":false,)"
      R"("watchdog":"","started_at":1700000000123},)"
      R"({"key":"s-2","session_id":null,"repo":"","issue":"","status_word":"paused",)"
      R"("exit_code":3,"rate_limited":true,"watchdog":"killed while queued",)"
      R"("started_at":null}],)"
      R"("pending":[{"request_id":"toolu_1","session_key":"s-1","prompt":"Bash: ls","seq":4}],)"
      R"("waiting":1,)"
      R"("credit":{"used":10,"total":1000000,"limited":true,"limited_until":1700000001800,)"
      R"("reset_hint":"5pm"}})");
}

// A default credit total is 1, not 0.
TEST(CloneSnapshot, EmptySnapshotHasEmptyLists) {
  EXPECT_EQ(
      serialize_snapshot(Snapshot{}),
      R"({"run_id":"desktop","seq":0,"sessions":[],"pending":[],"waiting":0,)"
      R"("credit":{"used":0,"total":1,"limited":false,"limited_until":null,"reset_hint":null}})");
}

}  // namespace
}  // namespace kelm::orchestrator
