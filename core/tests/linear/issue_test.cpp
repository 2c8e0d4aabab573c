/*
 * Checks how Linear's JSON answers become records and how JSON pointers are followed. Literal JSON
 * goes through issue_from_json, priority_from_json, issues_at or page_info_at, and the result is
 * compared with plain values; the blockers read from a full node are then passed on to
 * open_blockers. Much of the input is deliberately incomplete or mistyped, because the readers are
 * expected to give empty values instead of failing. No server or shared state is involved, so the
 * tests can run in any order.
 */
#include "linear/issue.h"

#include <gtest/gtest.h>

#include <limits>

#include "linear/json_read.h"

namespace kelm::linear {
namespace {

using nlohmann::json;

TEST(IssueRecord, ReadsEveryFieldOfAFullNode) {
  // The lists mix good entries with near misses: a label without a name, a relation type in
  // another case, other relation types, and related issues without an identifier.
  const json node = json::parse(R"({
    "id": "uuid-1", "identifier": "ABC-12", "title": "Fix it", "url": "https://linear.app/t/issue/ABC-12",
    "priority": 2,
    "state": {"name": "In Progress", "type": "started"},
    "labels": {"nodes": [{"name": "bug"}, {"name": "ui"}, {}]},
    "projectMilestone": {"name": "M1"},
    "project": {"id": "p1", "name": "Mobile", "initiatives": {"nodes": [{"name": "Q1"}, {"name": "Q2"}]}},
    "relations": {"nodes": [
      {"type": "blocks", "relatedIssue": {"identifier": "ABC-20"}},
      {"type": "related", "relatedIssue": {"identifier": "ABC-21"}},
      {"type": "Blocks", "relatedIssue": {"identifier": "ABC-22"}},
      {"type": "blocks", "relatedIssue": {}}]},
    "inverseRelations": {"nodes": [
      {"type": "blocks", "issue": {"identifier": "ABC-5", "state": {"type": "completed"}}},
      {"type": "blocks", "issue": {"identifier": "ABC-6", "state": {"type": "Canceled"}}},
      {"type": "duplicate", "issue": {"identifier": "ABC-7"}},
      {"type": "blocks", "issue": {"state": {"type": "started"}}},
      {"type": "blocks", "issue": {"identifier": "ABC-8"}}]}
  })");
  const LinearIssue issue = issue_from_json(node);
  EXPECT_EQ(issue.id, "uuid-1");
  EXPECT_EQ(issue.identifier, "ABC-12");
  EXPECT_EQ(issue.title, "Fix it");
  EXPECT_EQ(issue.url, "https://linear.app/t/issue/ABC-12");
  EXPECT_EQ(issue.state_name, "In Progress");
  EXPECT_EQ(issue.state_type, "started");
  // A label without a name stays in the list as an empty string, so three nodes give three labels.
  EXPECT_EQ(issue.labels, (std::vector<std::string>{"bug", "ui", ""}));
  EXPECT_EQ(issue.milestone, "M1");
  EXPECT_EQ(issue.priority, 2);
  EXPECT_EQ(issue.project_id, "p1");
  EXPECT_EQ(issue.project_name, "Mobile");
  EXPECT_EQ(issue.initiative, "Q1");
  // Of four relations one survives: "related" is another type, "Blocks" fails the case-sensitive
  // comparison, and the last has no identifier.
  EXPECT_EQ(issue.blocks, (std::vector<std::string>{"ABC-20"}));
  // Finished blockers are listed here too; the duplicate and the entry without an identifier are
  // dropped.
  EXPECT_EQ(issue.blocked_by, (std::vector<std::string>{"ABC-5", "ABC-6", "ABC-8"}));
  // The state type is kept exactly as received, and a blocker without a state gets an empty one.
  EXPECT_EQ(issue.blockers, (std::vector<BlockerRef>{
                                {"ABC-5", "completed"}, {"ABC-6", "Canceled"}, {"ABC-8", ""}}));
  // ABC-5 is completed and drops out. "Canceled" with a capital and the empty state both count as
  // open, so an unknown state keeps blocking.
  EXPECT_EQ(open_blockers(issue.blockers), (std::vector<std::string>{"ABC-6", "ABC-8"}));
}

TEST(IssueRecord, MissingAndMistypedFieldsBecomeEmpty) {
  // Three roots that are not objects, then an object whose fields have the wrong type at various
  // depths. All must equal a default LinearIssue, so no partial value may leak through.
  const char* nodes[] = {
      "null",
      "[]",
      "\"text\"",
      R"({"id": 5, "identifier": null, "title": ["x"], "state": "open", "labels": {"nodes": "x"},
          "project": {"initiatives": {"nodes": []}}, "relations": {"nodes": {}},
          "inverseRelations": 3, "priority": "2", "projectMilestone": null})",
  };
  for (const char* text : nodes) {
    EXPECT_EQ(issue_from_json(json::parse(text)), LinearIssue{}) << text;
  }
}

