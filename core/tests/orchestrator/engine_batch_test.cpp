// Agent events that wait in the queue together: the loop stores them with
// one commit, and each must still come out as if it had come alone: its own
// row and seq in arrival order, its live copy with that seq, its own
// publication, and its own fate when its row cannot be written.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <future>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>

#include "engine_fixture.h"
#include "util/json.h"

namespace kelm::orchestrator::testing {
namespace {

using nlohmann::json;
namespace ev = transport::event;

// The seqs of the stream events each commit of core.db stored while it is
// installed, read from SQLite's own hooks on the engine's connection.
class CommitLog {
 public:
  explicit CommitLog(std::shared_ptr<store::LockedDatabase> db) : db_(std::move(db)) {
    auto hold = db_->lock("test");
    sqlite3* raw = hold.db().raw();
    sqlite3_update_hook(raw, &CommitLog::on_row, this);
    sqlite3_commit_hook(raw, &CommitLog::on_commit, this);
    sqlite3_rollback_hook(raw, &CommitLog::on_rollback, this);
  }
  ~CommitLog() {
    auto hold = db_->lock("test");
    sqlite3* raw = hold.db().raw();
    sqlite3_update_hook(raw, nullptr, nullptr);
    sqlite3_commit_hook(raw, nullptr, nullptr);
    sqlite3_rollback_hook(raw, nullptr, nullptr);
  }
  // Commits that stored no stream event are left out.
  std::vector<std::vector<std::int64_t>> commits() const {
    std::lock_guard lock(mu_);
    return commits_;
  }
  // The number of rows each commit stored.
  std::vector<std::size_t> sizes() const {
    std::vector<std::size_t> out;
    for (const auto& commit : commits()) out.push_back(commit.size());
    return out;
  }

 private:
  static void on_row(void* self, int op, const char*, const char* table, sqlite3_int64 rowid) {
    auto* log = static_cast<CommitLog*>(self);
    std::lock_guard lock(log->mu_);
    if (op == SQLITE_INSERT && std::string_view(table) == "stream_events") {
      log->open_.push_back(rowid);
    }
  }
  static int on_commit(void* self) {
    auto* log = static_cast<CommitLog*>(self);
    std::lock_guard lock(log->mu_);
    if (!log->open_.empty()) log->commits_.push_back(std::exchange(log->open_, {}));
    return 0;
  }
  static void on_rollback(void* self) {
    auto* log = static_cast<CommitLog*>(self);
    std::lock_guard lock(log->mu_);
    log->open_.clear();
  }

  std::shared_ptr<store::LockedDatabase> db_;
  mutable std::mutex mu_;
  std::vector<std::int64_t> open_;                  // guarded by mu_: the transaction under way
  std::vector<std::vector<std::int64_t>> commits_;  // guarded by mu_
};

std::size_t total(const std::vector<std::size_t>& sizes) {
  std::size_t sum = 0;
  for (std::size_t size : sizes) sum += size;
  return sum;
}

class EngineBatchTest : public EngineTest {
 protected:
  // Starts s-1 and drains the live copies made so far.
  std::shared_ptr<ScriptedChild> start_child(EngineRun& run) { return start_children(run, 1)[0]; }

  // Starts s-1 ... s-<count> and drains the live copies made so far.
  std::vector<std::shared_ptr<ScriptedChild>> start_children(EngineRun& run, int count) {
    std::vector<std::shared_ptr<ScriptedChild>> children;
    for (int c = 0; c < count; ++c) {
      run.send(order::Start{launch("s-" + std::to_string(c + 1))});
      children.push_back(transport_->wait_child(static_cast<std::size_t>(c)));
    }
    run.settle();
    std::optional<store::StreamEventRecord> old;
    while (run.engine().stream_events.try_receive(old) == util::ReceiveStatus::kItem) {
    }
    return children;
  }

  // Plays the events while the test holds core.db, so that all but the
  // first pile up in the agent-event queue behind the loop, then lets go.
  // `play` emits them.
  void play_behind_the_store(const std::function<void()>& play) {
    std::promise<void> held, release;
    std::jthread holder([&] {
      auto hold = stores_.gates->connection()->lock("test");
      held.set_value();
      release.get_future().wait();
    });
    held.get_future().wait();
    play();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the forwarders pass them on
    release.set_value();
  }
  void play_behind_the_store(const ScriptedChild& child,
                             std::vector<transport::TransportEvent> events) {
    play_behind_the_store([&] {
      for (auto& event : events) child.emit(std::move(event));
    });
  }

