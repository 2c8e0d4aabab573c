#include "bridge/stream_event_pump.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "bridge/method_reports.h"
#include "bridge/stream_events.h"
#include "gate/store.h"
#include "poll_until.h"
#include "shell_api/headless.h"
#include "temp_dir.h"

namespace kelm::bridge {
namespace {

using nlohmann::json;
using Record = store::StreamEventRecord;
using namespace std::chrono_literals;

json assistant_event(const std::string& text) {
  return {{"kind", "assistant"},
          {"session_id", "x"},
          {"message", {{"role", "assistant"}, {"content", {{{"type", "text"}, {"text", text}}}}}}};
}

TEST(MethodReports, AMethodSessionsMessageIsFollowedByTheReportOfItsFirstTag) {
  // The draft block stands first in the text, yet the triage block is the one reported, so
  // position in the message does not decide.
  const std::string text = "```kelm-draft\n{\"d\":1}\n```\n```kelm-triage\n{\"t\":1}\n```";
  EXPECT_EQ(method_report_follow_up("lm-triage-1", assistant_event(text)),
            (json{{"kind", "linear-triage-queue"}, {"queue", {{"t", 1}}}}));
  EXPECT_EQ(method_report_follow_up("s-1", assistant_event(text)), std::nullopt)
      << "only method sessions report";
  EXPECT_EQ(method_report_follow_up("lm-plan-1", {{"kind", "result"}}), std::nullopt);
  EXPECT_EQ(method_report_follow_up("lm-plan-1", assistant_event("no block")), std::nullopt);
}

// A core.db, the headless page and a pump made on it; the test plays the
// engine: it stores events and hands (some of) their live copies over.
struct PumpRig {
  explicit PumpRig(std::size_t queue_capacity = 1024, StreamEventPump::Options options = {})
      : shell(dir.path()) {
    auto opened = gate::SqliteGateStore::open(dir / "core.db");
    gates = *opened;
    runs = std::make_shared<store::RunStore>(*store::RunStore::open(gates->connection()));
    pump = std::make_unique<StreamEventPump>(shell.events, runs, options);
    auto [tx, rx] = util::make_bounded_queue<Record>(queue_capacity);
    sender = std::move(tx);
    receiver = std::move(rx);
  }
  ~PumpRig() {
    if (thread.joinable()) finish();
  }

  // Stores `count` events of `key` and returns their records.
  std::vector<Record> store_events(int count, const std::string& key = "s-1") const {
    std::vector<Record> out;
    for (int i = 0; i < count; ++i) {
      json event = assistant_event(key + " line " + std::to_string(i));
      auto seq = runs->append_stream_event(store::kDesktopRunId, key, event.dump());
      EXPECT_TRUE(seq);
      out.push_back({seq.value_or(0), key, std::move(event)});
    }
    return out;
  }
  // What the engine does when its queue is full: the copy is refused. Fills
  // the queue with copies the pump has sent already (seq 0), then is refused.
  void refuse_one() {
    while (sender.try_send({0, "", nullptr}) == util::SendStatus::kSent) {
    }
  }
  void run() {
    thread = std::thread([this] { pump->run(std::move(receiver)); });
  }
  // The engine's side ends: the pump drains what is queued and returns.
  void finish() {
    sender = util::Sender<Record>();
    if (thread.joinable()) {
      thread.join();
    } else {
      pump->run(std::move(receiver));
    }
  }
  std::vector<std::int64_t> sent_seqs() const {
    std::vector<std::int64_t> seqs;
    for (const auto& payload : shell.events.payloads(kStreamEventName)) {
      seqs.push_back(payload["seq"].get<std::int64_t>());
    }
    return seqs;
  }

  kelm::testing::TempDir dir;
  shell::HeadlessShell shell;
  std::shared_ptr<gate::SqliteGateStore> gates;
  std::shared_ptr<store::RunStore> runs;
  std::unique_ptr<StreamEventPump> pump;
  util::Sender<Record> sender;
  util::Receiver<Record> receiver;
  std::thread thread;
};

std::vector<std::int64_t> seqs_of(const std::vector<Record>& records) {
  std::vector<std::int64_t> seqs;
  for (const auto& r : records) seqs.push_back(r.seq);
  return seqs;
}

// The pump sends what the engine stored, reports included, and makes nothing
// of its own: a report made here would be lost with a dropped live copy.
TEST(Pump, SendsEveryRecordAsItIs) {
  PumpRig rig;
  auto first = rig.store_events(1, "s-1");
  auto second = rig.store_events(1, "lm-plan-1");
  rig.run();
  rig.sender.send(first[0]);
  rig.sender.send(second[0]);
  rig.finish();
  auto sent = rig.shell.events.payloads(kStreamEventName);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].dump(), serialize_stream_event(first[0]).dump());
  EXPECT_EQ(
      sent[0].dump().rfind(
          R"({"seq":)" + std::to_string(first[0].seq) + R"(,"session_key":"s-1","event":{)", 0),
      0u);
  EXPECT_EQ(sent[1]["seq"], second[0].seq);
  EXPECT_EQ(rig.pump->stats().from_store, 0u) << "live copies spare the store";
}

