#pragma once
// Every GraphQL text the system sends to Linear. Linear sees these bytes
// exactly, so they are kept verbatim here and nowhere else.
#include <string_view>

namespace kelm::linear {

#define KELM_LINEAR_ISSUE_FIELDS                                            \
  "\n"                                                                      \
  "  id identifier title url priority\n"                                    \
  "  state { name type }\n"                                                 \
  "  labels(first: 25) { nodes { name } }\n"                                \
  "  projectMilestone { name }\n"                                           \
  "  project { id name initiatives(first: 1) { nodes { name } } }\n"        \
  "  relations(first: 25) { nodes { type relatedIssue { identifier } } }\n" \
  "  inverseRelations(first: 25) { nodes { type issue { identifier state { type } } } }\n"

#define KELM_LINEAR_PROJECT_FIELDS "\n  id name slugId\n"

// The selection of an issue node, read by issue_from_json.
inline constexpr std::string_view ISSUE_FIELDS = KELM_LINEAR_ISSUE_FIELDS;
// The selection of a project node in the tree queries.
inline constexpr std::string_view PROJECT_FIELDS = KELM_LINEAR_PROJECT_FIELDS;

// Variables: id (issue key or id). Data: "issue".
inline constexpr std::string_view ISSUE_QUERY =
    "query($id: String!) { issue(id: $id) {" KELM_LINEAR_ISSUE_FIELDS "} }";

// Variables: pid, after (from the second page on). Data: "project",
// "/project/issues/nodes", "/project/issues/pageInfo".
inline constexpr std::string_view PROJECT_ISSUES_QUERY =
    "query($pid: String!, $after: String) {\n"
    "  project(id: $pid) {\n"
    "    issues(first: 50, after: $after) {\n"
    "      nodes {" KELM_LINEAR_ISSUE_FIELDS
    "}\n"
    "      pageInfo { hasNextPage endCursor }\n"
    "    }\n"
    "  }\n"
    "}";

// Variables: after (from the second page on). Data: "/issues/nodes", "/issues/pageInfo".
inline constexpr std::string_view ACTIVE_CYCLE_QUERY =
    "query($after: String) {\n"
    "  issues(first: 50, after: $after, filter: { cycle: { isActive: { eq: true } } }) {\n"
    "    nodes {" KELM_LINEAR_ISSUE_FIELDS
    "}\n"
    "    pageInfo { hasNextPage endCursor }\n"
    "  }\n"
    "}";

// Variables: id (project slug id). Data: "project" with id, name, url.
inline constexpr std::string_view PROJECT_QUERY =
    "query($id: String!) { project(id: $id) { id name url } }";

// Variables: q (search text). Data: "/projects/nodes" with id, name, url.
inline constexpr std::string_view PROJECT_SEARCH_QUERY =
    "query($q: String!) {\n"
    "  projects(first: 50, filter: { name: { containsIgnoreCase: $q } }) {\n"
    "    nodes { id name url }\n"
    "  }\n"
    "}";

// No variables. Data: "/initiatives/nodes" and their "/projects/nodes".
inline constexpr std::string_view INITIATIVE_TREE_QUERY =
    "query {\n"
    "  initiatives(first: 50) {\n"
    "    nodes { id name projects(first: 50) { nodes {" KELM_LINEAR_PROJECT_FIELDS
    "} } }\n"
    "  }\n"
    "}";

// No variables. Data: "/projects/nodes".
inline constexpr std::string_view PROJECT_LIST_QUERY =
    "query { projects(first: 100) { nodes {" KELM_LINEAR_PROJECT_FIELDS "} } }";

// Variables: pid. Data: "/project/issues/nodes" (open issues only).
inline constexpr std::string_view OPEN_ISSUES_QUERY =
    "query($pid: String!) {\n"
    "  project(id: $pid) {\n"
    "    issues(first: 50, filter: { state: { type: { nin: [\"completed\", \"canceled\"] } } }) {\n"
    "      nodes { id identifier title state { type } }\n"
    "    }\n"
    "  }\n"
    "}";

// Variables: id (issue key). Data: "/issue/id".
inline constexpr std::string_view ISSUE_ID_QUERY = "query($id: String!) { issue(id: $id) { id } }";

// Variables: id (issue id), body (comment text). Data: "/commentCreate/success".
inline constexpr std::string_view COMMENT_CREATE_MUTATION =
    "mutation($id: String!, $body: String!) {\n"
    "  commentCreate(input: { issueId: $id, body: $body }) { success }\n"
    "}";

#undef KELM_LINEAR_ISSUE_FIELDS
#undef KELM_LINEAR_PROJECT_FIELDS

}  // namespace kelm::linear
