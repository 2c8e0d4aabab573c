/*
 * Checks the stream event log of a run store against a real SQLite file: numbering, listing, batch
 * appends and deletion by session key. Events go in through the store's append calls, which hand
 * back a seq for each, and the tests compare those seqs, keys and texts with what the list calls
 * return. Raw SQL on the shared connection builds states the append calls are not used for, such
 * as a refusing trigger or a BLOB event. Reopening swaps in a fresh connection on the same file,
 * so what is read afterwards was committed. Rows under a second run id show which calls are
 * limited to the desktop run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "run_store_fixture.h"

namespace kelm::store {
namespace {

TEST_F(RunStoreTest, SeqRisesStrictlyAndIsNeverReusedAfterDeletions) {
  std::vector<std::int64_t> seqs;
  for (const char* key : {"s-1", "s-2", "s-1:web"}) {
    auto seq = store_->append_stream_event(kDesktopRunId, key, R"({"kind":"user"})");
    ASSERT_TRUE(seq) << seq.error().message;
    seqs.push_back(*seq);
  }
  // is_sorted alone accepts equal neighbours; adjacent_find finding none rules those out, so
  // together they mean strictly rising.
  EXPECT_TRUE(std::is_sorted(seqs.begin(), seqs.end()) &&
              std::adjacent_find(seqs.begin(), seqs.end()) == seqs.end());
  // Deleting the newest rows must not let their numbers come back, also not
  // after the file is opened again.
  ASSERT_TRUE(store_->delete_stream_events("s-1"));
  reopen();
  auto next = store_->append_stream_event(kDesktopRunId, "s-3", "{}");
  ASSERT_TRUE(next);
  // Deleting "s-1" also took "s-1:web", which held the highest seq. The highest row left is "s-2",
  // so a number derived from the remaining rows would hand out seqs.back() a second time.
  EXPECT_GT(*next, seqs.back());
  ASSERT_TRUE(store_->delete_stream_events("s-2"));
  ASSERT_TRUE(store_->delete_stream_events("s-3"));
  // The table is now empty, so the next number cannot come from any row in it.
  auto after_empty = store_->append_stream_event(kDesktopRunId, "s-4", "{}");
  ASSERT_TRUE(after_empty);
  EXPECT_GT(*after_empty, *next);
}

TEST_F(RunStoreTest, ListsDesktopEventsInSeqOrderByKeyOrAll) {
  ASSERT_TRUE(store_->append_stream_event(kDesktopRunId, "s-2", R"({"n":1})"));
  ASSERT_TRUE(store_->append_stream_event(kDesktopRunId, "s-1", R"({"n":2})"));
  // Same key as a desktop event but another run, so filtering by key alone would wrongly return
  // it.
  ASSERT_TRUE(store_->append_stream_event("elsewhere", "s-1", R"({"n":3})"));
  ASSERT_TRUE(store_->append_stream_event(kDesktopRunId, "s-1:web", R"({"n":4})"));
  ASSERT_TRUE(store_->append_stream_event(kDesktopRunId, "s-1", R"({"n":5})"));

  auto all = store_->list_stream_events(std::nullopt);
  ASSERT_TRUE(all) << all.error().message;
  EXPECT_EQ(keys_of(*all), (std::vector<std::string>{"s-2", "s-1", "s-1:web", "s-1"}));
  EXPECT_TRUE(std::is_sorted(all->begin(), all->end(),
                             [](const auto& a, const auto& b) { return a.seq < b.seq; }));

  auto one = store_->list_stream_events(std::string("s-1"));
  ASSERT_TRUE(one);
  // Listing by key is an exact match: "s-1:web" stays out here, although deleting "s-1" would take
  // it.
  ASSERT_EQ(one->size(), 2u);
  EXPECT_EQ((*one)[0].event, R"({"n":2})");
  EXPECT_EQ((*one)[1].event, R"({"n":5})");
}

// How the stream-event pump reads back lost copies: a window of seqs, open
// at the top when no bound is given, limited, desktop run only.
TEST_F(RunStoreTest, ListsDesktopEventsBetweenTwoSeqsUpToALimit) {
  auto last = store_->last_stream_event_seq();
  ASSERT_TRUE(last);
  EXPECT_EQ(*last, 0) << "an empty file";
  std::vector<std::int64_t> seqs;
  for (int n = 0; n < 6; ++n) {
    // The third event goes to another run: it uses up seqs[2], but the desktop list has to skip
    // it.
    auto seq = store_->append_stream_event(n == 2 ? "elsewhere" : kDesktopRunId,
                                           "s-" + std::to_string(n), "{}");
    ASSERT_TRUE(seq);
    seqs.push_back(*seq);
  }
  // Dereferences the result unchecked, so a caller has to assert success first.
  auto seqs_of = [](const Result<std::vector<StreamEventRow>>& rows) {
    std::vector<std::int64_t> out;
    for (const auto& row : *rows) out.push_back(row.seq);
    return out;
  };
  struct Case {
    std::int64_t after, before;
    std::size_t limit;
    std::vector<std::int64_t> expected;
  };
  // Both bounds are exclusive, and a before of 0 means no upper bound. With after seqs[0] and
  // before seqs[4], seqs[1], [2] and [3] lie inside, and [2] drops out as another run's. The last
  // case has only seqs[2] between its bounds, so it comes back empty.
  const std::vector<Case> cases = {
      {0, 0, 100, {seqs[0], seqs[1], seqs[3], seqs[4], seqs[5]}},  // "elsewhere" is not the page's
      {seqs[0], seqs[4], 100, {seqs[1], seqs[3]}},                 // both ends open
      {seqs[0], 0, 2, {seqs[1], seqs[3]}},                         // the limit
      {seqs[5], 0, 100, {}},
      {seqs[1], seqs[3], 100, {}},
  };
  for (const auto& c : cases) {
    auto rows = store_->list_stream_events_between(c.after, c.before, c.limit);
    ASSERT_TRUE(rows) << rows.error().message;
    EXPECT_EQ(seqs_of(rows), c.expected) << c.after << ".." << c.before << " limit " << c.limit;
  }
  // Only seqs[4] lies strictly between these bounds, hence the key "s-4".
  auto rows = store_->list_stream_events_between(seqs[3], seqs[5], 1);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->front().session_key, "s-4");
  EXPECT_EQ(rows->front().event, "{}");
  last = store_->last_stream_event_seq();
  ASSERT_TRUE(last);
  EXPECT_EQ(*last, seqs[5]) << "over the whole file";
}

TEST_F(RunStoreTest, BatchAppendStoresInOrderWithRisingSeqs) {
  auto before = store_->append_stream_event(kDesktopRunId, "s-1", R"({"n":0})");
  ASSERT_TRUE(before);
  const std::vector<NewStreamEvent> batch{
      {"s-2", R"({"n":1})"}, {"s-1", R"({"n":2})"}, {"s-1:web", R"({"n":3})"}};
  auto seqs = store_->append_stream_events(kDesktopRunId, batch);
  ASSERT_TRUE(seqs) << seqs.error().message;
  ASSERT_EQ(seqs->size(), 3u);
  EXPECT_GT((*seqs)[0], *before);
  EXPECT_TRUE(std::is_sorted(seqs->begin(), seqs->end()) &&
              std::adjacent_find(seqs->begin(), seqs->end()) == seqs->end());

  reopen();  // committed, not only visible on this connection
  auto all = store_->list_stream_events(std::nullopt);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 4u);
  // The single event stored first is row 0, so batch entry i is found at row i + 1.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ((*all)[i + 1].seq, (*seqs)[i]);
    EXPECT_EQ((*all)[i + 1].session_key, batch[i].session_key);
    EXPECT_EQ((*all)[i + 1].event, batch[i].event);
  }
  auto empty = store_->append_stream_events(kDesktopRunId, {});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

// More events than one statement takes: the seqs still follow the list.
TEST_F(RunStoreTest, ALargeBatchKeepsItsOrderAcrossStatements) {
  std::vector<NewStreamEvent> batch;
  for (int i = 0; i < 700; ++i) {
    // Alternating keys would expose rows grouped by session, and the number in each text ties a
    // row to its place in the batch.
    batch.push_back({i % 2 == 0 ? "s-1" : "s-2", "{\"n\":" + std::to_string(i) + "}"});
  }
  auto seqs = store_->append_stream_events(kDesktopRunId, batch);
  ASSERT_TRUE(seqs) << seqs.error().message;
  auto all = store_->list_stream_events(std::nullopt);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), batch.size());
  for (std::size_t i = 0; i < batch.size(); ++i) {
    // Asserting stops at the first mismatch instead of reporting up to 700 of them.
    ASSERT_EQ((*all)[i].seq, (*seqs)[i]) << i;
    ASSERT_EQ((*all)[i].event, batch[i].event) << i;
  }
}

TEST_F(RunStoreTest, BatchAppendKeepsNothingWhenOneEventFails) {
  // RAISE(ABORT) undoes the current statement but leaves a surrounding transaction open, so ending
  // that is up to the append call. The bad event sits between two good ones, so a partial store on
  // either side would show.
  exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON stream_events WHEN NEW.event = 'bad' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto seqs = store_->append_stream_events(kDesktopRunId,
                                           {{"s-1", R"({"n":1})"}, {"s-1", "bad"}, {"s-1", "{}"}});
  ASSERT_FALSE(seqs);
  EXPECT_EQ(seqs.error().message, "refused");
  // The failed batch left no open transaction behind: the next event is
  // stored on its own and is the only row after a reopen.
  ASSERT_TRUE(store_->append_stream_event(kDesktopRunId, "s-1", R"({"n":4})"));
  reopen();
  auto rows = store_->list_stream_events(std::nullopt);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->front().event, R"({"n":4})");
}

TEST_F(RunStoreTest, ListFailsWholeOnOneUnreadableRow) {
  ASSERT_TRUE(store_->append_stream_event(kDesktopRunId, "s-1", "{}"));
  // SQLite keeps a BLOB as it is even in a TEXT column, so reading the event as text fails. The
  // run id must be the desktop one, or the list would skip this row and succeed.
  exec("INSERT INTO stream_events (run_id, session_key, event) VALUES ('desktop', 's-1', x'00ff')");
  auto rows = store_->list_stream_events(std::nullopt);
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().message, "invalid column type BLOB at index 2 (expected TEXT)");
}

// A session id takes its own events and those of its repository
// sub-sessions ("<id>:<repo>"), compared byte for byte: no case folding and
// no wildcards, whatever characters the id holds.
TEST_F(RunStoreTest, DeleteStreamEventsMatchesTheKeyOrItsColonPrefixExactly) {
  // Near misses for each id: "s-10" and "s-1x" share a prefix without the colon, "S-1" differs
  // only in case, and "s-1;" sorts right after the colon keys because ';' is the byte following
  // ':'.
  const std::vector<std::string> stored = {
      "s-1",  "s-1:web", "s-1:", "s-1:a:b", "s-10",  "s-10:web", "S-1", "S-1:web",  "s_1:x",
      "s-1x", "s-",      "s",    "s-1;",    "s-%:a", "s-1%",     "ы-1", "ы-1:репо", ""};
  struct Case {
    const char* id;
    std::vector<std::string> deleted;
  };
  // An id needs no row of its own: "s_1" still takes "s_1:x". The empty id takes only the empty
  // key, as no stored key starts with a colon.
  const Case cases[] = {
      {"s-1", {"s-1", "s-1:web", "s-1:", "s-1:a:b"}},
      {"s_1", {"s_1:x"}},  // LIKE would take "s-1:web" too ('_' matches any character)
      {"s-%", {"s-%:a"}},  // LIKE would take every "s-..." key
      {"S-1", {"S-1", "S-1:web"}},
      {"s-10", {"s-10", "s-10:web"}},
      {"ы-1", {"ы-1", "ы-1:репо"}},
      {"s", {"s"}},
      {"", {""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("id \"") + c.id + "\"");
    exec("DELETE FROM stream_events");
    for (const auto& key : stored) {
      ASSERT_TRUE(store_->append_stream_event(kDesktopRunId, key, "{}"));
      ASSERT_TRUE(store_->append_stream_event("elsewhere", key, "{}"));
    }
    auto deleted = store_->delete_stream_events(c.id);
    ASSERT_TRUE(deleted) << deleted.error().message;

    // Built in stored order, which is also seq order, so the lists can be compared directly.
    std::vector<std::string> expected;
    for (const auto& key : stored) {
      if (std::find(c.deleted.begin(), c.deleted.end(), key) == c.deleted.end()) {
        expected.push_back(key);
      }
    }
    auto left = store_->list_stream_events(std::nullopt);
    ASSERT_TRUE(left);
    EXPECT_EQ(keys_of(*left), expected);
    // The store's list shows desktop events only, so the other run is counted by raw SQL. The lock
    // is released at the end of each round, before exec takes it again.
    auto hold = connection_->lock("test");
    auto others = hold->prepare("SELECT COUNT(*) FROM stream_events WHERE run_id = 'elsewhere'");
    ASSERT_TRUE(others && others->step());
    EXPECT_EQ(others->column_int(0), static_cast<std::int64_t>(stored.size()))
        << "other runs keep their events";
  }
}

}  // namespace
}  // namespace kelm::store
