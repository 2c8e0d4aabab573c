#pragma once
// LinearIssue and its blockers as the system keeps them, read leniently from
// the issue nodes of Linear's answers: a missing or mistyped field becomes an
// empty text, an empty list or 0. Plain values; pure functions; any thread.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::linear {

// One issue that blocks another, with its state type.
struct BlockerRef {
  std::string identifier;
  std::string state_type;

  bool operator==(const BlockerRef&) const = default;
};

struct LinearIssue {
  std::string id;
  std::string identifier;  // the issue key: team key, hyphen, number
  std::string title;
  std::string url;
  std::string state_name;
  std::string state_type;           // in Linear's words: "started", "completed", "canceled", ...
  std::vector<std::string> labels;  // Linear's order; "" where a label has no name
  std::string milestone;
  std::int64_t priority = 0;
  std::string project_id;
  std::string project_name;
  std::string initiative;               // the first initiative of the issue's project
  std::vector<std::string> blocked_by;  // identifiers of the issues that block this one
  std::vector<BlockerRef> blockers;     // the same issues with their state types
  std::vector<std::string> blocks;      // identifiers of the issues this one blocks

  bool operator==(const LinearIssue&) const = default;
};

// The paging members of one page of a list.
struct PageInfo {
  bool has_next_page = false;
  std::string end_cursor;
};

// Builds an issue from a node selected with the issue fields; never fails.
LinearIssue issue_from_json(const nlohmann::json& node);

// The issues of the array at the pointer; empty when there is no array there.
std::vector<LinearIssue> issues_at(const nlohmann::json& value, std::string_view pointer);

// has_next_page from prefix + "/hasNextPage" (false unless a boolean) and
// end_cursor from prefix + "/endCursor" (empty unless a text).
PageInfo page_info_at(const nlohmann::json& value, std::string_view prefix);

// False only for "canceled" and "completed" (exact, case-sensitive).
bool is_open_issue_state(std::string_view state_type);

// The identifiers of the open blockers, in their order.
std::vector<std::string> open_blockers(const std::vector<BlockerRef>& blockers);

// Linear's priority number as an integer: truncated toward zero, saturated at
// the 64-bit limits, NaN and non-numbers giving 0.
std::int64_t priority_from_json(const nlohmann::json* value);

}  // namespace kelm::linear
