#pragma once
// The Linear context that ends the prompts of plan, research and hunt
// sessions: what the tracker knows of the session's target (at most 20
// issues with their open blockers) and which other local sessions already
// work on it. Any thread; build_linear_context blocks on Linear requests.
#include <optional>
#include <string>
#include <vector>

#include "linear/error.h"
#include "linear/issue.h"
#include "registry/session_record.h"
#include "util/result.h"

namespace kelm::desktop {

struct AppState;

inline constexpr std::size_t kContextIssueLimit = 20;

// "- KEY «title» · state: S · open blockers: A, B" ("нет" without any).
std::string context_issue_line(const linear::LinearIssue& issue);

// The context text from its parts: the resolution (none when there was no
// client or no key), and the registry's sessions in listing order. Every
// line ends with a line feed.
std::string linear_context_text(
    const std::optional<linear::LinearResult<std::vector<linear::LinearIssue>>>& resolved,
    const std::vector<registry::SessionRecord>& sessions, const registry::SessionRecord& self);

// Resolves the session's key through the state's Linear client (when there
// is one and the key is not empty) and lists the registry. Only a registry
// error fails.
Result<std::string> build_linear_context(const AppState& state,
                                         const registry::SessionRecord& self);

}  // namespace kelm::desktop
