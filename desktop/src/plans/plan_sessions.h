#pragma once
// start_plan_session: the first run of a draft as a plan, research, hunt or
// free session, with its built-in prompt and Linear context.
//
// Any thread (the dispatcher runs it as a task); it blocks on Linear requests
// and on room in the order queue, holding no lock across either.
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "util/result.h"

namespace kelm::desktop {

struct AppState;

// The drafts whose first run this process has claimed. A claim is taken
// before the checks and kept once the Start is sent, so two overlapping calls
// for one draft start one agent even before the engine has published the
// first one's live session. Thread-safe.
class PlanStartClaims {
 public:
  // False when the id is already claimed.
  bool try_claim(const std::string& id);
  void release(const std::string& id);

 private:
  std::mutex mu_;
  std::set<std::string> claimed_;  // guarded by mu_
};

// Does nothing (and succeeds) for a session that the engine has an entry of
// (in any state), that already has an agent session id, or that another call
// has claimed.
Status start_plan_session(const AppState& state, PlanStartClaims& claims, std::string_view id);

}  // namespace kelm::desktop
