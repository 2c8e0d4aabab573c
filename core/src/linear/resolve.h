#pragma once
// Target resolution: turns the free text an operator types or pastes (an issue
// key, a Linear issue or project link, bare or as a Markdown link, the words
// cycle/active/current, or a project name) into the Linear issues it stands
// for. Every call asks Linear anew and blocks its thread for the requests it
// sends, one after another: run on the task pool. Any thread; no shared state
// but the client and the compiled patterns.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "linear/client.h"
#include "linear/error.h"
#include "linear/issue.h"

namespace kelm::linear::resolve {

enum class TargetKind { Project, Cycle, Issue, Free };

struct ResolvedTarget {
  std::string label;  // project name (link), issue key (link), else the text as typed
  std::string name;   // the project's name for project targets; empty otherwise
  std::vector<LinearIssue> issues;
  TargetKind kind = TargetKind::Free;
};

struct ProjectRecord {
  std::string id;
  std::string name;
  std::string url;
};

// id, name and url of a project node; empty texts where absent or mistyped.
ProjectRecord project_from_json(const nlohmann::json& node);

// The variables with "after" set to the cursor when it is not empty, else unchanged.
nlohmann::json with_after_cursor(nlohmann::json variables, std::string_view cursor);

// Checks each page's data before its issues are taken; an error ends the fetch.
using PageCheck = std::function<std::optional<LinearError>(const nlohmann::json& data)>;

// Cursor paging: asks page after page (the first without "after"), appending
// the issues at nodes_pointer, while the page info at page_info_prefix has a
// next page with a non-empty cursor. Stops as well when the server answers with
// the cursor it was just sent. Any error discards what was collected.
LinearResult<std::vector<LinearIssue>> fetch_all_pages(
    const LinearClient& client, std::string_view query, const nlohmann::json& variables,
    std::string_view nodes_pointer, std::string_view page_info_prefix, const PageCheck& check = {});

// One issue by key or id; NotFound with the key or id as given when Linear has none.
LinearResult<LinearIssue> fetch_issue(const LinearClient& client, std::string_view key_or_id);

// Every issue of a project, all states; NotFound("project <id>") for an unknown project.
LinearResult<std::vector<LinearIssue>> fetch_project_issues(const LinearClient& client,
                                                            std::string_view project_id);

// Resolves a target text; the first rule that applies decides. A blank target
// fails with Api("empty target"); a project search without hits is kind Free.
LinearResult<ResolvedTarget> resolve_target(const LinearClient& client, std::string_view target);

}  // namespace kelm::linear::resolve