// Live copies lost on the way (the engine's queue was full) are read back
// from the store, so every stored seq reaches the page once and in order,
// whatever was lost: a gap before a live copy, the tail after the last copy,
// or everything; in reads of any size.
TEST(Pump, FillsEveryLostCopyFromTheStoreInOrder) {
  struct Case {
    const char* name;
    std::function<bool(int)> lost;  // by index of the event
    std::size_t read_batch;
    std::uint64_t from_store;
  };
  const std::vector<Case> cases = {
      {"none", [](int) { return false; }, 256, 0},
      {"a few inside", [](int i) { return i == 2 || i == 3 || i == 7; }, 256, 3},
      {"every other, small reads", [](int i) { return i % 2 == 1; }, 3, 300},
      {"the tail", [](int i) { return i >= 500; }, 256, 100},
      {"all of them", [](int) { return true; }, 7, 600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PumpRig rig(1024, {.read_batch = c.read_batch, .take_batch = 256});
    auto records = rig.store_events(600);
    for (int i = 0; i < 600; ++i) {
      if (!c.lost(i)) {
        ASSERT_EQ(rig.sender.try_send(records[i]), util::SendStatus::kSent);
      }
    }
    rig.refuse_one();
    rig.finish();
    EXPECT_EQ(rig.sent_seqs(), seqs_of(records));
    EXPECT_EQ(rig.pump->stats().from_store, c.from_store);
  }
}

// Events stored while the page had no room wait in the store, not in memory:
// the pump stops offering until the page makes room, and what the engine's
// queue refused meanwhile is read back, each seq once.
TEST(Pump, WaitsForThePagesRoomAndLosesNothing) {
  PumpRig rig(8);
  rig.shell.events.limit_room(5);
  rig.run();
  std::vector<Record> records;
  for (int round = 0; round < 6; ++round) {
    for (auto& record : rig.store_events(10)) {
      // The engine never waits: a full queue refuses the copy.
      (void)rig.sender.try_send(record);
      records.push_back(std::move(record));
    }
    ASSERT_TRUE(kelm::testing::poll_until([&] { return rig.shell.events.refusals() > 0; }, 5s));
    rig.shell.events.make_room();
  }
  ASSERT_TRUE(kelm::testing::poll_until(
      [&] {
        rig.shell.events.make_room();
        return rig.sent_seqs().size() >= records.size();
      },
      10s));
  rig.finish();
  EXPECT_EQ(rig.sent_seqs(), seqs_of(records));
  EXPECT_GT(rig.pump->stats().refusals, 0u);
  EXPECT_GT(rig.pump->stats().from_store, 0u);
}

// A live copy that comes after its seq was read from the store is not sent
// again; events stored before the pump was made are history, not sent; the
// desktop's own events (announced with stored()) take their place in the
// order; deleted rows leave a gap that ends no wait.
TEST(Pump, SendsEachSeqOnceInOrderWhateverTheSource) {
  PumpRig rig;
  const std::vector<Record> history = rig.store_events(3);
  // Made after the history, as setup makes it before the engine stores.
  rig.pump = std::make_unique<StreamEventPump>(rig.shell.events, rig.runs);
  auto engine = rig.store_events(4, "s-1");
  append_desktop_event(rig.shell.events, *rig.runs, "plan-1",
                       {{"kind", "wave"}, {"text", "Волна 1"}}, rig.pump.get());
  auto later = rig.store_events(3, "s-1");
  auto deleted = rig.store_events(2, "s-gone");
  ASSERT_TRUE(rig.runs->delete_stream_events("s-gone"));
  auto last = rig.store_events(1, "s-1");

  for (const auto& r : engine) rig.sender.send(r);
  rig.sender.send(later[1]);  // later[0] and the desktop event come from the store
  rig.sender.send(later[1]);  // a copy twice: sent once
  rig.sender.send(later[0]);  // late: its seq is sent already
  rig.sender.send(later[2]);
  rig.sender.send(last[0]);  // after the deleted rows
  rig.finish();

  auto sent = rig.shell.events.payloads(kStreamEventName);
  std::vector<std::int64_t> expected = seqs_of(engine);
  expected.push_back(engine.back().seq + 1);  // the desktop's event
  for (const auto& r : later) expected.push_back(r.seq);
  expected.push_back(last[0].seq);
  EXPECT_EQ(rig.sent_seqs(), expected);
  ASSERT_EQ(sent.size(), expected.size());
  EXPECT_EQ(sent[4]["session_key"], "plan-1");
  EXPECT_EQ(sent[4]["event"], (json{{"kind", "wave"}, {"text", "Волна 1"}}));
}

// An event stored outside the engine while no copy follows is still sent:
// the announcement alone wakes the pump. One deleted before it was read
// settles with the read, and the pump sleeps again.
TEST(Pump, AnAnnouncedEventIsSentWithoutALiveCopyAfterIt) {
  PumpRig rig;
  rig.run();
  append_desktop_event(rig.shell.events, *rig.runs, "plan-1", {{"kind", "done-mark"}},
                       rig.pump.get());
  EXPECT_TRUE(kelm::testing::poll_until([&] { return rig.sent_seqs().size() == 1; }, 5s));
  auto gone = rig.store_events(1, "s-gone");
  ASSERT_TRUE(rig.runs->delete_stream_events("s-gone"));
  rig.pump->stored(gone[0].seq);
  std::this_thread::sleep_for(200ms);
  const auto reads = rig.pump->stats().store_reads;
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(rig.pump->stats().store_reads, reads) << "no read while nothing is new";
  rig.finish();
  EXPECT_EQ(rig.sent_seqs().size(), 1u);
}

// A store that cannot be read is asked again now and then, not in a loop,
// and the pump still ends with the engine.
TEST(Pump, AStoreThatCannotBeReadIsNotAskedInALoop) {
  PumpRig rig;
  auto records = rig.store_events(1);
  {
    auto hold = rig.gates->connection()->lock("test");
    ASSERT_TRUE(hold->exec("DROP TABLE stream_events"));
  }
  rig.pump->stored(records[0].seq + 1);
  rig.run();
  std::this_thread::sleep_for(350ms);
  rig.finish();
  EXPECT_GE(rig.pump->stats().store_reads, 1u);
  EXPECT_LE(rig.pump->stats().store_reads, 8u);
}

}  // namespace
}  // namespace kelm::bridge
