/*
 * Maps JSON issue nodes to LinearIssue through fixed JSON pointers, leaning on the lenient readers
 * so that an odd field does not stop the rest. issues_at builds one issue per array element,
 * page_info_at reads the paging members, and open_blockers filters blockers by the state type
 * stored with each.
 */
#include "linear/issue.h"

#include <cmath>
#include <limits>
#include <string>

#include "linear/json_read.h"

namespace kelm::linear {

std::int64_t priority_from_json(const nlohmann::json* value) {
  if (value == nullptr || !value->is_number()) return 0;
  const double number = value->get<double>();
  // NaN compares false with both limits below and would reach the cast, whose result is then
  // undefined.
  if (std::isnan(number)) return 0;
  // 2^63 is exactly representable; every double below it and at or above -2^63
  // converts without overflow once truncated.
  constexpr double kTwoPow63 = 9223372036854775808.0;
  // The limits are uneven: 2^63 is one more than the largest 64-bit integer and must saturate,
  // while -2^63 still fits. In between, 2.9 gives 2 and -2.9 gives -2.
  if (number >= kTwoPow63) return std::numeric_limits<std::int64_t>::max();
  if (number < -kTwoPow63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::trunc(number));
}

LinearIssue issue_from_json(const nlohmann::json& node) {
  LinearIssue issue;
  issue.id = json_string_at(node, "/id");
  issue.identifier = json_string_at(node, "/identifier");
  issue.title = json_string_at(node, "/title");
  issue.url = json_string_at(node, "/url");
  issue.state_name = json_string_at(node, "/state/name");
  issue.state_type = json_string_at(node, "/state/type");
  if (const nlohmann::json* labels = json_array_at(node, "/labels/nodes")) {
    for (const auto& label : *labels) issue.labels.push_back(json_string_at(label, "/name"));
  }
  issue.milestone = json_string_at(node, "/projectMilestone/name");
  issue.priority = priority_from_json(json_at(node, "/priority"));
  issue.project_id = json_string_at(node, "/project/id");
  issue.project_name = json_string_at(node, "/project/name");
  issue.initiative = json_string_at(node, "/project/initiatives/nodes/0/name");
  if (const nlohmann::json* relations = json_array_at(node, "/relations/nodes")) {
    for (const auto& relation : *relations) {
      // Seen from this issue, "blocks" means that it blocks relatedIssue; relations of other types
      // are skipped.
      if (json_string_at(relation, "/type") != "blocks") continue;
      std::string identifier = json_string_at(relation, "/relatedIssue/identifier");
      if (!identifier.empty()) issue.blocks.push_back(std::move(identifier));
    }
  }
  // Here the other issue owns the relation, so the blocker stands under "/issue". If A blocks B,
  // reading B finds A here.
  if (const nlohmann::json* inverse = json_array_at(node, "/inverseRelations/nodes")) {
    for (const auto& relation : *inverse) {
      if (json_string_at(relation, "/type") != "blocks") continue;
      std::string identifier = json_string_at(relation, "/issue/identifier");
      if (identifier.empty()) continue;
      // Copied first, because the next statement moves the text away. Both lists get one entry per
      // blocker, so their positions match.
      issue.blocked_by.push_back(identifier);
      issue.blockers.push_back(
          {std::move(identifier), json_string_at(relation, "/issue/state/type")});
    }
  }
  return issue;
}

std::vector<LinearIssue> issues_at(const nlohmann::json& value, std::string_view pointer) {
  std::vector<LinearIssue> issues;
  if (const nlohmann::json* nodes = json_array_at(value, pointer)) {
    issues.reserve(nodes->size());
    // An element that is no object still yields an issue with empty fields, so the result is as
    // long as the array.
    for (const auto& node : *nodes) issues.push_back(issue_from_json(node));
  }
  return issues;
}

PageInfo page_info_at(const nlohmann::json& value, std::string_view prefix) {
  PageInfo info;
  const std::string base(prefix);
  // A missing flag reads as the last page. With the prefix "/issues/pageInfo" the pointer is
  // "/issues/pageInfo/hasNextPage".
  if (const nlohmann::json* more = json_at(value, base + "/hasNextPage");
      more != nullptr && more->is_boolean()) {
    info.has_next_page = more->get<bool>();
  }
  info.end_cursor = json_string_at(value, base + "/endCursor");
  return info;
}

bool is_open_issue_state(std::string_view state_type) {
  // An empty or unknown type counts as open, so a blocker whose state could not be read still
  // appears in open_blockers.
  return state_type != "canceled" && state_type != "completed";
}

std::vector<std::string> open_blockers(const std::vector<BlockerRef>& blockers) {
  std::vector<std::string> open;
  for (const auto& blocker : blockers) {
    if (is_open_issue_state(blocker.state_type)) open.push_back(blocker.identifier);
  }
  return open;
}

}  // namespace kelm::linear
