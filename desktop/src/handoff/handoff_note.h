#pragma once
// The texts of a handoff note: the Markdown file a session leaves in its
// work folder's .handoff folder, and the shorter comment posted on its Linear
// issue. Both are built from the session's registry record and its stored
// stream events (the session's own and its repository sub-sessions', in seq
// order, already parsed). Pure functions; any thread.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "registry/session_record.h"

namespace kelm::desktop {

inline constexpr std::size_t kNoteTailChars = 1500;
inline constexpr std::size_t kCommentTailChars = 400;

// "- [x] …", "- [>] …" or "- [ ] …" for each to-do item of the last TodoWrite
// call among the events (an empty "todos" list empties the plan).
std::vector<std::string> handoff_plan_lines(const std::vector<nlohmann::json>& events);

// The agent text of the latest event that has one, cut to its last `limit`
// characters (Unicode scalar values) behind "…" when longer; "" when none.
std::string handoff_context_tail(const std::vector<nlohmann::json>& events, std::size_t limit);

// The note's Markdown, every line ended by "\n".
std::string handoff_note_text(const registry::SessionRecord& record,
                              const std::vector<std::string>& plan_lines, const std::string& tail);

// The comment's Markdown: lines joined by "\n", none after the tail.
std::string handoff_comment_text(const registry::SessionRecord& record,
                                 const std::vector<std::string>& plan_lines,
                                 const std::string& tail);

// The last `limit` Unicode scalar values of valid UTF-8 `text` behind "…",
// or the whole text when it has at most `limit` of them.
std::string tail_chars(const std::string& text, std::size_t limit);

}  // namespace kelm::desktop
