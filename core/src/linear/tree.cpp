/*
 * Builds the tree of initiatives, projects and issues, and looks up single issues. fetch_tree
 * joins two queries through assemble_tree, while fetch_open_issue_nodes loads a project's issues
 * separately. Nodes made from raw JSON and from LinearIssue records have the same shape, so
 * mark_taken_issues and the JSON writers treat them alike. The single-issue lookups go through
 * resolve_target and keep only the first issue it returns.
 */
#include "linear/tree.h"

#include "linear/json_read.h"
#include "linear/queries.h"
#include "linear/resolve.h"
#include "util/env.h"
#include "util/text.h"

namespace kelm::linear {
namespace {

// Empty text fails, which is what makes is_issue_key refuse "-12" and "ENG-" and keeps lookup_key
// from adding a team to nothing.
bool all_ascii(std::string_view text, bool (*test)(char)) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!test(c)) return false;
  }
  return true;
}

bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string_view kind_word(TreeNodeKind kind) {
  // Without a default case, compilers can warn when a new kind is not handled; the return after
  // the switch covers values outside the enum.
  switch (kind) {
    case TreeNodeKind::Init:
      return "init";
    case TreeNodeKind::Proj:
      return "proj";
    case TreeNodeKind::Issue:
      return "issue";
  }
  return "issue";
}

// Calls tree_nodes_to_json for the children, which calls back here, so the whole subtree is
// written. The ordered type keeps the members in the order they are set.
nlohmann::ordered_json tree_node_to_json(const TreeNode& node) {
  nlohmann::ordered_json out;
  out["kind"] = kind_word(node.kind);
  out["id"] = node.id;
  out["key"] = node.key;
  out["name"] = node.name;
  // Written as null when there is no value, so the member is present in every node.
  out["free"] = node.free ? nlohmann::ordered_json(*node.free) : nlohmann::ordered_json();
  out["children"] = tree_nodes_to_json(node.children);
  return out;
}

nlohmann::ordered_json tree_nodes_to_json(const std::vector<TreeNode>& nodes) {
  // Made an array explicitly, because a default value is null and a node without children would
  // then print null instead of [].
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& node : nodes) out.push_back(tree_node_to_json(node));
  return out;
}

std::vector<TreeNode> tree_nodes_from_issues(const nlohmann::json& issue_nodes) {
  std::vector<TreeNode> nodes;
  if (!issue_nodes.is_array()) return nodes;
  for (const auto& issue : issue_nodes) {
    // An issue is free unless its state type is "started". A completed one would count as free
    // too, so leaving those out is up to the query, as OPEN_ISSUES_QUERY does.
    nodes.push_back({TreeNodeKind::Issue,
                     json_string_field(issue, "id"),
                     json_string_field(issue, "identifier"),
                     json_string_field(issue, "title"),
                     json_string_at(issue, "/state/type") != "started",
                     {}});
  }
  return nodes;
}

TreeNode project_node_from_json(const nlohmann::json& project) {
  // A project has neither a free nor a taken state, so that field stays without a value;
  // initiatives do the same.
  TreeNode node{TreeNodeKind::Proj,
                json_string_field(project, "id"),
                json_string_field(project, "slugId"),
                json_string_field(project, "name"),
                std::nullopt,
                {}};
  // The tree queries select no issues for a project, so nodes built from them have no children at
  // this point.
  if (const nlohmann::json* issues = json_array_at(project, "/issues/nodes")) {
    node.children = tree_nodes_from_issues(*issues);
  }
  return node;
}

TreeNode initiative_node_from_json(const nlohmann::json& initiative) {
  TreeNode node{TreeNodeKind::Init,
                json_string_field(initiative, "id"),
                "",
                json_string_field(initiative, "name"),
                std::nullopt,
                {}};
  if (const nlohmann::json* projects = json_array_at(initiative, "/projects/nodes")) {
    for (const auto& project : *projects) node.children.push_back(project_node_from_json(project));
  }
  return node;
}

std::vector<TreeNode> new_project_nodes(const nlohmann::json& project_nodes,
                                        const std::set<std::string>& seen) {
  std::vector<TreeNode> nodes;
  if (!project_nodes.is_array()) return nodes;
  for (const auto& project : project_nodes) {
    TreeNode node = project_node_from_json(project);
    // Projects are compared by id, so two with the same name remain separate.
    if (!seen.contains(node.id)) nodes.push_back(std::move(node));
  }
  return nodes;
}

std::vector<TreeNode> assemble_tree(const nlohmann::json& initiative_data,
                                    const nlohmann::json& project_data) {
  std::vector<TreeNode> tree;
  std::set<std::string> seen;
  if (const nlohmann::json* initiatives = json_array_at(initiative_data, "/initiatives/nodes")) {
    for (const auto& initiative : *initiatives) {
      TreeNode node = initiative_node_from_json(initiative);
      // The ids are gathered before the node is moved into the tree, and from all initiatives
      // before any leftover is picked. A project listed under two initiatives appears under both.
      for (const auto& project : node.children) seen.insert(project.id);
      tree.push_back(std::move(node));
    }
  }
  const nlohmann::json* projects = json_array_at(project_data, "/projects/nodes");
  std::vector<TreeNode> leftover =
      projects != nullptr ? new_project_nodes(*projects, seen) : std::vector<TreeNode>();
  // With P1 under an initiative and P1 and P2 in the project list, only P2 lands in the extra
  // group. When nothing is left over, the group is not added.
  if (!leftover.empty()) {
    tree.push_back({TreeNodeKind::Init, std::string(NO_INITIATIVE_ID), "",
                    std::string(NO_INITIATIVE_NAME), std::nullopt, std::move(leftover)});
  }
  return tree;
}

