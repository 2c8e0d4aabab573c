#pragma once
// The patterns that recognise Linear links and issue keys in a target text.
// Each is compiled once on first use (thread-safe) and shared read-only.
// RE2's \s is ASCII only, so Unicode white space is spelled out as a class.
#include <re2/re2.h>

#include <string_view>

namespace kelm::linear::patterns {

// A text that is one whole Markdown link; group 1 is the address.
extern const std::string_view MD_RE_TEXT;
// A Linear issue link anywhere in a text; group 1 is the issue key.
extern const std::string_view ISSUE_RE_TEXT;
// A Linear project link anywhere in a text; group 1 is the project's slug.
extern const std::string_view PROJECT_RE_TEXT;
// A text that is exactly one issue key.
extern const std::string_view IDENTIFIER_RE_TEXT;

const re2::RE2& md_re();
const re2::RE2& issue_re();
const re2::RE2& project_re();
const re2::RE2& identifier_re();

}  // namespace kelm::linear::patterns
