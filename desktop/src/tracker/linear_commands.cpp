/*
 * Answers the page's tracker queries by fetching from Linear and turning the nodes into JSON.
 * Arguments are checked first, then the client, so neither failure costs a request. The two issue
 * queries then read the session registry and mark the issues that local sessions hold; the tree
 * query does not touch the registry.
 */
#include "tracker/linear_commands.h"

#include <set>
#include <string>

#include "commands/app_state.h"
#include "linear/tree.h"

namespace kelm::desktop {

namespace {

// The keys of the sessions that are not archived: their issues are taken.
Result<std::set<std::string>> taken_issue_keys(registry::Registry& registry) {
  // A registry failure is passed up and fails the whole command, so issues are not shown as free
  // just because the sessions could not be read.
  auto sessions = registry.list_sessions();
  if (!sessions) return tl::unexpected(sessions.error());
  std::set<std::string> taken;
  for (const auto& session : *sessions) {
    // One session that is not archived is enough: if ABC-1 has an archived and an active session,
    // it is taken. Sessions without a key hold no issue.
    if (session.tab != registry::Tab::kArchived && !session.key.empty()) taken.insert(session.key);
  }
  return taken;
}

shell::CommandResult no_client() { return fail(std::string(linear::NO_CLIENT_TEXT)); }

shell::CommandResult linear_tree(const CommandContext& ctx, const CommandArgs&) {
  const linear::LinearClientPtr& client = ctx.state->linear;
  if (!client) return no_client();
  auto tree = linear::fetch_tree(*client);
  if (!tree) return fail(tree.error().text());
  return linear::tree_nodes_to_json(*tree);
}

shell::CommandResult linear_project_issues(const CommandContext& ctx, const CommandArgs& args) {
  auto project_id = args.text("projectId");
  if (!project_id) return tl::unexpected(project_id.error());
  const linear::LinearClientPtr& client = ctx.state->linear;
  if (!client) return no_client();
  auto issues = linear::fetch_open_issue_nodes(*client, *project_id);
  if (!issues) return fail(issues.error().text());
  // Read after the request to Linear, so a session registered while that request was running still
  // counts.
  auto taken = taken_issue_keys(*ctx.state->registry);
  if (!taken) return tl::unexpected(taken.error());
  linear::mark_taken_issues(*issues, *taken);
  return linear::tree_nodes_to_json(*issues);
}

shell::CommandResult linear_lookup_issue(const CommandContext& ctx, const CommandArgs& args) {
  auto typed = args.text("key");
  if (!typed) return tl::unexpected(typed.error());
  const linear::LinearClientPtr& client = ctx.state->linear;
  if (!client) return no_client();
  // The team key lets a bare number be completed to a full issue key.
  const std::string key = linear::lookup_key(*typed, linear::lookup_team_key());
  auto node = linear::lookup_issue_node(*client, key);
  if (!node) return fail(node.error().text());
  // The outer result tells whether the request worked, the inner one whether an issue was found.
  // Finding none is a success with a JSON null.
  if (!*node) return nullptr;
  auto taken = taken_issue_keys(*ctx.state->registry);
  if (!taken) return tl::unexpected(taken.error());
  // mark_taken_issues works on a list, so the single node is moved into a list of one and read
  // back from it.
  std::vector<linear::TreeNode> nodes{std::move(**node)};
  linear::mark_taken_issues(nodes, *taken);
  return linear::tree_node_to_json(nodes.front());
}

}  // namespace

void define_linear_commands(Dispatcher& d) {
  d.define("linear_tree", linear_tree);
  d.define("linear_project_issues", linear_project_issues);
  d.define("linear_lookup_issue", linear_lookup_issue);
}

}  // namespace kelm::desktop
