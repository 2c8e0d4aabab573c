#pragma once
// The read-only views of the tracker that the web UI shows: the tree of
// initiatives and their projects, the open issues of a project and the lookup
// of one issue, plus the "free" flag of issue nodes and the issue metadata
// copied into session rows. Values and pure functions, except the fetch_*
// and lookup_* calls, which block on Linear requests (run them on the task
// pool). Any thread.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "linear/client.h"
#include "linear/error.h"
#include "linear/issue.h"

namespace kelm::linear {

// The failure of every tree command when no Linear client could be built.
inline constexpr std::string_view NO_CLIENT_TEXT =
    "linear: не задан API-ключ (KELM_LINEAR_API_KEY)";
// The bucket of projects that no initiative holds.
inline constexpr std::string_view NO_INITIATIVE_ID = "no-initiative";
inline constexpr std::string_view NO_INITIATIVE_NAME = "Без initiative";
// The team put before a bare issue number when KELM_LINEAR_TEAM_KEY is unset.
inline constexpr std::string_view DEFAULT_TEAM_KEY = "DRAVO";

enum class TreeNodeKind { Init, Proj, Issue };

struct TreeNode {
  TreeNodeKind kind = TreeNodeKind::Issue;
  std::string id;
  std::string key;           // proj: slugId; issue: identifier; init: empty
  std::string name;          // initiative or project name, issue title
  std::optional<bool> free;  // issue nodes only
  std::vector<TreeNode> children;

  bool operator==(const TreeNode&) const = default;
};

// "init", "proj" or "issue".
std::string_view kind_word(TreeNodeKind kind);

// {"kind","id","key","name","free","children"} in this order.
nlohmann::ordered_json tree_node_to_json(const TreeNode& node);
nlohmann::ordered_json tree_nodes_to_json(const std::vector<TreeNode>& nodes);

// Issue nodes of an array of issue nodes (none when not an array); free is
// false when the state type is "started".
std::vector<TreeNode> tree_nodes_from_issues(const nlohmann::json& issue_nodes);
// A project node, with the issue nodes of its "/issues/nodes" when it carries them.
TreeNode project_node_from_json(const nlohmann::json& project);
// An initiative node with its "/projects/nodes" as children.
TreeNode initiative_node_from_json(const nlohmann::json& initiative);
// The project nodes whose id is not in seen, in order (doubles kept).
std::vector<TreeNode> new_project_nodes(const nlohmann::json& project_nodes,
                                        const std::set<std::string>& seen);
// The initiatives of the first answer's data, then the bucket of the second
// answer's projects that no initiative holds, when there is one.
std::vector<TreeNode> assemble_tree(const nlohmann::json& initiative_data,
                                    const nlohmann::json& project_data);

// The issue node of a resolved issue.
TreeNode issue_node_from(const LinearIssue& issue);

// Sets free = false on every issue node (depth-first) whose key is taken.
void mark_taken_issues(std::vector<TreeNode>& nodes, const std::set<std::string>& taken);

// True for "<ASCII letters>-<ASCII digits>" cut at the first "-".
bool is_issue_key(std::string_view text);

// The key a lookup resolves: trimmed and upper-cased; a bare number becomes
// "<team>-<number>".
std::string lookup_key(std::string_view typed, std::string_view team);
// KELM_LINEAR_TEAM_KEY when set (also when empty), else DEFAULT_TEAM_KEY.
std::string lookup_team_key(const util::EnvLookup& env);
std::string lookup_team_key();

// Two requests (initiatives, then projects); either failing fails the tree.
LinearResult<std::vector<TreeNode>> fetch_tree(const LinearClient& client);
// The open issues of a project (at most 50) as issue nodes, not yet marked;
// NotFound("project <id>") when Linear has no such project.
LinearResult<std::vector<TreeNode>> fetch_open_issue_nodes(const LinearClient& client,
                                                           std::string_view project_id);
// The node of the first issue the key resolves to (not yet marked); nullopt
// when Linear does not know it or it stands for no issue.
LinearResult<std::optional<TreeNode>> lookup_issue_node(const LinearClient& client,
                                                        std::string_view key);

// The issue metadata of a session row (registry::set_issue_meta stores the
// labels joined with ",").
struct IssueMeta {
  std::vector<std::string> labels;  // label names in Linear's order
  std::string project_name;
  std::string initiative;
  std::string linear_state;  // the state's name, not its type
  std::int64_t priority = 0;

  bool operator==(const IssueMeta&) const = default;
};
IssueMeta issue_meta_of(const LinearIssue& issue);

// The metadata of the first issue the key resolves to; nullopt when the key
// is not an issue key, on any Linear error, or when it stands for no issue.
// Never fails: a session keeps its old metadata then.
std::optional<IssueMeta> fetch_issue_meta(const LinearClient& client, std::string_view key);

}  // namespace kelm::linear
