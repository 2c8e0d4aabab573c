/*
 * Builds the context text from two sources, Linear's issues for the session's key and the
 * registry's list of sessions. build_linear_context does the fetching and keeps a Linear failure
 * as a value, so that linear_context_text, which does no requests, can write it as a line for the
 * agent to read.
 */
#include "plans/plan_context.h"

#include "commands/app_state.h"
#include "linear/resolve.h"
#include "util/text.h"

namespace kelm::desktop {

std::string context_issue_line(const linear::LinearIssue& issue) {
  const auto blockers = linear::open_blockers(issue.blockers);
  return "- " + issue.identifier + " «" + issue.title + "» · state: " + issue.state_name +
         " · open blockers: " +
         (blockers.empty() ? std::string("нет") : util::join(blockers, ", "));
}

std::string linear_context_text(
    const std::optional<linear::LinearResult<std::vector<linear::LinearIssue>>>& resolved,
    const std::vector<registry::SessionRecord>& sessions, const registry::SessionRecord& self) {
  std::string context;
  // No resolution adds nothing, a failed one adds its error, and an empty issue list adds nothing
  // either.
  if (resolved) {
    if (*resolved) {
      const auto& issues = **resolved;
      // Issues past the limit are dropped without a mark: 30 issues give 20 lines.
      for (std::size_t i = 0; i < issues.size() && i < kContextIssueLimit; ++i) {
        context += context_issue_line(issues[i]) + "\n";
      }
    } else {
      context += "(linear resolve недоступен: " + resolved->error().text() + ")\n";
    }
  }
  std::vector<std::string> others;
  for (const auto& session : sessions) {
    // The session itself is in the listing too, so it is left out by id.
    if (session.key == self.key && session.tab != registry::Tab::kArchived &&
        session.id != self.id) {
      others.push_back(session.title);
    }
  }
  if (!others.empty()) {
    context +=
        "Внимание: на эту цель уже есть локальные сессии: " + util::join(others, "; ") + "\n";
  }
  // Keeps the prompt's context section from being empty, also when the resolution worked but found
  // no issues.
  if (context.empty()) context = "(контекст Linear недоступен — отресерчь сам)\n";
  return context;
}

Result<std::string> build_linear_context(const AppState& state,
                                         const registry::SessionRecord& self) {
  // The outer optional says whether Linear was asked, the inner result how it answered.
  std::optional<linear::LinearResult<std::vector<linear::LinearIssue>>> resolved;
  if (state.linear && !self.key.empty()) {
    auto target = linear::resolve::resolve_target(*state.linear, self.key);
    if (target) {
      resolved.emplace(std::move(target->issues));
    } else {
      resolved.emplace(tl::unexpected(std::move(target.error())));
    }
  }
  auto sessions = state.registry->list_sessions();
  if (!sessions) return tl::unexpected(sessions.error());
  return linear_context_text(resolved, *sessions, self);
}

}  // namespace kelm::desktop
