/*
 * Turns a child's permission request into a listed question and a feed event, and a decision into
 * a feed event and a log entry. A request enters through ask, whose task reports back over the
 * queue; handle_next passes each announcement to on_requested or on_resolved. An operator's
 * decision skips the queue: resolve writes the store, answers the waiting task and calls
 * on_resolved directly. The question list and the owner map are kept apart on purpose of lookup: a
 * gate can leave the list when its child ends and still be traced to its session through its
 * owner.
 */
#include "gate/gates.h"

#include <algorithm>
#include <utility>

#include "gate/gate_text.h"
#include "gate/tool_request.h"

namespace kelm::gate {

Gates::Gates(GatesDeps deps, GateLoop& loop) : deps_(std::move(deps)), loop_(loop) {
  auto [sender, receiver] = util::make_bounded_queue<GateEvent>(kGateEventQueueCapacity);
  events_ = std::move(receiver);
  // Reads the store from deps_ because the parameter was moved from above. The hub takes the only
  // sender made here, and the tasks reach the queue through it.
  hub_ = std::make_shared<GateHub>(std::move(sender), deps_.store);
}

void Gates::set_wake_hook(std::function<void()> wake) { events_.set_wake_hook(std::move(wake)); }

void Gates::restore(std::vector<store::QuestionRecord> questions,
                    std::vector<store::ActionRecord> actions) {
  // No owners are restored with the questions, so child_ended leaves these listed, while
  // session_removed still finds them by key.
  questions_ = std::move(questions);
  actions_ = {};
  for (auto& action : actions) actions_.push_back(std::move(action));
}

void Gates::replay_pending() {
  auto pending = deps_.store->list_pending();
  if (!pending) return;
  for (auto& request : *pending) {
    // Carries no generation, so on_requested skips the running-child check and records no owner
    // for it.
    own_events_.push_back(gate_event::Requested{std::move(request)});
  }
}

void Gates::ask(const std::string& key, std::uint64_t generation, const std::string& request_id,
                const nlohmann::json& request, util::Sender<std::string> control) {
  ToolRequest task = tool_request_from(key, request_id, request);
  task.generation = generation;
  task.hub = hub_;
  task.control = std::move(control);
  task.clock = deps_.clock;
  spawn_request_task(std::move(task));
}

std::optional<GateChange> Gates::handle_next() {
  std::optional<GateEvent> event;
  // Replayed gates go first, so they are handled before anything the tasks have queued. A closed
  // queue gives none just as an empty one does.
  if (!own_events_.empty()) {
    event = std::move(own_events_.front());
    own_events_.pop_front();
  } else if (events_.try_receive(event) != util::ReceiveStatus::kItem) {
    return std::nullopt;
  }
  if (const auto* requested = std::get_if<gate_event::Requested>(&*event)) {
    return on_requested(*requested);
  }
  return on_resolved(std::get<gate_event::Resolved>(*event));
}

GateChange Gates::on_requested(const gate_event::Requested& requested) {
  const GateRequest& request = requested.request;
  if (requested.generation && !loop_.child_running(request.session_key, *requested.generation)) {
    // The asking child ended before its gate got here: the gate ends with
    // it. A removed session's gate is denied like its other gates.
    hub_->drop_waiter(request.tool_use_id);
    // While the session still has an entry, the row stays pending and can be decided later. For a
    // removed one the denial has to happen here, because session_removed walks only the question
    // list and this gate never got into it.
    if (!loop_.has_entry(request.session_key)) {
      (void)deps_.store->resolve(request.tool_use_id, Deny{"session deleted"}, "deleted");
    }
    return {};
  }
  if (requested.generation) {
    // on_resolved takes a missing owner as the sign that a policy-decided gate was never
    // announced, so this must be set before that decision is handled.
    owners_[request.tool_use_id] = Owner{request.session_key, *requested.generation};
  }
  loop_.store_event(request.session_key, nlohmann::json{{"kind", "gate"},
                                                        {"tool_use_id", request.tool_use_id},
                                                        {"tool", request.tool_name},
                                                        {"cmd", gate_command_text(request.input)},
                                                        {"input", request.input}});
  store::QuestionRecord question;
  question.request_id = request.tool_use_id;
  question.repo = request.session_key;
  question.prompt = gate_prompt(request.tool_name, request.input);
  question.seq = request.id;
  (void)deps_.run_store->upsert_question(deps_.run_id, question);

  // A question loaded by restore arrives again through replay_pending; replacing it in place keeps
  // one entry per request and its position in the list.
  auto same = std::find_if(questions_.begin(), questions_.end(),
                           [&](const auto& q) { return q.request_id == question.request_id; });
  if (same != questions_.end()) {
    *same = question;
  } else {
    questions_.push_back(question);
  }
  return {GateChange::Kind::kAsked, request.session_key};
}

GateChange Gates::on_resolved(const gate_event::Resolved& resolved) {
  const std::string& tool_use_id = resolved.tool_use_id;
  auto owner = owners_.find(tool_use_id);
  // The policy's decision for a child that ended before its gate was
  // announced: that gate was never shown, and neither is its decision.
  if (resolved.by_policy && resolved.generation && owner == owners_.end()) return {};
  auto asked = std::find_if(questions_.begin(), questions_.end(),
                            [&](const auto& q) { return q.request_id == tool_use_id; });
  // A gate that ended with its child is no longer asked, but the operator's
  // later decision still belongs to that session.
  std::string key;
  if (asked != questions_.end()) {
    key = asked->repo;
  } else if (owner != owners_.end()) {
    key = owner->second.session_key;
  }
  // Erased only now, since the early return and the key lookup above both depend on this entry.
  if (owner != owners_.end()) owners_.erase(owner);

  std::string word;
  std::string message;
  std::string action;
  if (const auto* allow = std::get_if<Allow>(&resolved.decision)) {
    word = "approve";
    action = "allow";
    // For example, answers of {"Color?": "red"} give the message "Color?: red"; a plain allow
    // leaves it empty.
    if (allow->updated_input) message = format_answers(*allow->updated_input);
  } else {
    word = "deny";
    action = "deny";
    message = std::get<Deny>(resolved.decision).message;
  }
  loop_.store_event(key, nlohmann::json{{"kind", "gate-resolved"},
                                        {"tool_use_id", tool_use_id},
                                        {"decision", word},
                                        {"message", message},
                                        {"auto", resolved.by_policy}});

  // Logs a tool use at most once per run: a nonzero count, or a count that failed, adds nothing.
  auto logged = deps_.run_store->count_actions(deps_.run_id, tool_use_id);
  if (logged && *logged == 0) {
    store::ActionRecord record;
    record.at = std::to_string(deps_.clock->wall_ms() / 1000);
    record.request_id = tool_use_id;
    record.decision = action;
    record.why = message;
    record.auto_ = resolved.by_policy ? "auto" : "operator";
    // The in-memory log grows only after the store accepted the record, so it shows no decision
    // that was not stored.
    if (deps_.run_store->record_action(deps_.run_id, record)) actions_.push_back(record);
  }
  (void)deps_.run_store->delete_question(deps_.run_id, tool_use_id);
  std::erase_if(questions_, [&](const auto& q) { return q.request_id == tool_use_id; });
  return {GateChange::Kind::kDecided, {}};
}

GateChange Gates::resolve(const std::string& tool_use_id, GateDecision decision) {
  // The store settles which decision counts: an error or an unchanged row stops here, before any
  // answer, event or log entry. Delivery may find no slot, as after the child ended, and the
  // decision is still recorded.
  auto changed = deps_.store->resolve(tool_use_id, decision, "operator");
  if (!changed || !*changed) return {};
  hub_->deliver(tool_use_id, decision);
  return on_resolved(gate_event::Resolved{tool_use_id, std::move(decision), false});
}

void Gates::set_policy(const std::string& key, Autonomy policy) { hub_->set_policy(key, policy); }

void Gates::child_ended(const std::string& key, std::uint64_t generation) {
  std::vector<std::string> ended;
  std::erase_if(questions_, [&](const store::QuestionRecord& q) {
    if (q.repo != key) return false;
    auto owner = owners_.find(q.request_id);
    // Generations keep a restarted session apart: when generation 3 ends, a question asked by
    // generation 4 under the same key stays. The owner entry is left in place for a later
    // decision.
    if (owner == owners_.end() || owner->second.generation != generation) return false;
    ended.push_back(q.request_id);
    return true;
  });
  for (const auto& tool_use_id : ended) {
    (void)deps_.run_store->delete_question(deps_.run_id, tool_use_id);
    hub_->drop_waiter(tool_use_id);
  }
}

void Gates::session_removed(const std::string& key) {
  const GateDecision denial = Deny{"session deleted"};
  std::vector<store::QuestionRecord> taken;
  // Matches by key alone, whatever the generation, so restored questions are included. These
  // denials go straight to the store and the tasks, without a feed event or a log entry.
  std::erase_if(questions_, [&](const store::QuestionRecord& q) {
    if (q.repo != key) return false;
    taken.push_back(q);
    return true;
  });
  for (const auto& question : taken) {
    if (deps_.store->resolve(question.request_id, denial, "deleted")) {
      hub_->deliver(question.request_id, denial);
    }
    (void)deps_.run_store->delete_question(deps_.run_id, question.request_id);
    owners_.erase(question.request_id);
  }
}

bool Gates::waits(const std::string& key) const {
  // Looks only at the list, so a gate whose child ended no longer counts even though its row is
  // still pending.
  return std::any_of(questions_.begin(), questions_.end(),
                     [&](const auto& q) { return q.repo == key; });
}

void Gates::close() {
  // Closed before the slots are dropped, so a task woken by the drop can no longer announce
  // anything.
  events_.close();
  own_events_.clear();
  hub_->drop_waiters();
}

}  // namespace kelm::gate