TreeNode issue_node_from(const LinearIssue& issue) {
  return {TreeNodeKind::Issue,           issue.id, issue.identifier, issue.title,
          issue.state_type != "started", {}};
}

// Walks every level and compares issue keys exactly, including case. It only ever clears the free
// mark, so an issue that is already started stays not free.
void mark_taken_issues(std::vector<TreeNode>& nodes, const std::set<std::string>& taken) {
  for (auto& node : nodes) {
    if (node.kind == TreeNodeKind::Issue && taken.contains(node.key)) node.free = false;
    mark_taken_issues(node.children, taken);
  }
}

bool is_issue_key(std::string_view text) {
  // Splitting at the first hyphen refuses "ENG-12-3", because the rest, "12-3", is not all digits.
  // Letters of either case pass.
  const std::size_t hyphen = text.find('-');
  if (hyphen == std::string_view::npos) return false;
  return all_ascii(text.substr(0, hyphen), ascii_letter) &&
         all_ascii(text.substr(hyphen + 1), ascii_digit);
}

// With team "ENG", " 42 " and "eng-42" both give "ENG-42". Other text comes back trimmed and
// upper-cased, without a check that it is a key.
std::string lookup_key(std::string_view typed, std::string_view team) {
  std::string key = util::unicode_upper(util::trim(typed));
  if (all_ascii(key, ascii_digit)) return std::string(team) + "-" + key;
  return key;
}

std::string lookup_team_key(const util::EnvLookup& env) {
  return env("KELM_LINEAR_TEAM_KEY").value_or(std::string(DEFAULT_TEAM_KEY));
}

std::string lookup_team_key() { return lookup_team_key(&util::env_value); }

LinearResult<std::vector<TreeNode>> fetch_tree(const LinearClient& client) {
  // The two requests run one after the other, and an error in either fails the whole tree, so a
  // partial tree is not returned.
  auto initiatives = client.graphql(INITIATIVE_TREE_QUERY, nullptr);
  if (!initiatives) return fail(std::move(initiatives.error()));
  auto projects = client.graphql(PROJECT_LIST_QUERY, nullptr);
  if (!projects) return fail(std::move(projects.error()));
  return assemble_tree(*initiatives, *projects);
}

LinearResult<std::vector<TreeNode>> fetch_open_issue_nodes(const LinearClient& client,
                                                           std::string_view project_id) {
  auto data = client.graphql(OPEN_ISSUES_QUERY, {{"pid", std::string(project_id)}});
  if (!data) return fail(std::move(data.error()));
  const nlohmann::json* project = json_at(*data, "/project");
  // Separates an unknown project, which is an error, from a known one with no open issues, which
  // gives an empty list.
  if (project == nullptr || project->is_null()) {
    return fail(LinearError::not_found("project " + std::string(project_id)));
  }
  const nlohmann::json* issues = json_array_at(*data, "/project/issues/nodes");
  return issues != nullptr ? tree_nodes_from_issues(*issues) : std::vector<TreeNode>();
}

LinearResult<std::optional<TreeNode>> lookup_issue_node(const LinearClient& client,
                                                        std::string_view key) {
  auto resolved = resolve::resolve_target(client, key);
  if (!resolved) {
    // Not found is an answer here, not a failure: the result succeeds with no node. Other errors
    // are passed on, so callers can tell a missing issue from a failed request.
    if (resolved.error().kind() == LinearError::Kind::NotFound) return std::optional<TreeNode>();
    return fail(std::move(resolved.error()));
  }
  // A project search without hits succeeds with no issues, so it ends here and not in the branch
  // above.
  if (resolved->issues.empty()) return std::optional<TreeNode>();
  return std::optional<TreeNode>(issue_node_from(resolved->issues.front()));
}

IssueMeta issue_meta_of(const LinearIssue& issue) {
  return {issue.labels, issue.project_name, issue.initiative, issue.state_name, issue.priority};
}

std::optional<IssueMeta> fetch_issue_meta(const LinearClient& client, std::string_view key) {
  // Must come first: resolve_target would take other text as a link, a cycle word or a project
  // name and could return some unrelated issue.
  if (!is_issue_key(key)) return std::nullopt;
  auto resolved = resolve::resolve_target(client, key);
  // Every error ends as no value, so the caller cannot tell an unknown issue from a failed
  // request.
  if (!resolved || resolved->issues.empty()) return std::nullopt;
  return issue_meta_of(resolved->issues.front());
}

}  // namespace kelm::linear
