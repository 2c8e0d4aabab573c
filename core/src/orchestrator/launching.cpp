// The engine loop's tick, the start of agent children and the launch queue,
// and what the loop writes out: stored events, tabs rows, snapshots.
#include <spdlog/spdlog.h>

#include "orchestrator/orchestrator.h"
#include "util/json.h"

namespace kelm::orchestrator {

namespace {

constexpr const char* kLogTarget = "kelm_core::orchestrator";

// The text a failed start leaves in the session's watchdog field.
std::string spawn_failure_text(const transport::TransportError& error) {
  if (error.kind == transport::TransportError::Kind::kNotFound) {
    return "claude не стартовал — бинарь не найден в PATH";
  }
  return "claude не стартовал: " + error.text();
}

}  // namespace

// ---- Tick ------------------------------------------------------------------

void Orchestrator::handle_tick() {
  // Each step runs on each tick, whatever the earlier ones reported, and they share one snapshot
  // at the end. The watchdog comes last, so it also looks at sessions the pump has just started.
  bool changed = credit_.clear_expired(now_ms());
  if (pump_launch_queue()) changed = true;
  if (credit_.snapshot(now_ms()) != last_published_credit_) changed = true;
  if (run_watchdog()) changed = true;
  if (changed) publish_snapshot();
}

bool Orchestrator::run_watchdog() {
  const util::MonoTime now = deps_.clock->mono_now();
  const std::string& paced_prefix = config_.watchdog.operator_paced_prefix;
  std::vector<transport::WatchedEntry> watched;
  watched.reserve(sessions_.size());
  for (auto& [key, entry] : sessions_) {
    transport::WatchedPhase phase = transport::WatchedPhase::kActive;
    if (entry.session.state == LiveSessionState::kQueued) phase = transport::WatchedPhase::kQueued;
    if (has_ended(entry.session.state)) phase = transport::WatchedPhase::kEnded;
    // A method session that handed its turn to the operator waits for a
    // person, who may take long to review; it is not stuck.
    if (!paced_prefix.empty() && key.starts_with(paced_prefix)) {
      const bool waiting =
          (entry.session.state == LiveSessionState::kIdle && !entry.reply_pending) ||
          entry.session.state == LiveSessionState::kWaitingGate;
      transport::track_operator_wait(entry.operator_wait, waiting, now);
    }
    watched.push_back({key, phase, entry.exited, entry.session.watchdog, entry.operator_wait});
  }
  bool changed = false;
  const auto actions = transport::watchdog_pass(
      config_.watchdog, watched,
      [this](const std::string& key) { return deps_.transport->child_stats(key); }, now);
  for (const auto& action : actions) {
    auto entry = sessions_.find(action.key);
    if (entry == sessions_.end()) continue;
    if (action.text_changed) {
      entry->second.session.watchdog = action.text;
      changed = true;
    }
    // Never waits; a kill that is not acted on yet is sent again next tick.
    if (action.verdict == transport::WatchdogVerdict::kStop)
      (void)deps_.transport->kill(action.key);
  }
  return changed;
}

// ---- Launching -------------------------------------------------------------

bool Orchestrator::launches_on_hold() { return credit_.on_hold(now_ms()); }

// Counted afresh from the states on each call, so no separate counter has to follow every state
// change. A session that is still starting counts already, which is what lets the pump loop stop
// in time.
std::size_t Orchestrator::count_running() const {
  std::size_t running = 0;
  for (const auto& [key, entry] : sessions_) {
    if (counts_as_running(entry.session.state)) ++running;
  }
  return running;
}

void Orchestrator::start_session(HeldStart held) {
  // Taken before the spawn, so a failed start uses up a number too. Events of the key's earlier
  // child carry a lower number and are ignored once the new entry is stored.
  const std::uint64_t generation = ++spawn_generation_;
  const std::string key = held.request.spawn.key;
  LiveEntry entry;
  entry.generation = generation;
  entry.session.generation = generation;
  entry.session.key = key;
  entry.session.repo = std::move(held.request.repo);
  entry.session.issue = std::move(held.request.issue);

  auto child = deps_.transport->transport().spawn(held.request.spawn);
  if (!child) {
    std::string why = spawn_failure_text(child.error());
    spdlog::warn("[{}] spawn failed key={} why={}", kLogTarget, key, why);
    entry.session.state = LiveSessionState::kFailed;
    entry.session.watchdog = std::move(why);
    // The failed entry replaces any earlier one of the key, so the reason shows in the next
    // snapshot. The waiting inputs are dropped along with the held start. A failed session takes
    // no launch slot, so the pump can go on to the next start.
    sessions_[key] = std::move(entry);
    return;
  }
  // The operator's messages that waited with the held start follow the
  // prompt, which the transport writes first.
  for (auto& input : held.inputs) {
    if (child->input.try_send(std::move(input)) != util::SendStatus::kSent) {
      spdlog::warn("[{}] input dropped: the child's input queue is full (key={})", kLogTarget, key);
    }
  }
  // Must come before the loop handles any event of this child: start_tool_request looks the child
  // up by key to get its control queue.
  deps_.transport->register_child(key, *child);
  // The detached thread gets its own copies of the key, sender and generation, so it can outlive
  // this call. The generation lets the loop tell this child's events from those of a later child
  // with the same key.
  std::thread(forward_transport_events, key, std::move(child->events), agent_event_sender_,
              generation)
      .detach();
  entry.session.state = LiveSessionState::kStarting;
  auto& stored = sessions_[key];
  stored = std::move(entry);
  write_tab(stored);
}

// The hold and the count are checked before each pop, so a start that may not run yet stays at the
// front. With max_sessions 3, two running and three held, one start fills the limit and two
// remain. A failed spawn leaves the count at two, and the next held start is tried. True also
// covers failed starts, since they change the entries as well.
bool Orchestrator::pump_launch_queue() {
  bool started = false;
  while (!launches_on_hold() && count_running() < config_.max_sessions) {
    auto next = launch_queue_.pop_front();
    if (!next) break;
    start_session(std::move(*next));
    started = true;
  }
  return started;
}

// ---- Output ----------------------------------------------------------------

void Orchestrator::store_event(const std::string& key, nlohmann::json event) {
  // The text is dumped before the event is moved into the live record. An event that was not
  // stored has no seq and is not sent live either.
  auto seq = deps_.run_store->append_stream_event(config_.run_id, key, util::json_dump(event));
  if (!seq) return;
  // Never waits: a full or closed queue drops only the live copy.
  (void)stream_events_.try_send(store::StreamEventRecord{*seq, key, std::move(event)});
}

// Returns one slot per row, in row order, because handle_agent_events matches the results to its
// events by index. The fallback writes all rows again, so it relies on a failed batch having left
// none of them behind.
std::vector<std::optional<std::int64_t>> Orchestrator::store_rows(
    const std::vector<store::NewStreamEvent>& rows) {
  if (rows.size() > 1) {
    auto seqs = deps_.run_store->append_stream_events(config_.run_id, rows);
    if (seqs) return {seqs->begin(), seqs->end()};
    spdlog::warn("[{}] {} stream events not stored together, storing them one by one: {}",
                 kLogTarget, rows.size(), seqs.error().message);
  }
  // One by one: a lone event needs no transaction, and after a failed batch
  // each event is kept or lost on its own, as if it had come alone.
  std::vector<std::optional<std::int64_t>> seqs;
  seqs.reserve(rows.size());
  for (const auto& row : rows) {
    auto seq = deps_.run_store->append_stream_event(config_.run_id, row.session_key, row.event);
    if (!seq) {
      spdlog::warn("[{}] stream event not stored: key={} why={}", kLogTarget, row.session_key,
                   seq.error().message);
    }
    // The empty slot keeps later rows at their own index; without it their seqs would go to the
    // wrong events.
    seqs.push_back(seq ? std::optional(*seq) : std::nullopt);
  }
  return seqs;
}

void Orchestrator::write_tab(const LiveEntry& entry) {
  store::TabRecord tab;
  tab.repo = entry.session.repo;
  // Empty until the child's Init event brings the id; apply_event then writes the row again.
  tab.session_id = entry.session.session_id.value_or("");
  tab.issue = entry.session.issue;
  tab.state = std::string(tab_state_word(entry.session.state));
  // Whole seconds as text, rounded down: 12999 ms becomes "12".
  tab.updated_at = std::to_string(deps_.clock->wall_ms() / 1000);
  (void)deps_.run_store->upsert_tab(config_.run_id, tab);
}

bool Orchestrator::published_sessions_match() const {
  if (published_sessions_.size() != sessions_.size()) return false;
  auto published = published_sessions_.begin();
  for (const auto& [key, entry] : sessions_) {
    if (!(entry.session == *published++)) return false;
  }
  return true;
}

void Orchestrator::publish_snapshot() {
  Snapshot snap;
  snap.run_id = config_.run_id;
  snap.seq = ++snapshot_seq_;
  if (!published_sessions_match()) {
    std::vector<LiveSession> sessions;
    sessions.reserve(sessions_.size());
    for (const auto& [key, entry] : sessions_) sessions.push_back(entry.session);
    published_sessions_ = std::move(sessions);
  }
  snap.sessions = published_sessions_;
  snap.questions = gates_.questions();
  snap.actions = gates_.actions();
  snap.credit = credit_.snapshot(now_ms());
  last_published_credit_ = snap.credit;
  snapshots_.publish(std::move(snap));
}

}  // namespace kelm::orchestrator
