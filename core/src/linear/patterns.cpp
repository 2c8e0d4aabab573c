/*
 * Spells out the link and key patterns as text and hands out their compiled forms. Each accessor
 * binds a function-local static on its first call, so later calls only return the same reference.
 */
#include "linear/patterns.h"

#include <string>

#include "util/fixed_regex.h"

namespace kelm::linear::patterns {

// The members of Unicode's White_Space property, for use inside a class.
#define KELM_UNICODE_SPACE \
  "\\t\\n\\x0B\\f\\r "     \
  "\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}"
#define KELM_WS "[" KELM_UNICODE_SPACE "]"

const std::string_view MD_RE_TEXT = "^" KELM_WS "*\\[[^\\]]*\\]\\(" KELM_WS
                                    "*([^)" KELM_UNICODE_SPACE "]+)" KELM_WS "*\\)" KELM_WS "*$";
const std::string_view ISSUE_RE_TEXT =
    "https?://linear\\.app/[^/" KELM_UNICODE_SPACE "]+/issue/([A-Za-z]+-[0-9]+)";
// The slug stops at "/", "?" or "#", so ".../project/web-ab12/overview" gives "web-ab12".
const std::string_view PROJECT_RE_TEXT =
    "https?://linear\\.app/[^/" KELM_UNICODE_SPACE "]+/project/([^/?#" KELM_UNICODE_SPACE "]+)";
const std::string_view IDENTIFIER_RE_TEXT = "^[A-Za-z]+-[0-9]+$";

#undef KELM_WS
#undef KELM_UNICODE_SPACE

const re2::RE2& md_re() {
  static const re2::RE2& re = util::fixed_regex(MD_RE_TEXT, "md re");
  return re;
}

const re2::RE2& issue_re() {
  static const re2::RE2& re = util::fixed_regex(ISSUE_RE_TEXT, "issue re");
  return re;
}

const re2::RE2& project_re() {
  static const re2::RE2& re = util::fixed_regex(PROJECT_RE_TEXT, "project re");
  return re;
}

const re2::RE2& identifier_re() {
  static const re2::RE2& re = util::fixed_regex(IDENTIFIER_RE_TEXT, "identifier re");
  return re;
}

}  // namespace kelm::linear::patterns