  // The next `count` live copies of the keys starting with "s-", in the
  // order they came.
  std::vector<store::StreamEventRecord> live_copies(EngineRun& run, std::size_t count) {
    std::vector<store::StreamEventRecord> out;
    while (out.size() < count) {
      std::optional<store::StreamEventRecord> record;
      if (run.engine().stream_events.receive_for(kWait, record) != util::ReceiveStatus::kItem) {
        ADD_FAILURE() << "only " << out.size() << " live copies";
        break;
      }
      if (record->session_key.starts_with("s-")) out.push_back(std::move(*record));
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

// More events than one commit takes, from several children at once: the
// loop takes them in passes of several runs and stores each pass in
// commits of at most kAgentEventBatch rows, and every event still has its
// own row and seq in its child's order, its live copy after it is stored,
// in seq order, and its own publication; each child's Exit, behind its
// last line, ends it.
TEST_F(EngineBatchTest, ManyRunsWaitingTogetherAreStoredInCommitsOfAtMostABatch) {
  constexpr int kChildren = 3;
  constexpr int kLines = static_cast<int>(kAgentEventBatch);
  auto& run = start_engine();
  auto children = start_children(run, kChildren);
  const std::uint64_t seq_before = run.current().seq;
  CommitLog commits(stores_.gates->connection());

  play_behind_the_store([&] {
    for (int i = 0; i < kLines; ++i) {
      for (const auto& child : children) child->emit(ev::Unknown{json(i)});
    }
    for (const auto& child : children) child->emit(ev::Exit{0});
  });

  auto copies = live_copies(run, kChildren * kLines);
  const Snapshot after = run.wait_for(
      [](const Snapshot& s) {
        return is(s, "s-1", LiveSessionState::kDone) && is(s, "s-2", LiveSessionState::kDone) &&
               is(s, "s-3", LiveSessionState::kDone);
      },
      "every child ended");
  ASSERT_EQ(copies.size(), static_cast<std::size_t>(kChildren * kLines));
  std::map<std::string, std::vector<store::StreamEventRow>> rows;
  for (int c = 1; c <= kChildren; ++c) {
    const std::string key = "s-" + std::to_string(c);
    SCOPED_TRACE(key);
    auto stored = stores_.runs->list_stream_events(key);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), static_cast<std::size_t>(kLines));
    for (std::size_t i = 0; i < stored->size(); ++i) {
      EXPECT_EQ((*stored)[i].event, util::json_dump(json{{"kind", "unknown"}, {"raw", i}}));
    }
    rows[key] = std::move(*stored);
  }
  std::map<std::string, std::size_t> next;
  for (std::size_t i = 0; i < copies.size(); ++i) {
    SCOPED_TRACE(i);
    if (i > 0) {
      EXPECT_GT(copies[i].seq, copies[i - 1].seq) << "live copies go out in seq order";
    }
    const auto& row = rows[copies[i].session_key][next[copies[i].session_key]++];
    EXPECT_EQ(copies[i].seq, row.seq);
    EXPECT_EQ(util::json_dump(copies[i].event), row.event);
  }
  EXPECT_EQ(after.seq, seq_before + kChildren * (kLines + 1))
      << "one publication per stored event and per exit";
  const auto sizes = commits.sizes();
  EXPECT_EQ(total(sizes), static_cast<std::size_t>(kChildren * kLines));
  for (std::size_t size : sizes) EXPECT_LE(size, kAgentEventBatch);
  EXPECT_GE(sizes.size(), static_cast<std::size_t>(kChildren * kLines) / kAgentEventBatch);
}

// A commit of a pass that fails is stored again row by row: only the row
// that cannot be written is lost, the rows before and after it in the same
// pass are kept, no live copy goes out for the lost one, and every event
// still publishes.
TEST_F(EngineBatchTest, AFailedCommitInAPassLosesOnlyTheRowThatCannotBeStored) {
  {
    auto hold = stores_.gates->connection()->lock("test");
    ASSERT_TRUE(hold->exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON stream_events WHEN NEW.event LIKE '%refuse-me%' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  }
  // Two commits' worth, the refused line in the second.
  constexpr int kEvents = static_cast<int>(kAgentEventBatch) * 3 / 2;
  constexpr int kRefused = static_cast<int>(kAgentEventBatch) + 20;
  auto& run = start_engine();
  auto child = start_child(run);
  const std::uint64_t seq_before = run.current().seq;
  std::vector<transport::TransportEvent> events;
  for (int i = 0; i < kEvents; ++i) {
    events.emplace_back(ev::Unknown{i == kRefused ? json("refuse-me") : json(i)});
  }
  play_behind_the_store(*child, std::move(events));

  auto copies = live_copies(run, kEvents - 1);
  const Snapshot after = run.settle();
  auto rows = stores_.runs->list_stream_events(std::string("s-1"));
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), static_cast<std::size_t>(kEvents - 1));
  ASSERT_EQ(copies.size(), rows->size());
  for (std::size_t r = 0; r < rows->size(); ++r) {
    SCOPED_TRACE(r);
    const std::size_t i = r < static_cast<std::size_t>(kRefused) ? r : r + 1;
    EXPECT_EQ((*rows)[r].event, util::json_dump(json{{"kind", "unknown"}, {"raw", i}}));
    if (r > 0) {
      EXPECT_GT((*rows)[r].seq, (*rows)[r - 1].seq);
    }
    EXPECT_EQ(copies[r].seq, (*rows)[r].seq);
  }
  EXPECT_EQ(after.seq, seq_before + kEvents) << "the refused event still published";
  std::optional<store::StreamEventRecord> extra;
  while (run.engine().stream_events.try_receive(extra) == util::ReceiveStatus::kItem) {
    EXPECT_NE(extra->session_key, "s-1") << "a live copy of the refused event: " << extra->event;
  }
}

// An event and its follow-up share a commit even where a commit fills up.
TEST_F(EngineBatchTest, AFollowUpIsNeverSplitFromItsEventAcrossCommits) {
  // Only even lines have a report, so that the rows of one pass come in
  // ones and twos and some pair meets the end of a commit.
  follow_up_ = [](const std::string&, const json& event) -> std::optional<json> {
    if (event.value("kind", "") != "unknown" || event["raw"].get<int>() % 2 != 0) {
      return std::nullopt;
    }
    return json{{"kind", "report"}, {"of", event["raw"]}};
  };
  constexpr int kEvents = 2 * static_cast<int>(kAgentEventBatch);
  auto& run = start_engine();
  auto child = start_child(run);
  CommitLog commits(stores_.gates->connection());
  std::vector<transport::TransportEvent> events;
  for (int i = 0; i < kEvents; ++i) events.emplace_back(ev::Unknown{json(i)});
  play_behind_the_store(*child, std::move(events));

  constexpr std::size_t kRows = kEvents + kEvents / 2;
  (void)wait_stored("s-1", kRows);
  auto rows = stores_.runs->list_stream_events(std::string("s-1"));
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), kRows);
  std::map<std::int64_t, std::size_t> commit_of;
  const auto stored_commits = commits.commits();
  for (std::size_t c = 0; c < stored_commits.size(); ++c) {
    EXPECT_LE(stored_commits[c].size(), kAgentEventBatch);
    for (std::int64_t seq : stored_commits[c]) commit_of[seq] = c;
  }
  std::size_t r = 0;
  for (int i = 0; i < kEvents; ++i) {
    SCOPED_TRACE(i);
    ASSERT_LT(r, rows->size());
    const auto& event = (*rows)[r++];
    EXPECT_EQ(event.event, util::json_dump(json{{"kind", "unknown"}, {"raw", i}}));
    if (i % 2 != 0) continue;
    ASSERT_LT(r, rows->size());
    const auto& report = (*rows)[r++];
    EXPECT_EQ(report.event, util::json_dump(json{{"kind", "report"}, {"of", i}}));
    ASSERT_TRUE(commit_of.contains(event.seq) && commit_of.contains(report.seq));
    EXPECT_EQ(commit_of[event.seq], commit_of[report.seq]) << "a pair split between two commits";
  }
  EXPECT_GE(stored_commits.size(), 3u) << "the rows filled several commits";
}

}  // namespace
}  // namespace kelm::orchestrator::testing
