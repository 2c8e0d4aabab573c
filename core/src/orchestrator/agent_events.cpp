// The engine loop's handling of one agent event: the stored stream event,
// the live entry's state, the tabs row, the launch queue and the snapshot.
#include <spdlog/spdlog.h>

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

bool Orchestrator::is_current(const AgentEvent& event) const {
  auto found = sessions_.find(event.session_key);
  return found != sessions_.end() && found->second.generation == event.generation;
}

void Orchestrator::handle_agent_events(std::vector<AgentEvent> batch) {
  // Every event of the batch that is to be stored is stored first, all in
  // one commit: a commit costs far more than a row, and under a flood the
  // batch is whatever already waited in the queue. Each event is then
  // handled on its own, in order, exactly as it would be alone: its entry
  // updated, the queue pumped and a snapshot published. The records of the
  // batch are sent on before that, together (they are stored by then). A follow-up event (a method
  // session's report) is stored right after the event it follows, in the same commit, and sent on
  // with it.
  struct Stored {
    std::size_t index;  // of the batch event it is, or follows
    nlohmann::json event;
    std::optional<std::int64_t> seq;
  };
  std::vector<Stored> stored;
  std::vector<store::NewStreamEvent> rows;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    AgentEvent& event = batch[i];
    // Events of an earlier child of the key, or of a removed key, change nothing.
    if (!is_current(event)) continue;
    if (!event.prepared) event.prepared = prepare_stream_event(event.event);
    if (!event.prepared) continue;
    std::optional<nlohmann::json> follow_up;
    if (deps_.follow_up) follow_up = deps_.follow_up(event.session_key, event.prepared->event);
    rows.push_back({event.session_key, std::move(event.prepared->text)});
    stored.push_back({i, std::move(event.prepared->event), std::nullopt});
    if (follow_up) {
      rows.push_back({event.session_key, util::json_dump(*follow_up)});
      stored.push_back({i, std::move(*follow_up), std::nullopt});
    }
  }
  auto seqs = store_rows(rows);
  for (std::size_t r = 0; r < stored.size(); ++r) stored[r].seq = seqs[r];

  // Every record is stored by now: they go on together, with one wake-up
  // of the reader. Never waits: a full or closed queue drops only the live
  // copies.
  std::vector<store::StreamEventRecord> records;
  records.reserve(stored.size());
  for (Stored& row : stored) {
    if (row.seq) {
      records.push_back({*row.seq, batch[row.index].session_key, std::move(row.event)});
    }
  }
  (void)stream_events_.try_send_many(records);

  for (std::size_t i = 0; i < batch.size(); ++i) {
    contain([&] {
      AgentEvent& event = batch[i];
      auto found = sessions_.find(event.session_key);
      if (found == sessions_.end() || found->second.generation != event.generation) return;
      if (const auto* request = std::get_if<transport::event::ControlRequest>(&event.event)) {
        if (transport::stream_json::str_field(request->request, "subtype") == "can_use_tool") {
          start_tool_request(event.session_key, event.generation, *request);
        }
        return;
      }
      apply_event(found->second, event.event);
      // With nothing waiting there is nothing to start: the check spares a
      // count of the running sessions at every event.
      if (!launch_queue_.empty()) pump_launch_queue();
      publish_snapshot();
    });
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
