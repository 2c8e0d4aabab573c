/*
 * Covers the predicate that recognises a tool result in one raw stream event, and the blocking
 * wait that looks for such an event in a run store. The predicate is fed literal JSON; the wait
 * runs against a SQLite database in a temporary directory, with events appended under session
 * keys. A result counts only if session key and tool use id both match, and the wait returns false
 * at its limit or on a stop request.
 */
#include "plans/tool_result_wait.h"

#include <gtest/gtest.h>

#include <thread>

#include "gate/store.h"
#include "temp_dir.h"

namespace kelm::desktop {
namespace {

using namespace std::chrono_literals;

TEST(ToolResultWait, RecognisesOnlyTheResultOfTheNamedToolUse) {
  struct Case {
    const char* event;
    bool expected;
  };
  // Malformed rows must give false rather than throw: a string where an object or array is
  // expected, a missing message, a top-level array, text that is no JSON.
  const Case cases[] = {
      {R"({"kind":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1"}]}})",
       true},
      {R"({"kind":"user","message":{"content":[{"type":"text","text":"t1"},)"
       R"({"type":"tool_result","tool_use_id":"t1","content":"ok"}]}})",
       true},
      {R"({"kind":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t2"}]}})",
       false},
      {R"({"kind":"assistant","message":{"content":[{"type":"tool_result","tool_use_id":"t1"}]}})",
       false},
      {R"({"kind":"user","message":{"content":"t1"}})", false},
      {R"({"kind":"user","message":"tool_result"})", false},
      {R"({"kind":"user"})", false},
      {R"([1,2])", false},
      {"not json", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(carries_tool_result(c.event, "t1"), c.expected) << c.event;
  }
}

class ToolResultWaitStore : public ::testing::Test {
 protected:
  void SetUp() override {
    auto gates = gate::SqliteGateStore::open(dir_.path() / "core.db");
    ASSERT_TRUE(gates) << gates.error().message;
    gates_ = std::move(*gates);
    auto runs = store::RunStore::open(gates_->connection());
    ASSERT_TRUE(runs) << runs.error().message;
    runs_.emplace(std::move(*runs));
  }
  void append(const std::string& key, const std::string& event) {
    ASSERT_TRUE(runs_->append_stream_event(store::kDesktopRunId, key, event));
  }

  // Declared first so it is destroyed last, after the stores using the database inside it.
  testing::TempDir dir_;
  std::shared_ptr<gate::SqliteGateStore> gates_;
  std::optional<store::RunStore> runs_;
};

TEST_F(ToolResultWaitStore, EndsWhenTheResultIsStoredUnderThatSession) {
  const std::string result =
      R"({"kind":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1"}]}})";
  append("s-2", result);  // another session's result does not count
  // The delay lets the wait begin while only the other session's result is stored.
  std::thread writer([&] {
    std::this_thread::sleep_for(100ms);
    append("s-1", result);
  });
  std::stop_source stop;
  EXPECT_TRUE(wait_for_tool_result(*runs_, "s-1", "t1", 20s, stop.get_token()));
  writer.join();
}

TEST_F(ToolResultWaitStore, GivesUpAtItsLimitOrWhenAskedToStop) {
  std::stop_source running;
  EXPECT_FALSE(wait_for_tool_result(*runs_, "s-1", "t1", 50ms, running.get_token()));
  std::stop_source stopped;
  stopped.request_stop();
  EXPECT_FALSE(wait_for_tool_result(*runs_, "s-1", "t1", 20s, stopped.get_token()));
}

}  // namespace
}  // namespace kelm::desktop
