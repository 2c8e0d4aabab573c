// Agent events that wait in the queue together: the loop stores them with
// one commit, and each must still come out as if it had come alone: its own
// row and seq in arrival order, its live copy with that seq, its own
// publication, and its own fate when its row cannot be written.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "engine_fixture.h"
#include "util/json.h"

namespace kelm::orchestrator::testing {
namespace {

using nlohmann::json;
namespace ev = transport::event;

class EngineBatchTest : public EngineTest {
 protected:
  // Starts s-1 and drains the live copies made so far.
  std::shared_ptr<ScriptedChild> start_child(EngineRun& run) {
    run.send(order::Start{launch("s-1")});
    run.settle();
    std::optional<store::StreamEventRecord> old;
    while (run.engine().stream_events.try_receive(old) == util::ReceiveStatus::kItem) {
    }
    return transport_->wait_child(0);
  }

  // Plays the events while the test holds core.db, so that all but the
  // first pile up in the agent-event queue behind the loop, then lets go.
  void play_behind_the_store(const ScriptedChild& child,
                             std::vector<transport::TransportEvent> events) {
    std::promise<void> held, release;
    std::jthread holder([&] {
      auto hold = stores_.gates->connection()->lock("test");
      held.set_value();
      release.get_future().wait();
    });
    held.get_future().wait();
    for (auto& event : events) child.emit(std::move(event));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the forwarder passes them on
    release.set_value();
  }

  std::vector<store::StreamEventRecord> live_copies(EngineRun& run, std::size_t count) {
    std::vector<store::StreamEventRecord> out;
    while (out.size() < count) {
      std::optional<store::StreamEventRecord> record;
      if (run.engine().stream_events.receive_for(kWait, record) != util::ReceiveStatus::kItem) {
        ADD_FAILURE() << "only " << out.size() << " live copies";
        break;
      }
      if (record->session_key == "s-1") out.push_back(std::move(*record));
    }
    return out;
  }
};

TEST_F(EngineBatchTest, EventsThatWaitedTogetherAreEachStoredSentAndPublished) {
  auto& run = start_engine();
  auto child = start_child(run);
  const std::uint64_t seq_before = run.current().seq;

  std::vector<transport::TransportEvent> events;
  events.emplace_back(ev::Unknown{json(0)});
  events.emplace_back(ev::Init{"sid-1", json{{"type", "system"}}});
  for (int i = 1; i <= 5; ++i) events.emplace_back(ev::Unknown{json(i)});
  // Neither stored nor published.
  events.emplace_back(ev::ControlRequest{"r-1", json{{"subtype", "interrupt"}}});
  events.emplace_back(ev::Result{"sid-1", "success", false, json{{"type", "result"}}});
  events.emplace_back(ev::Unknown{json(6)});
  play_behind_the_store(*child, std::move(events));

  const std::vector<std::string> expected_kinds{"unknown", "init",    "unknown",
                                                "unknown", "unknown", "unknown",
                                                "unknown", "result",  "unknown"};
  auto copies = live_copies(run, expected_kinds.size());
  auto rows = stores_.runs->list_stream_events(std::string("s-1"));
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), expected_kinds.size());
  ASSERT_EQ(copies.size(), expected_kinds.size());
  for (std::size_t i = 0; i < rows->size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(util::json_parse((*rows)[i].event)->value("kind", "?"), expected_kinds[i]);
    if (i > 0) {
      EXPECT_GT((*rows)[i].seq, (*rows)[i - 1].seq);
    }
    EXPECT_EQ(copies[i].seq, (*rows)[i].seq);
    EXPECT_EQ(util::json_dump(copies[i].event), (*rows)[i].event);
  }
  const Snapshot after = run.settle();
  EXPECT_EQ(after.seq, seq_before + expected_kinds.size()) << "one publication per stored event";
  EXPECT_EQ(find_session(after, "s-1")->state, LiveSessionState::kRunning)
      << "init, result (idle), then an unknown line woke it again";
}

