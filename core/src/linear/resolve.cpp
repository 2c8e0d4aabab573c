/*
 * Turns a target text into issues by trying the most specific readings first and a project name
 * search last. resolve_target strips a Markdown wrapper, picks the reading and sends the matching
 * queries. Project targets first learn the project's own id and then, like the active cycle,
 * collect their issues through fetch_all_pages. Errors travel up unchanged as LinearResult, and
 * nothing is kept between calls.
 */
#include "linear/resolve.h"

#include <spdlog/spdlog.h>

#include "linear/json_read.h"
#include "linear/patterns.h"
#include "linear/queries.h"
#include "util/text.h"

namespace kelm::linear::resolve {
namespace {

// The match may start anywhere in the text, so a pattern that must cover all of it carries its own
// anchors, as md_re does.
std::optional<std::string> first_group(const re2::RE2& re, std::string_view text) {
  std::string group;
  if (!re2::RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re, &group)) {
    return std::nullopt;
  }
  return group;
}

// The project id is the short id after the slug's last hyphen.
std::string project_id_of_slug(const std::string& slug) {
  // "web-app-1a2b" gives "1a2b". A slug with no hyphen, or with one at its very end, is used whole
  // so that the id is not cut to nothing.
  const std::size_t hyphen = slug.rfind('-');
  if (hyphen == std::string::npos || hyphen + 1 == slug.size()) return slug;
  return slug.substr(hyphen + 1);
}

// Shared by the link lookup and the page check, so that an absent or null project becomes NotFound
// instead of a project without issues.
std::optional<LinearError> require_project(const nlohmann::json& data, std::string_view id) {
  const nlohmann::json* project = json_at(data, "/project");
  if (project == nullptr || project->is_null()) {
    return LinearError::not_found("project " + std::string(id));
  }
  return std::nullopt;
}

// Lower-casing ASCII suffices: no other character lower-cases into the ASCII
// letters of these words.
bool is_cycle_word(std::string_view text) {
  const std::string lower = util::ascii_lower(text);
  return lower == "cycle" || lower == "active" || lower == "current";
}

LinearResult<ResolvedTarget> resolve_project_link(const LinearClient& client,
                                                  const std::string& slug) {
  const std::string id = project_id_of_slug(slug);
  auto data = client.graphql(PROJECT_QUERY, {{"id", id}});
  if (!data) return fail(std::move(data.error()));
  // This has to come before the next line, which dereferences the "/project" pointer without
  // testing it.
  if (auto missing = require_project(*data, id)) return fail(std::move(*missing));
  const ProjectRecord project = project_from_json(*json_at(*data, "/project"));
  // Paging uses the id from Linear's answer, not the short id cut from the slug.
  auto issues = fetch_project_issues(client, project.id);
  if (!issues) return fail(std::move(issues.error()));
  return ResolvedTarget{project.name, project.name, std::move(*issues), TargetKind::Project};
}

LinearResult<ResolvedTarget> search_project(const LinearClient& client, const std::string& text) {
  auto data = client.graphql(PROJECT_SEARCH_QUERY, {{"q", text}});
  if (!data) return fail(std::move(data.error()));
  const nlohmann::json* nodes = json_array_at(*data, "/projects/nodes");
  // No hit is a success of kind Free with no issues, so callers must look at the kind or the list,
  // not only at the error.
  if (nodes == nullptr || nodes->empty()) return ResolvedTarget{text, "", {}, TargetKind::Free};
  // The query matches names that merely contain the text, so the first hit is only the fallback.
  // For "web" with hits "Website" and "Web", the loop picks "Web"; with only "Website" and
  // "Webshop" it stays with "Website".
  const nlohmann::json* chosen = &nodes->front();
  for (const auto& node : *nodes) {
    if (util::ascii_iequals(json_string_field(node, "name"), text)) {
      chosen = &node;
      break;
    }
  }
  const ProjectRecord project = project_from_json(*chosen);
  auto issues = fetch_project_issues(client, project.id);
  if (!issues) return fail(std::move(issues.error()));
  return ResolvedTarget{text, project.name, std::move(*issues), TargetKind::Project};
}

}  // namespace

ProjectRecord project_from_json(const nlohmann::json& node) {
  return {json_string_field(node, "id"), json_string_field(node, "name"),
          json_string_field(node, "url")};
}

nlohmann::json with_after_cursor(nlohmann::json variables, std::string_view cursor) {
  if (cursor.empty()) return variables;
  // Setting a key on an array or a plain value throws in nlohmann, so anything but an object is
  // replaced by an empty object first.
  if (!variables.is_object()) variables = nlohmann::json::object();
  variables["after"] = std::string(cursor);
  return variables;
}