TEST(IssuePriority, TruncatesTowardZeroAndSaturates) {
  struct Row {
    json value;
    std::int64_t priority;
  };
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  // Fractions are cut toward zero, so -1.5 gives -1. Numbers outside the int64 range are clamped,
  // since casting such a double is undefined and the largest unsigned value would wrap to -1.
  // Strings, booleans, null and NaN give 0.
  const Row rows[] = {
      {json(2.7), 2},
      {json(-1.5), -1},
      {json(4), 4},
      {json("2"), 0},
      {json(true), 0},
      {json(), 0},
      {json(1e300), kMax},
      {json(-1e300), kMin},
      {json(9223372036854775807LL), kMax},
      {json(18446744073709551615ULL), kMax},
      {json(-9223372036854775807LL - 1), kMin},
      {json(std::numeric_limits<double>::quiet_NaN()), 0},
      {json(std::numeric_limits<double>::infinity()), kMax},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(priority_from_json(&row.value), row.priority) << row.value.dump();
  }
  // A null pointer stands for an absent field and reads as 0, like a JSON null.
  EXPECT_EQ(priority_from_json(nullptr), 0);
}

TEST(IssueState, OnlyCanceledAndCompletedAreClosed) {
  struct Row {
    const char* state;
    bool open;
  };
  // The match is exact: another case, the spelling with two l's and an empty state all leave the
  // issue open.
  const Row rows[] = {{"canceled", false}, {"completed", false}, {"Canceled", true},
                      {"started", true},   {"", true},           {"cancelled", true}};
  for (const auto& row : rows) EXPECT_EQ(is_open_issue_state(row.state), row.open) << row.state;
}

TEST(IssuePaging, ReadsIssuesAndPageInfoLeniently) {
  const json data = json::parse(R"({"project": {"issues": {
      "nodes": [{"identifier": "A-1"}, {"identifier": "A-2"}],
      "pageInfo": {"hasNextPage": true, "endCursor": "c2"}}},
    "bad": {"nodes": {"identifier": "A-3"}, "pageInfo": {"hasNextPage": "yes", "endCursor": 3}}})");
  const auto issues = issues_at(data, "/project/issues/nodes");
  ASSERT_EQ(issues.size(), 2u);
  EXPECT_EQ(issues[1].identifier, "A-2");
  const PageInfo page = page_info_at(data, "/project/issues/pageInfo");
  EXPECT_TRUE(page.has_next_page);
  EXPECT_EQ(page.end_cursor, "c2");

  // "nodes" is an object here, and its value must not be taken for a one-element list.
  EXPECT_TRUE(issues_at(data, "/bad/nodes").empty());
  // The string "yes" is not a boolean and 3 is not a string, so both fields fall back to their
  // defaults and paging would end.
  const PageInfo bad = page_info_at(data, "/bad/pageInfo");
  EXPECT_FALSE(bad.has_next_page);
  EXPECT_EQ(bad.end_cursor, "");
  EXPECT_FALSE(page_info_at(data, "/nowhere").has_next_page);
}

TEST(JsonPointer, FollowsRfc6901) {
  const json value = json::parse(R"({"a": [{"b": "x"}, "y"], "m~n": {"c/d": "z"}, "": "empty"})");
  struct Row {
    const char* pointer;
    std::string text;
  };
  // In a pointer "~0" is a tilde and "~1" a slash, and "/" names the empty key. The rows that give
  // "" cover a leading zero, an index past the end, "-", a non-numeric index, a missing first
  // slash, a bad escape and a step into a string. The empty pointer finds the root, which is an
  // object and so has no text.
  const Row rows[] = {
      {"/a/0/b", "x"}, {"/a/1", "y"},      {"/m~0n/c~1d", "z"}, {"/", "empty"},
      {"/a/01", ""},   {"/a/2", ""},       {"/a/-", ""},        {"/a/x", ""},
      {"a/0/b", ""},   {"/m~2n/c~1d", ""}, {"/a/0/b/c", ""},    {"", ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(json_string_at(value, row.pointer), row.text) << row.pointer;
  }
  // Compares addresses: the result points into the given document and is not a copy.
  EXPECT_EQ(json_at(value, ""), &value);
  // The field reader takes its key literally, so the slash needs no escape here.
  EXPECT_EQ(json_string_field(value["m~n"], "c/d"), "z");
  EXPECT_EQ(json_string_field(value, "a"), "");
  EXPECT_EQ(json_string_field(json::array(), "a"), "");
}

}  // namespace
}  // namespace kelm::linear