TEST_F(EngineBatchTest, AnEventThatCannotBeStoredLosesOnlyItsOwnRow) {
  {
    auto hold = stores_.gates->connection()->lock("test");
    ASSERT_TRUE(hold->exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON stream_events WHEN NEW.event LIKE '%refuse-me%' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  }
  auto& run = start_engine();
  auto child = start_child(run);
  const std::uint64_t seq_before = run.current().seq;

  std::vector<transport::TransportEvent> events;
  events.emplace_back(ev::Init{"sid-1", json{{"type", "system"}}});
  events.emplace_back(ev::Unknown{json(1)});
  events.emplace_back(ev::Result{"sid-1", "success", false, json{{"note", "refuse-me"}}});
  events.emplace_back(ev::Unknown{json(2)});
  play_behind_the_store(*child, std::move(events));

  auto copies = live_copies(run, 3);
  const Snapshot after = run.settle();
  auto rows = stores_.runs->list_stream_events(std::string("s-1"));
  ASSERT_TRUE(rows);
  std::vector<std::string> texts;
  for (const auto& row : *rows) texts.push_back(row.event);
  EXPECT_EQ(texts, (std::vector<std::string>{
                       R"({"kind":"init","raw":{"type":"system"},"session_id":"sid-1"})",
                       R"({"kind":"unknown","raw":1})", R"({"kind":"unknown","raw":2})"}));
  ASSERT_EQ(copies.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(copies[i].seq, (*rows)[i].seq);
  // The refused result still ended the turn and still published.
  EXPECT_EQ(after.seq, seq_before + 4);
  EXPECT_EQ(find_session(after, "s-1")->state, LiveSessionState::kRunning);
  EXPECT_EQ(find_session(after, "s-1")->session_id, "sid-1");
}

// A follow-up event (a method session's report) is stored right after the
// event it follows, so no reload can miss it: also while the live copies are
// dropped because nobody empties the stream-event queue.
TEST_F(EngineBatchTest, FollowUpEventsAreStoredEvenWhenLiveCopiesAreDropped) {
  follow_up_ = [](const std::string& key, const json& event) -> std::optional<json> {
    if (key != "s-1" || event.value("kind", "") != "unknown" || !event["raw"].is_number()) {
      return std::nullopt;
    }
    return json{{"kind", "report"}, {"of", event["raw"]}};
  };
  auto& run = start_engine();
  auto child = start_child(run);
  const int kEvents = static_cast<int>(kStreamEventQueueCapacity) + 50;
  for (int i = 0; i < kEvents; ++i) child->emit(ev::Unknown{json(i)});
  const auto rows = [&] {
    std::vector<std::string> texts;
    for (int wait = 0; wait < 2000; ++wait) {
      auto stored = stores_.runs->list_stream_events(std::string("s-1"));
      texts.clear();
      for (const auto& row : *stored) texts.push_back(row.event);
      if (texts.size() >= static_cast<std::size_t>(2 * kEvents)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return texts;
  }();
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(2 * kEvents));
  for (int i = 0; i < kEvents; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[2 * i], util::json_dump(json{{"kind", "unknown"}, {"raw", i}}));
    EXPECT_EQ(rows[2 * i + 1], util::json_dump(json{{"kind", "report"}, {"of", i}}));
  }
  // The live copies that fit went out in the same order, each report after
  // the event it follows.
  std::optional<store::StreamEventRecord> first, second;
  ASSERT_EQ(run.engine().stream_events.try_receive(first), util::ReceiveStatus::kItem);
  ASSERT_EQ(run.engine().stream_events.try_receive(second), util::ReceiveStatus::kItem);
  EXPECT_EQ(first->event, (json{{"kind", "unknown"}, {"raw", 0}}));
  EXPECT_EQ(second->event, (json{{"kind", "report"}, {"of", 0}}));
  EXPECT_EQ(second->seq, first->seq + 1);
}

}  // namespace
}  // namespace kelm::orchestrator::testing