LinearResult<std::vector<LinearIssue>> fetch_all_pages(
    const LinearClient& client, std::string_view query, const nlohmann::json& variables,
    std::string_view nodes_pointer, std::string_view page_info_prefix, const PageCheck& check) {
  std::vector<LinearIssue> collected;
  // Empty stands for the first page, for which with_after_cursor adds no "after".
  std::string cursor;
  while (true) {
    auto data = client.graphql(query, with_after_cursor(variables, cursor));
    if (!data) return fail(std::move(data.error()));
    // Runs before the issues are read, because a null project would otherwise look like an empty
    // last page and end as a successful empty list.
    if (check) {
      if (auto error = check(*data)) return fail(std::move(*error));
    }
    for (auto& issue : issues_at(*data, nodes_pointer)) collected.push_back(std::move(issue));
    PageInfo page = page_info_at(*data, page_info_prefix);
    // An empty cursor has to end the loop even if a next page is announced, since sending it would
    // ask for the first page again.
    if (!page.has_next_page || page.end_cursor.empty()) break;
    // A server that hands back the cursor it was sent would be asked for the
    // same page for ever.
    if (page.end_cursor == cursor) {
      spdlog::warn("linear: paging stopped, the server repeated its cursor");
      break;
    }
    // Stored only after the comparison above, which needs the cursor that was sent for this page.
    cursor = std::move(page.end_cursor);
  }
  return collected;
}

LinearResult<LinearIssue> fetch_issue(const LinearClient& client, std::string_view key_or_id) {
  auto data = client.graphql(ISSUE_QUERY, {{"id", std::string(key_or_id)}});
  if (!data) return fail(std::move(data.error()));
  const nlohmann::json* issue = json_at(*data, "/issue");
  if (issue == nullptr || issue->is_null()) {
    return fail(LinearError::not_found(std::string(key_or_id)));
  }
  return issue_from_json(*issue);
}

LinearResult<std::vector<LinearIssue>> fetch_project_issues(const LinearClient& client,
                                                            std::string_view project_id) {
  const std::string id(project_id);
  // The lambda holds id by reference. That is sound because fetch_all_pages calls it only while
  // running, and id lives until this function returns.
  return fetch_all_pages(client, PROJECT_ISSUES_QUERY, {{"pid", id}}, "/project/issues/nodes",
                         "/project/issues/pageInfo",
                         [&id](const nlohmann::json& data) { return require_project(data, id); });
}

LinearResult<ResolvedTarget> resolve_target(const LinearClient& client, std::string_view target) {
  const std::string_view trimmed = util::trim(target);
  // A text that is not one whole Markdown link is used as trimmed. From here on, a wrapped and a
  // bare link take the same path.
  const std::string text = first_group(patterns::md_re(), trimmed).value_or(std::string(trimmed));
  if (text.empty()) return fail(LinearError::api("empty target"));

  // Links are searched for inside the text, so words around them are ignored, and a text with both
  // an issue and a project link resolves to the issue.
  if (auto key = first_group(patterns::issue_re(), text)) {
    const std::string upper = util::ascii_upper(*key);
    auto issue = fetch_issue(client, upper);
    if (!issue) return fail(std::move(issue.error()));
    return ResolvedTarget{upper, "", {std::move(*issue)}, TargetKind::Issue};
  }
  if (auto slug = first_group(patterns::project_re(), text)) {
    return resolve_project_link(client, *slug);
  }
  // A bare key is upper-cased for the request only: "eng-12" asks for "ENG-12" but keeps the label
  // "eng-12", whereas an issue link is labelled with the upper-cased key.
  if (re2::RE2::FullMatch(re2::StringPiece(text), patterns::identifier_re())) {
    auto issue = fetch_issue(client, util::ascii_upper(text));
    if (!issue) return fail(std::move(issue.error()));
    return ResolvedTarget{text, "", {std::move(*issue)}, TargetKind::Issue};
  }
  // Tested before the project search, so a project named "Active" is reached by its link and not
  // by its bare name.
  if (is_cycle_word(text)) {
    auto issues = fetch_all_pages(client, ACTIVE_CYCLE_QUERY, nlohmann::json::object(),
                                  "/issues/nodes", "/issues/pageInfo");
    if (!issues) return fail(std::move(issues.error()));
    return ResolvedTarget{text, "", std::move(*issues), TargetKind::Cycle};
  }
  return search_project(client, text);
}

}  // namespace kelm::linear::resolve
