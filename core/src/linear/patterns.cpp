#include "linear/patterns.h"

#include <spdlog/spdlog.h>

#include <cstdlib>
#include <string>

namespace kelm::linear::patterns {
namespace {

// The members of Unicode's White_Space property, for use inside a class.
#define KELM_UNICODE_SPACE \
  "\\t\\n\\x0B\\f\\r "     \
  "\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}"
#define KELM_WS "[" KELM_UNICODE_SPACE "]"

// A fixed pattern that does not compile is a fault of this program.
bool check(const re2::RE2& re, const char* failure) {
  if (!re.ok()) {
    spdlog::critical("{}: {}", failure, re.error());
    std::abort();
  }
  return true;
}

re2::StringPiece piece(std::string_view text) { return {text.data(), text.size()}; }

}  // namespace

const std::string_view MD_RE_TEXT = "^" KELM_WS "*\\[[^\\]]*\\]\\(" KELM_WS
                                    "*([^)" KELM_UNICODE_SPACE "]+)" KELM_WS "*\\)" KELM_WS "*$";
const std::string_view ISSUE_RE_TEXT =
    "https?://linear\\.app/[^/" KELM_UNICODE_SPACE "]+/issue/([A-Za-z]+-[0-9]+)";
const std::string_view PROJECT_RE_TEXT =
    "https?://linear\\.app/[^/" KELM_UNICODE_SPACE "]+/project/([^/?#" KELM_UNICODE_SPACE "]+)";
const std::string_view IDENTIFIER_RE_TEXT = "^[A-Za-z]+-[0-9]+$";

#undef KELM_WS
#undef KELM_UNICODE_SPACE

const re2::RE2& md_re() {
  static const re2::RE2 re(piece(MD_RE_TEXT));
  [[maybe_unused]] static const bool checked = check(re, "md re");
  return re;
}

const re2::RE2& issue_re() {
  static const re2::RE2 re(piece(ISSUE_RE_TEXT));
  [[maybe_unused]] static const bool checked = check(re, "issue re");
  return re;
}

const re2::RE2& project_re() {
  static const re2::RE2 re(piece(PROJECT_RE_TEXT));
  [[maybe_unused]] static const bool checked = check(re, "project re");
  return re;
}

const re2::RE2& identifier_re() {
  static const re2::RE2 re(piece(IDENTIFIER_RE_TEXT));
  [[maybe_unused]] static const bool checked = check(re, "identifier re");
  return re;
}

}  // namespace kelm::linear::patterns
