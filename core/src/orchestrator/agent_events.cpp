// The engine loop's handling of one agent event: the stored stream event,
// the live entry's state, the tabs row, the launch queue and the snapshot.
#include <spdlog/spdlog.h>

#include <utility>

#include "credit/rate_limit.h"
#include "credit/usage.h"
#include "orchestrator/orchestrator.h"
#include "orchestrator/stream_event.h"
#include "transport/stream_json.h"
#include "util/json.h"

namespace kelm::orchestrator {

namespace {

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace

void Orchestrator::handle_agent_events(std::vector<AgentEventRun> runs) {
  // Every event of the runs that is to be stored is stored first, in
  // commits of at most kAgentEventBatch rows: a commit costs far more than
  // a row, and under a flood the runs are whatever already waited in the
  // queue. A follow-up event (a method session's report) is stored right
  // after the event it follows, in the same commit. The records then go on
  // together (they are all stored by then), and each event is handled on
  // its own, in order, exactly as it would be alone: its entry updated, the
  // queue pumped and a snapshot published.
  //
  // No entry is erased while the runs are handled (only a Remove order
  // does that), so an entry found for a run stays valid; a start from the
  // launch queue may give it a new generation, which the events left in
  // the run then no longer belong to.
  struct Stored {
    const std::string* session_key;
    nlohmann::json event;
  };
  std::vector<Stored> stored;
  std::vector<std::vector<store::NewStreamEvent>> commits(1);
  for (AgentEventRun& run : runs) {
    // Events of an earlier child of the key, or of a removed key, change nothing.
    auto found = sessions_.find(run.session_key);
    if (found == sessions_.end() || found->second.generation != run.generation) continue;
    for (AgentEvent& event : run.events) {
      if (!event.prepared) event.prepared = prepare_stream_event(event.event);
      if (!event.prepared) continue;
      std::optional<nlohmann::json> follow_up;
      if (deps_.follow_up) follow_up = deps_.follow_up(run.session_key, event.prepared->event);
      const std::size_t event_rows = follow_up ? 2 : 1;
      if (commits.back().size() + event_rows > kAgentEventBatch) commits.emplace_back();
      auto& rows = commits.back();
      rows.push_back({run.session_key, std::move(event.prepared->text)});
      stored.push_back({&run.session_key, std::move(event.prepared->event)});
      if (follow_up) {
        rows.push_back({run.session_key, util::json_dump(*follow_up)});
        stored.push_back({&run.session_key, std::move(*follow_up)});
      }
    }
  }
  std::vector<std::optional<std::int64_t>> seqs;
  seqs.reserve(stored.size());
  for (const auto& rows : commits) {
    if (rows.empty()) continue;
    const auto stored_seqs = store_rows(rows);
    seqs.insert(seqs.end(), stored_seqs.begin(), stored_seqs.end());
  }
  commits.clear();

  // Every record is stored by now: they go on together, with one wake-up
  // of the reader. Never waits: a full or closed queue drops only the live
  // copies.
  std::vector<store::StreamEventRecord> records;
  records.reserve(stored.size());
  for (std::size_t r = 0; r < stored.size(); ++r) {
    if (seqs[r]) records.push_back({*seqs[r], *stored[r].session_key, std::move(stored[r].event)});
  }
  (void)stream_events_.try_send_many(records);

  for (AgentEventRun& run : runs) {
    const auto found = sessions_.find(run.session_key);
    if (found == sessions_.end()) continue;
    LiveEntry& entry = found->second;
    for (AgentEvent& event : run.events) {
      if (entry.generation != run.generation) break;
      contain([&] {
        // While the last publication holds every change, this event changes
        // only its own entry, unless it starts sessions: the publication
        // then compares that entry alone, not every session.
        bool only_this_entry = std::exchange(publication_current_, false);
        if (const auto* request = std::get_if<transport::event::ControlRequest>(&event.event)) {
          if (transport::stream_json::str_field(request->request, "subtype") == "can_use_tool") {
            start_tool_request(run.session_key, run.generation, *request);
          }
          return;
        }
        apply_event(entry, event.event);
        // With nothing waiting there is nothing to start: the check spares a
        // count of the running sessions at every event.
        if (!launch_queue_.empty()) {
          pump_launch_queue();
          only_this_entry = false;
        }
        publish_snapshot(only_this_entry ? &entry : nullptr);
      });
    }
  }
}

void Orchestrator::apply_event(LiveEntry& entry, const transport::TransportEvent& event) {
  LiveSession& session = entry.session;
  // An ended session stays ended: lines read after the child's exit are
  // stored but never bring it back to life.
  const bool ended = has_ended(session.state);
  auto wake_if_idle = [&] {
    entry.reply_pending = false;
    if (!ended && session.state == LiveSessionState::kIdle) {
      session.state = LiveSessionState::kRunning;
      session.started_at = now_ms();
    }
  };
  std::visit(Overloaded{
                 [&](const transport::event::Init& init) {
                   entry.reply_pending = false;
                   if (ended) return;
                   session.session_id = init.session_id;
                   session.state = LiveSessionState::kRunning;
                   session.started_at = now_ms();
                   write_tab(entry);
                 },
                 [&](const transport::event::Assistant&) { wake_if_idle(); },
                 [&](const transport::event::User&) { wake_if_idle(); },
                 [&](const transport::event::Unknown&) { wake_if_idle(); },
                 [&](const transport::event::Result& result) {
                   entry.reply_pending = false;
                   credit_.record(now_ms(), credit::usage_tokens(result.raw));
                   if (auto hit = credit::rate_limit_in_result(result.raw)) {
                     credit_.mark_limited(now_ms(), hit->reset_hint);
                     session.rate_limited = true;
                   }
                   if (!ended && session.state == LiveSessionState::kRunning) {
                     session.state = LiveSessionState::kIdle;
                     session.started_at.reset();
                   }
                 },
                 [&](const transport::event::Stderr& line) {
                   if (auto hit = credit::rate_limit_in_stderr(line.line)) {
                     credit_.mark_limited(now_ms(), hit->reset_hint);
                     session.rate_limited = true;
                   }
                 },
                 [&](const transport::event::Exit& exit) {
                   if (entry.exited) return;
                   entry.exited = true;
                   session.exit_code = exit.code;
                   session.state =
                       exit.code == 0 ? LiveSessionState::kDone : LiveSessionState::kFailed;
                   session.started_at.reset();
                   write_tab(entry);
                   gates_.child_ended(session.key, entry.generation);
                 },
                 // The transport kills a child whose stdin or stdout failed;
                 // the session ends when that child is reaped (its Exit),
                 // not before, so it keeps its launch slot until then.
                 [&](const transport::event::Error&) {},
                 [&](const transport::event::ControlRequest&) {},
             },
             event);
}

}  // namespace kelm::orchestrator
