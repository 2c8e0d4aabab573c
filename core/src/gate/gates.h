#pragma once
// Gates: the one owner of the approval gates, which the engine loop calls for
// everything about them. A child's permission request starts its request task
// here (gate/tool_request.h); the tasks' announcements come back through the
// gates' own event queue, and the loop hands over the operator's decisions,
// the end of a child and the removal of a session. The gates keep the list of
// requests waiting for the operator and the run's decision log, both stored
// in core.db and shown in every snapshot, and they store the "gate" and
// "gate-resolved" events in the feed of the session that asked.
//
// Owned by the engine loop: every member but hub() is called on the loop
// thread only. The request tasks share the hub (gate/hub.h) and write their
// answers to the asking child's own control queue.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "gate/decision.h"
#include "gate/hub.h"
#include "gate/store.h"
#include "store/records.h"
#include "store/run_store.h"
#include "util/append_log.h"
#include "util/bounded_queue.h"
#include "util/clock.h"

namespace kelm::gate {

// What the gates need of the loop that owns them. Called on the loop thread.
class GateLoop {
 public:
  virtual ~GateLoop() = default;
  // Whether the child of this spawn generation still runs under the key.
  virtual bool child_running(const std::string& key, std::uint64_t generation) const = 0;
  // Whether the loop has an entry of the key (none once it was removed).
  virtual bool has_entry(const std::string& key) const = 0;
  // Stores an event in the key's feed and sends it on to the page.
  virtual void store_event(const std::string& key, nlohmann::json event) = 0;
};

// What a gate event or decision changed, so the loop can update its live
// entries and publish. kNone: nothing shown changed (a gate that ended unseen,
// a decision for a gate that was not pending).
struct GateChange {
  enum class Kind { kNone, kAsked, kDecided };
  Kind kind = Kind::kNone;
  std::string session_key;  // the session that asked, for kAsked
};

struct GatesDeps {
  std::shared_ptr<GateStore> store;
  std::shared_ptr<store::RunStore> run_store;
  std::string run_id;
  std::shared_ptr<util::Clock> clock;
};

class Gates {
 public:
  // REQUIRES: every member of deps is set; `loop` outlives the gates.
  Gates(GatesDeps deps, GateLoop& loop);
  Gates(const Gates&) = delete;
  Gates& operator=(const Gates&) = delete;

  // The part the request tasks share; any thread.
  const std::shared_ptr<GateHub>& hub() const { return hub_; }
  // Called whenever an announcement arrives or the queue closes.
  void set_wake_hook(std::function<void()> wake);

  // The loop's start: the requests and decisions stored for the run, then
  // every gate still pending in the store, announced again by the loop itself
  // (so it never waits for room in a queue it alone empties).
  void restore(std::vector<store::QuestionRecord> questions,
               std::vector<store::ActionRecord> actions);
  void replay_pending();

  // A "can_use_tool" request of the child of `generation` under `key`: its
  // task records the gate, lets the key's policy decide or waits for the
  // operator, and answers through `control`, the asking child's own queue.
  void ask(const std::string& key, std::uint64_t generation, const std::string& request_id,
           const nlohmann::json& request, util::Sender<std::string> control);

  // Takes and handles the next announcement, the loop's own first; none when
  // nothing waits.
  std::optional<GateChange> handle_next();

  // The operator's decision. Handled in place, as the gate event it is,
  // rather than queued: the agent may answer the decision at once, and what
  // it sends then (the end of its turn) must find the gate decided. kNone
  // when the gate was not pending.
  GateChange resolve(const std::string& tool_use_id, GateDecision decision);

  void set_policy(const std::string& key, Autonomy policy);

  // The child ended: its gates leave the list and their tasks return. Their
  // rows stay pending, so a later decision is still stored (never sent).
  void child_ended(const std::string& key, std::uint64_t generation);
  // The session was removed: its waiting gates are denied.
  void session_removed(const std::string& key);

  // Whether a request of exactly `key` waits for the operator.
  bool waits(const std::string& key) const;
  const std::vector<store::QuestionRecord>& questions() const { return questions_; }
  // The decision log, shared rather than copied: constant time at any length.
  util::LogView<store::ActionRecord> actions() const { return actions_.view(); }

  // The loop's end: announcements fail from now on and every waiting task is
  // answered with WaiterDropped.
  void close();

 private:
  GateChange on_requested(const gate_event::Requested& requested);
  GateChange on_resolved(const gate_event::Resolved& resolved);

  // The child that asked each gate of this run, until the gate is decided.
  struct Owner {
    std::string session_key;
    std::uint64_t generation = 0;
  };

  // Constant after construction.
  const GatesDeps deps_;
  GateLoop& loop_;
  std::shared_ptr<GateHub> hub_;

  // Owned by the loop thread.
  util::Receiver<GateEvent> events_;
  std::deque<GateEvent> own_events_;  // made by the loop itself
  std::vector<store::QuestionRecord> questions_;
  util::AppendLog<store::ActionRecord> actions_;
  std::map<std::string, Owner> owners_;  // by tool_use_id
};

}  // namespace kelm::gate
