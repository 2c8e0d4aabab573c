/*
 * Pins the GraphQL texts character by character. The expected strings are spelled out here, with
 * the two field lists spliced in where a query selects whole issues or projects, and then compared
 * with the constants from the header. Any change to a query, even in white space, must therefore
 * be made in both places. Nothing is sent and nothing is parsed as GraphQL.
 */
#include "linear/queries.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace kelm::linear {
namespace {

// Lines joined with line feeds, none after the last.
std::string lines(std::initializer_list<std::string> parts) {
  std::string out;
  for (const auto& part : parts) {
    // The separator depends on what has been built so far, so {"a", "b"} gives "a\nb", but an
    // empty first part would leave no line feed behind.
    if (!out.empty()) out += '\n';
    out += part;
  }
  return out;
}

// Begins and ends with a line feed, so that splicing it between "{" and "}" puts the fields on
// lines of their own. It is a std::string so that literals can be joined to it with +.
const std::string kIssueFields =
    "\n"
    "  id identifier title url priority\n"
    "  state { name type }\n"
    "  labels(first: 25) { nodes { name } }\n"
    "  projectMilestone { name }\n"
    "  project { id name initiatives(first: 1) { nodes { name } } }\n"
    "  relations(first: 25) { nodes { type relatedIssue { identifier } } }\n"
    "  inverseRelations(first: 25) { nodes { type issue { identifier state { type } } } }\n";
const std::string kProjectFields = "\n  id name slugId\n";

TEST(QueryTexts, AreExactlyWhatLinearIsSent) {
  struct Row {
    const char* name;
    std::string_view actual;
    std::string expected;
  };
  // Variables marked "!" must be supplied, while $after has no mark and may be left out, which is
  // how the first page of a paged query is asked for. Page sizes such as "first: 50" are part of
  // the pinned text, too. The strings passed to lines hold no line feeds of their own except those
  // from the spliced field lists.
  const Row rows[] = {
      {"ISSUE_FIELDS", ISSUE_FIELDS, kIssueFields},
      {"PROJECT_FIELDS", PROJECT_FIELDS, kProjectFields},
      {"ISSUE_QUERY", ISSUE_QUERY, "query($id: String!) { issue(id: $id) {" + kIssueFields + "} }"},
      {"PROJECT_ISSUES_QUERY", PROJECT_ISSUES_QUERY,
       lines({"query($pid: String!, $after: String) {", "  project(id: $pid) {",
              "    issues(first: 50, after: $after) {", "      nodes {" + kIssueFields + "}",
              "      pageInfo { hasNextPage endCursor }", "    }", "  }", "}"})},
      {"ACTIVE_CYCLE_QUERY", ACTIVE_CYCLE_QUERY,
       lines({"query($after: String) {",
              "  issues(first: 50, after: $after, filter: { cycle: { isActive: { eq: true } } }) {",
              "    nodes {" + kIssueFields + "}", "    pageInfo { hasNextPage endCursor }", "  }",
              "}"})},
      {"PROJECT_QUERY", PROJECT_QUERY, "query($id: String!) { project(id: $id) { id name url } }"},
      {"PROJECT_SEARCH_QUERY", PROJECT_SEARCH_QUERY,
       lines({"query($q: String!) {",
              "  projects(first: 50, filter: { name: { containsIgnoreCase: $q } }) {",
              "    nodes { id name url }", "  }", "}"})},
      {"INITIATIVE_TREE_QUERY", INITIATIVE_TREE_QUERY,
       lines({"query {", "  initiatives(first: 50) {",
              "    nodes { id name projects(first: 50) { nodes {" + kProjectFields + "} } }", "  }",
              "}"})},
      {"PROJECT_LIST_QUERY", PROJECT_LIST_QUERY,
       "query { projects(first: 100) { nodes {" + kProjectFields + "} } }"},
      {"OPEN_ISSUES_QUERY", OPEN_ISSUES_QUERY,
       lines({"query($pid: String!) {", "  project(id: $pid) {",
              "    issues(first: 50, filter: { state: { type: { nin: [\"completed\", \"canceled\"] "
              "} } }) {",
              "      nodes { id identifier title state { type } }", "    }", "  }", "}"})},
      {"ISSUE_ID_QUERY", ISSUE_ID_QUERY, "query($id: String!) { issue(id: $id) { id } }"},
      {"COMMENT_CREATE_MUTATION", COMMENT_CREATE_MUTATION,
       lines({"mutation($id: String!, $body: String!) {",
              "  commentCreate(input: { issueId: $id, body: $body }) { success }", "}"})},
  };
  // The row name is printed on failure, since the long texts alone are hard to tell apart.
  for (const auto& row : rows) EXPECT_EQ(std::string(row.actual), row.expected) << row.name;
}

}  // namespace
}  // namespace kelm::linear
