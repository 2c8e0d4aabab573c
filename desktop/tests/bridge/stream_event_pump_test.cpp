#include "bridge/stream_event_pump.h"

#include <gtest/gtest.h>

#include "bridge/stream_events.h"
#include "shell_api/headless.h"
#include "store/core_db.h"
#include "store/locked_database.h"
#include "temp_dir.h"

namespace kelm::bridge {
namespace {

using nlohmann::json;

json assistant_event(const std::string& text) {
  return {{"kind", "assistant"},
          {"session_id", "x"},
          {"message", {{"role", "assistant"}, {"content", {{{"type", "text"}, {"text", text}}}}}}};
}

class PumpTest : public ::testing::Test {
 protected:
  PumpTest() : shell_(dir_.path()) {
    auto db = store::open_core_db(dir_ / "core.db");
    EXPECT_TRUE(db);
    auto locked = std::make_shared<store::LockedDatabase>(std::move(*db));
    auto run_store = store::RunStore::open(locked);
    EXPECT_TRUE(run_store) << run_store.error().message;
    run_store_ = std::make_shared<store::RunStore>(std::move(*run_store));
  }
  kelm::testing::TempDir dir_;
  shell::HeadlessShell shell_;
  std::shared_ptr<store::RunStore> run_store_;
};

TEST_F(PumpTest, MethodSessionYieldsOneReportEventOfTheFirstTag) {
  std::string text = "```kelm-draft\n{\"d\":1}\n```\n```kelm-triage\n{\"t\":1}\n```";
  pump_one(shell_.events, *run_store_, {7, "lm-triage-1", assistant_event(text)});
  auto sent = shell_.events.payloads("kelm://stream-event");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["seq"], 7);
  EXPECT_EQ(sent[1]["event"].dump(), R"({"kind":"linear-triage-queue","queue":{"t":1}})");
  EXPECT_EQ(sent[1]["session_key"], "lm-triage-1");
  auto stored = run_store_->list_stream_events("lm-triage-1");
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), 1u);
  EXPECT_EQ((*stored)[0].event, R"({"kind":"linear-triage-queue","queue":{"t":1}})");
  EXPECT_EQ((*stored)[0].seq, sent[1]["seq"].get<int64_t>());
}

TEST_F(PumpTest, OtherSessionsPassUnchanged) {
  std::string text = "```kelm-draft\n{\"d\":1}\n```";
  pump_one(shell_.events, *run_store_, {3, "s-1", assistant_event(text)});
  pump_one(shell_.events, *run_store_, {4, "lm-plan-1", {{"kind", "result"}}});
  auto sent = shell_.events.payloads("kelm://stream-event");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].dump().rfind(R"({"seq":3,"session_key":"s-1","event":{)", 0), 0u);
}

}  // namespace
}  // namespace kelm::bridge
