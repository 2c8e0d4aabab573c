#pragma once
// RunStore: the run tables of core.db (runs, tabs, actions, pending_questions,
// stream_events) on the one shared core.db connection.
//
// Every operation takes "run db lock" once for exactly its own statements
// (load_run for its four queries, upsert_tab for its whole transaction),
// returns its value or SQLite's error text unchanged, and never calls out
// while holding the lock. A lock whose earlier holder failed stops the process
// with "run db lock".
//
// Copies share the connection. Any thread may call any operation; calls
// block while the connection is busy with another operation of this store or
// of the gate store.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/locked_database.h"
#include "store/records.h"
#include "util/result.h"

namespace kelm::store {

inline constexpr std::string_view kRunDbLock = "run db lock";

class RunStore {
 public:
  // Creates the run tables and their indexes if missing (under "run db lock")
  // and returns the store. REQUIRES: db is not null.
  static Result<RunStore> open(std::shared_ptr<LockedDatabase> db);

  // The run's runs row (empty target and auto, cursor 0 when there is none),
  // its tabs by repo, its actions in insertion order and its pending
  // questions by seq then request id. One unreadable row fails the whole read.
  Result<RunState> load_run(std::string_view run_id) const;

  // Writes a tab: found first by the agent's session id when it is not empty
  // (which moves the row to tab.repo), else by (run_id, repo). One transaction.
  Status upsert_tab(std::string_view run_id, const TabRecord& tab) const;

  Status record_action(std::string_view run_id, const ActionRecord& action) const;
  Result<std::int64_t> count_actions(std::string_view run_id, std::string_view request_id) const;

  // Inserts or replaces the question with the same (run_id, request_id).
  Status upsert_question(std::string_view run_id, const QuestionRecord& question) const;
  // A missing row is no error.
  Status delete_question(std::string_view run_id, std::string_view request_id) const;

  // Stores one event (compact JSON text) and returns its seq: strictly
  // increasing over the whole file and never reused after deletions.
  Result<std::int64_t> append_stream_event(std::string_view run_id, std::string_view session_key,
                                           std::string_view event) const;

  // Stores the events in their order in one transaction and returns their
  // seqs, as that many append_stream_event calls would, but with one commit.
  // All or nothing: on an error no event of the batch is kept.
  Result<std::vector<std::int64_t>> append_stream_events(
      std::string_view run_id, const std::vector<NewStreamEvent>& events) const;

  // The stored events of the run "desktop" in seq order: those of exactly
  // `session_key`, or all of them when no key is given.
  Result<std::vector<StreamEventRow>> list_stream_events(
      const std::optional<std::string>& session_key) const;

  // At most `limit` stored "desktop" events with after_seq < seq < before_seq
  // (no upper bound when before_seq is 0), in seq order: how the stream-event
  // pump reads back the events whose live copies were dropped.
  Result<std::vector<StreamEventRow>> list_stream_events_between(std::int64_t after_seq,
                                                                 std::int64_t before_seq,
                                                                 std::size_t limit) const;

  // The highest seq stored so far in the whole file (0 when none).
  Result<std::int64_t> last_stream_event_seq() const;

  // The "desktop" events of the session `session_id` and of its repository
  // sub-sessions ("<id>:<repo>") in seq order, selected by the same byte-exact
  // rule as delete_stream_events. With `newest`, only that many of the events
  // with the highest seqs, still in seq order, read through the index from its
  // end (a long history is not read whole to keep its tail).
  Result<std::vector<StreamEventRow>> list_session_tree_events(
      std::string_view session_id, std::optional<std::int64_t> newest = std::nullopt) const;

  // Deletes the "desktop" events of the session `session_id` and of its
  // repository sub-sessions ("<id>:<repo>"). Keys are compared byte for byte:
  // "s-1" takes "s-1" and "s-1:web", never "s-10", "S-1" or "s_1:x".
  Status delete_stream_events(std::string_view session_id) const;

 private:
  explicit RunStore(std::shared_ptr<LockedDatabase> db) : db_(std::move(db)) {}
  std::shared_ptr<LockedDatabase> db_;
};

}  // namespace kelm::store
