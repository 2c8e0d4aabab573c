#include "plans/plan_sessions.h"

#include "commands/app_state.h"
#include "plans/plan_context.h"
#include "plans/plan_prompts.h"
#include "workspace/launch.h"
#include "workspace/repo_folders.h"

namespace kelm::desktop {

namespace {

// Whether the engine has an entry of the id, in any state: a session it
// ever started (or holds) is not started again as a plan.
bool has_engine_entry(const AppState& state, std::string_view id) {
  auto snapshot = state.snapshots.peek();
  return snapshot && orchestrator::find_entry(*snapshot, id) != nullptr;
}

// Releases the claim unless the Start went out.
class ClaimHold {
 public:
  ClaimHold(PlanStartClaims& claims, std::string id) : claims_(claims), id_(std::move(id)) {}
  ~ClaimHold() {
    if (!keep_) claims_.release(id_);
  }
  ClaimHold(const ClaimHold&) = delete;
  ClaimHold& operator=(const ClaimHold&) = delete;
  void keep() { keep_ = true; }

 private:
  PlanStartClaims& claims_;
  std::string id_;
  bool keep_ = false;
};

}  // namespace

bool PlanStartClaims::try_claim(const std::string& id) {
  std::lock_guard lock(mu_);
  return claimed_.insert(id).second;
}

void PlanStartClaims::release(const std::string& id) {
  std::lock_guard lock(mu_);
  claimed_.erase(id);
}

Status start_plan_session(const AppState& state, PlanStartClaims& claims, std::string_view id) {
  auto row = state.registry->get_session(id);
  if (!row) return tl::unexpected(row.error());
  if (!*row) return fail("session " + std::string(id) + " not found");
  const registry::SessionRecord& record = **row;

  if (!claims.try_claim(record.id)) return ok();
  ClaimHold hold(claims, record.id);
  if (has_engine_entry(state, record.id)) return ok();
  if (!record.claude_session_id.empty()) return ok();

  auto context = build_linear_context(state, record);
  if (!context) return tl::unexpected(context.error());

  const SessionTypeProfile& profile = session_type_profile(record.session_type);
  LaunchSpec spec;
  spec.key = record.id;
  spec.workdir = session_workdir(record);
  spec.first_message = plan_session_prompt(record, *context);
  if (profile.plan_mode) spec.permission_mode = "plan";
  spec.repo = record.repos.empty() ? std::string() : record.repos.front();
  spec.issue = record.key;
  if (auto sent = send_start(state, spec); !sent) return sent;
  hold.keep();

  // The agent runs either way; a stale status text is all a failure costs.
  (void)state.registry->set_status(record.id, profile.status_word, profile.status_text);
  return ok();
}

}  // namespace kelm::desktop
