/*
 * Pins what the link and identifier patterns accept and which part they capture. Tables of texts
 * are run through RE2, with the group helper turning a match into its first capture and a miss
 * into nullopt. The Markdown and identifier patterns must cover the whole text, while the issue
 * and project patterns search inside it.
 */
#include "linear/patterns.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kelm::linear::patterns {
namespace {

// Group 1 of the leftmost match, or nullopt when the pattern does not match.
std::optional<std::string> group(const re2::RE2& re, const std::string& text) {
  std::string out;
  // PartialMatch adds no anchors, so a row can only be refused by the pattern itself. The pattern
  // needs at least one group, since RE2 fails a match that asks for more captures than it has.
  if (!re2::RE2::PartialMatch(text, re, &out)) return std::nullopt;
  return out;
}

struct Row {
  std::string text;
  std::optional<std::string> group;
};

TEST(MarkdownLinkPattern, MatchesOneWholeLink) {
  // Surrounding white space, Unicode kinds included, is left out of the capture, but white space
  // inside the address spoils the link. The label may be empty or span lines; the address may not
  // be empty.
  const Row rows[] = {
      {"[ABC-1](https://linear.app/t/issue/ABC-1)", "https://linear.app/t/issue/ABC-1"},
      {"  [text with ] (x)", std::nullopt},
      {"[](  addr  )  ", "addr"},
      {"\u00A0[t](\u2003addr\u3000)\u00A0", "addr"},  // Unicode white space around
      {"[t](a\u2003b)", std::nullopt},                // white space inside the address
      {"[t](a b)", std::nullopt},
      {"[t](addr) and more", std::nullopt},
      {"see [t](addr)", std::nullopt},
      {"[t]()", std::nullopt},
      {"[multi\nline](addr)", "addr"},
      {"[t](addr)\n", "addr"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(group(md_re(), row.text), row.group) << ::testing::PrintToString(row.text);
  }
}

TEST(IssueLinkPattern, FindsTheLeftmostIssueLink) {
  // The key is captured in the case it was written, and letters after the number do not prevent a
  // match: "ABC-12x" gives "ABC-12". The dot in the host is literal and the scheme must be lower
  // case.
  const Row rows[] = {
      {"https://linear.app/team/issue/ABC-12", "ABC-12"},
      {"http://linear.app/team/issue/abc-12/some-title", "abc-12"},
      {"see https://linear.app/t/issue/A-1 and https://linear.app/t/issue/B-2", "A-1"},
      {"https://linear.app/t/project/p-1 https://linear.app/t/issue/C-3", "C-3"},
      {"https://linear.app/issue/ABC-12", std::nullopt},  // no workspace part
      {"https://linear.app/a b/issue/ABC-12", std::nullopt},
      {"https://linear.app/a\u00A0b/issue/ABC-12", std::nullopt},
      {"https://linearXapp/t/issue/ABC-12", std::nullopt},
      {"HTTPS://linear.app/t/issue/ABC-12", std::nullopt},
      {"https://linear.app/t/issue/12", std::nullopt},
      {"https://linear.app/t/issue/ABC-12x", "ABC-12"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(group(issue_re(), row.text), row.group) << row.text;
  }
}

TEST(ProjectLinkPattern, FindsTheSlug) {
  // The slug ends at a slash, question mark, hash or white space, and must have at least one
  // character.
  const Row rows[] = {
      {"https://linear.app/team/project/mobile-app-0a1b2c3d4e5f", "mobile-app-0a1b2c3d4e5f"},
      {"https://linear.app/team/project/slug/overview", "slug"},
      {"https://linear.app/team/project/slug?tab=issues", "slug"},
      {"https://linear.app/team/project/slug#top", "slug"},
      {"https://linear.app/team/project/slug\u2003rest", "slug"},
      {"https://linear.app/team/project/", std::nullopt},
      {"https://linear.app/project/slug", std::nullopt},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(group(project_re(), row.text), row.group) << row.text;
  }
}

TEST(IdentifierPattern, MatchesExactlyOneKey) {
  const struct {
    const char* text;
    bool matches;
  } rows[] = {{"ABC-12", true}, {"abc-7", true},  {"ABC-12 more", false}, {"A1-2", false},
              {"ABC-", false},  {"-12", false},   {"AB-1-2", false},      {"ABC-12\n", false},
              {"ÄB-1", false},  {" ABC-1", false}};
  // Agreement between FullMatch and PartialMatch shows that the pattern carries its own anchors;
  // otherwise "ABC-12 more" would pass the partial match. A trailing line feed is refused as well,
  // and letters are ASCII, so "ÄB-1" fails.
  for (const auto& row : rows) {
    EXPECT_EQ(re2::RE2::FullMatch(row.text, identifier_re()), row.matches) << row.text;
    EXPECT_EQ(re2::RE2::PartialMatch(row.text, identifier_re()), row.matches) << row.text;
  }
}

}  // namespace
}  // namespace kelm::linear::patterns
