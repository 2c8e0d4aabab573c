#pragma once
// The built-in first messages of the sessions the system starts with a
// protocol: plan, research, hunt and free sessions (by session_type) and the
// Linear method sessions (plan, triage, hunt, schedule), plus the template
// filling they share. Pure functions over constant texts; any thread.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "registry/session_record.h"

namespace kelm::desktop {

// What a draft's session_type makes of its first run.
struct SessionTypeProfile {
  std::string_view prompt;  // template with {target}, {title}, {context}
  bool plan_mode;           // run the agent in its plan permission mode
  std::string_view status_word;
  std::string_view status_text;
  bool target_with_title;  // {target} is "KEY «title»" (research, hunt) rather than the bare key
};

// "hunt", "research", "regular", and every other word (task included) as a plan session.
const SessionTypeProfile& session_type_profile(std::string_view session_type);

// Replaces each {name} of `values` in one pass over the template: inserted
// values are never scanned again, so a title that reads "{context}" stays as
// it is. Braces that name no value are kept.
using TemplateValues = std::vector<std::pair<std::string_view, std::string_view>>;
std::string fill_template(std::string_view text, const TemplateValues& values);

// The first message of a plan, research, hunt or free session of `record`,
// ending in `context` (the Linear context) where the prompt has one.
std::string plan_session_prompt(const registry::SessionRecord& record, std::string_view context);

// A Linear method: its slash command line ({target}) and protocol text
// ({first_line}, and {method} for plan).
struct MethodSpec {
  std::string_view name;
  std::string_view command_line;
  std::string_view protocol;
};

// The method of that exact (already lower-cased) name, or null.
const MethodSpec* find_method(std::string_view name);

// The protocol text with the command line (target filled in) as its first line.
std::string method_first_message(const MethodSpec& method, std::string_view target);

}  // namespace kelm::desktop
