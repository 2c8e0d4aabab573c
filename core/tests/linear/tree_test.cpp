/*
 * Checks how answers about initiatives, projects and issues become tree nodes, free flags and
 * issue metadata. The earlier tests hand parsed JSON or plain structs straight to the building
 * functions, so they need no server. The tests on the TreeRequests fixture go through a client to
 * a fake server and compare both the returned values and, in several cases, the recorded requests.
 * Answers added with answer_data or enqueue are used up in the order they were added, so a test
 * must add them in the order the code asks. Tests whose requests vary with the target install a
 * handler that picks the answer from the request body.
 */
#include "linear/tree.h"

#include <gtest/gtest.h>

#include <map>

#include "fake_linear.h"
#include "linear/queries.h"

namespace kelm::linear {
namespace {

using nlohmann::json;
using testing::FakeLinear;
using testing::ScriptedResponse;

// Trees are compared as text, so that member order, null flags and the order of children all
// count.
std::string dump(const std::vector<TreeNode>& nodes) { return tree_nodes_to_json(nodes).dump(); }

// The order has to be kept on purpose: the default nlohmann::json object sorts its members by
// name, which would put "children" first and "name" last.
TEST(TreeNodeJson, KeepsTheDeclaredMemberOrder) {
  // The fifth value is the free flag and the last one the children. An issue carries true or
  // false, while a project has no flag and must print null.
  const TreeNode issue{TreeNodeKind::Issue, "i1", "ABC-1", "Title", true, {}};
  const TreeNode project{TreeNodeKind::Proj, "p1", "slug-1", "Proj", std::nullopt, {issue}};
  EXPECT_EQ(
      tree_node_to_json(project).dump(),
      R"({"kind":"proj","id":"p1","key":"slug-1","name":"Proj","free":null,"children":[)"
      R"({"kind":"issue","id":"i1","key":"ABC-1","name":"Title","free":true,"children":[]}]})");
}

// Projects p1 and p2 belong to i1, so they must not appear again in the bucket at the end. An
// initiative with no projects member (i2) or with text where the node list belongs (i3) stays in
// the tree with no children.
TEST(TreeAssembly, InitiativesThenTheBucketOfLeftoverProjects) {
  const json initiatives = json::parse(R"({"initiatives": {"nodes": [
      {"id": "i1", "name": "Growth", "projects": {"nodes": [
        {"id": "p1", "name": "One", "slugId": "s1"}, {"id": "p2", "name": "Two", "slugId": "s2"}]}},
      {"id": "i2", "name": "Empty"},
      {"id": "i3", "name": "Bad", "projects": {"nodes": "x"}}]}})");
  // Membership goes by id alone: p2 is left out although it has no name here. Leftovers are not
  // merged, so p3, listed twice, comes out twice. A missing slugId or a name that is a number
  // becomes an empty string, as p4 shows.
  const json projects = json::parse(R"({"projects": {"nodes": [
      {"id": "p1", "name": "One", "slugId": "s1"}, {"id": "p3", "name": "Three", "slugId": "s3"},
      {"id": "p3", "name": "Three", "slugId": "s3"}, {"id": "p2"}, {"id": "p4", "name": 4}]}})");
  EXPECT_EQ(
      dump(assemble_tree(initiatives, projects)),
      R"([{"kind":"init","id":"i1","key":"","name":"Growth","free":null,"children":[)"
      R"({"kind":"proj","id":"p1","key":"s1","name":"One","free":null,"children":[]},)"
      R"({"kind":"proj","id":"p2","key":"s2","name":"Two","free":null,"children":[]}]},)"
      R"({"kind":"init","id":"i2","key":"","name":"Empty","free":null,"children":[]},)"
      R"({"kind":"init","id":"i3","key":"","name":"Bad","free":null,"children":[]},)"
      R"({"kind":"init","id":"no-initiative","key":"","name":"Без initiative","free":null,"children":[)"
      R"({"kind":"proj","id":"p3","key":"s3","name":"Three","free":null,"children":[]},)"
      R"({"kind":"proj","id":"p3","key":"s3","name":"Three","free":null,"children":[]},)"
      R"({"kind":"proj","id":"p4","key":"","name":"","free":null,"children":[]}]}])");
}

TEST(TreeAssembly, BucketOnlyWhenSomeProjectHasNoInitiative) {
  const json one = json::parse(
      R"({"initiatives": {"nodes": [{"id": "i1", "name": "I", "projects": {"nodes": [{"id": "p1"}]}}]}})");
  // The only project is already under i1, so nothing is left over and no bucket is added to the
  // one initiative.
  EXPECT_EQ(assemble_tree(one, json::parse(R"({"projects": {"nodes": [{"id": "p1"}]}})")).size(),
            1u);
  // A null document in place of the project answer counts as an empty list, not as an error.
  EXPECT_EQ(assemble_tree(one, json()).size(), 1u);

  // With no initiatives at all the bucket is the whole tree and takes all three projects.
  const auto only_bucket = assemble_tree(
      json::parse(R"({"initiatives": {"nodes": []}})"),
      json::parse(R"({"projects": {"nodes": [{"id": "a"}, {"id": "b"}, {"id": "c"}]}})"));
  ASSERT_EQ(only_bucket.size(), 1u);
  EXPECT_EQ(only_bucket[0].id, "no-initiative");
  EXPECT_EQ(only_bucket[0].name, "Без initiative");
  EXPECT_EQ(only_bucket[0].children.size(), 3u);
}

// An issue is free unless its state type is "started" or its key is in the taken set. Either
// reason is enough, and ABC-3 has both.
TEST(FreeFlag, StartedOrTakenIssuesAreNotFree) {
  struct Row {
    const char* state_type;
    const char* key;
    bool free;
  };
  // Keys of sessions that are not archived; an archived ABC-4 session is not in the set.
  const std::set<std::string> taken = {"ABC-2", "ABC-3"};
  // Both comparisons are exact, including case: "Started" does not count as started, and "abc-2"
  // does not match the taken "ABC-2". An empty state type leaves the issue free.
  const Row rows[] = {{"started", "ABC-1", false}, {"unstarted", "ABC-2", false},
                      {"started", "ABC-3", false}, {"unstarted", "ABC-4", true},
                      {"Started", "ABC-5", true},  {"", "ABC-6", true},
                      {"backlog", "abc-2", true}};
  json issues = json::array();
  for (const auto& row : rows) {
    issues.push_back(
        {{"id", row.key}, {"identifier", row.key}, {"state", {{"type", row.state_type}}}});
  }
  // The issues sit below a project, so marking them has to reach the children and not just the
  // top-level nodes.
  std::vector<TreeNode> nodes = {
      {TreeNodeKind::Proj, "p", "s", "P", std::nullopt, tree_nodes_from_issues(issues)}};
  mark_taken_issues(nodes, taken);
  // Marking must leave the project without a flag; false here would show it as a taken issue.
  EXPECT_EQ(nodes[0].free, std::nullopt);
  ASSERT_EQ(nodes[0].children.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(nodes[0].children[i].free, rows[i].free) << rows[i].state_type << " " << rows[i].key;
  }
}

// A key is ASCII letters in either case, one hyphen, then ASCII digits, with nothing else around
// or between. That rules out a digit before the hyphen (A1-2), a second hyphen, the letter Ä and
// the full-width digit.
TEST(IssueKey, HasLettersHyphenDigits) {
  const struct {
    const char* text;
    bool key;
  } rows[] = {{"ABC-12", true}, {"abc-7", true},   {"A1-2", false}, {"ABC-", false},
              {"-12", false},   {"AB-1-2", false}, {"AB12", false}, {"ÄB-1", false},
              {"AB-１", false}, {"", false},       {"AB- 1", false}};
  for (const auto& row : rows) EXPECT_EQ(is_issue_key(row.text), row.key) << row.text;
}

// Trimming also removes the wide space U+3000, and upper-casing covers Cyrillic. Just a run of
// ASCII digits gets the team and a hyphen in front, so " 42 " with DRAVO gives DRAVO-42, while
// "4a" becomes 4A and Arabic digits stay as typed. Blank input gives an empty key, and an empty
// team still leaves the hyphen.
TEST(LookupKey, TrimsUpperCasesAndPrefixesBareNumbers) {
  const struct {
    const char* typed;
    const char* team;
    const char* key;
  } rows[] = {{" 42 ", "DRAVO", "DRAVO-42"}, {"42", "WEB", "WEB-42"},       {"42", "", "-42"},
              {"abc-42", "DRAVO", "ABC-42"}, {"\u3000 7\t", "X", "X-7"},    {"  ", "DRAVO", ""},
              {"4a", "DRAVO", "4A"},         {"мобайл", "DRAVO", "МОБАЙЛ"}, {"٤٢", "DRAVO", "٤٢"}};
  for (const auto& row : rows) EXPECT_EQ(lookup_key(row.typed, row.team), row.key) << row.typed;

  // The reader passed in ignores the name it is asked for and returns the given value, so the
  // three checks below differ only in that value.
  const auto team = [](std::optional<std::string> value) {
    return lookup_team_key([&](std::string_view) { return value; });
  };
  // The default team applies only when the reader has no value at all.
  EXPECT_EQ(team(std::nullopt), "DRAVO");
  EXPECT_EQ(team("WEB"), "WEB");
  EXPECT_EQ(team(""), "");  // set but empty is used as it is
}

// The state type is not part of the metadata. It is set here to a word unlike the state name, so
// copying the wrong one of the two would fail the comparison.
TEST(IssueMeta, CopiesLabelsProjectInitiativeStateNameAndPriority) {
  LinearIssue issue;
  issue.labels = {"bug", "ui"};
  issue.project_name = "Mobile";
  issue.initiative = "Q1";
  issue.state_name = "In Progress";
  issue.state_type = "started";
  issue.priority = 2;
  EXPECT_EQ(issue_meta_of(issue), (IssueMeta{{"bug", "ui"}, "Mobile", "Q1", "In Progress", 2}));
  EXPECT_EQ(issue_meta_of(LinearIssue{}), IssueMeta{});
}

using TreeRequests = FakeLinear;

// The cost stays at two however many initiatives there are, because projects come nested in the
// first answer and the second lists them all. Neither request carries variables.
TEST_F(TreeRequests, TreeCostsExactlyTwoRequests) {
  answer_data(json::parse(R"({"initiatives": {"nodes": [{"id": "i1", "name": "I"}]}})"));
  answer_data(json::parse(R"({"projects": {"nodes": [{"id": "p9", "name": "Loose"}]}})"));
  auto tree = fetch_tree(*client());
  ASSERT_TRUE(tree) << tree.error().text();
  ASSERT_EQ(tree->size(), 2u);
  // The second top-level node is the bucket, since p9 is under no initiative.
  EXPECT_EQ((*tree)[1].children.at(0).id, "p9");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(json::parse(requests[0].body), (json{{"query", INITIATIVE_TREE_QUERY}}));
  EXPECT_EQ(json::parse(requests[1].body), (json{{"query", PROJECT_LIST_QUERY}}));

  // The first request succeeds and the second is refused. The whole fetch must then fail instead
  // of returning half a tree. The count of 4 includes the two requests made above.
  answer_data(json::parse(R"({"initiatives": {"nodes": []}})"));
  server.enqueue(ScriptedResponse::text(401, ""));
  auto failed = fetch_tree(*client());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "linear: unauthorized");
  EXPECT_EQ(server.request_count(), 4u);
}

// The three answers are queued up front for the three calls below, in the same order.
TEST_F(TreeRequests, OpenIssuesOfAProject) {
  answer_data(json::parse(R"({"project": {"issues": {"nodes": [
      {"id": "1", "identifier": "A-1", "title": "One", "state": {"type": "started"}},
      {"id": "2", "identifier": "A-2", "title": "Two", "state": {"type": "unstarted"}}]}}})"));
  answer_data(json::parse(R"({"project": {"issues": {"nodes": []}}})"));
  answer_data(json::parse(R"({"project": null})"));
  auto linear = client();

  // No taken set is involved at this stage, so the flag comes from the state type alone: started
  // gives false, unstarted true.
  auto nodes = fetch_open_issue_nodes(*linear, "p1");
  ASSERT_TRUE(nodes) << nodes.error().text();
  EXPECT_EQ(dump(*nodes),
            R"([{"kind":"issue","id":"1","key":"A-1","name":"One","free":false,"children":[]},)"
            R"({"kind":"issue","id":"2","key":"A-2","name":"Two","free":true,"children":[]}])");
  EXPECT_EQ(json::parse(server.requests()[0].body),
            (json{{"query", OPEN_ISSUES_QUERY}, {"variables", {{"pid", "p1"}}}}));

  // A project without open issues is a success with an empty list, unlike the null project below,
  // which is an error naming the id.
  auto done = fetch_open_issue_nodes(*linear, "p2");
  ASSERT_TRUE(done);
  EXPECT_TRUE(done->empty());

  auto gone = fetch_open_issue_nodes(*linear, "p3");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().text(), "linear: not found: project p3");
}

TEST_F(TreeRequests, LookupGivesTheFirstIssueOrNothing) {
  // The kind of target decides which queries are sent, so the answer is chosen by query text
  // instead of by position in a queue.
  server.set_handler([](const testing::RecordedRequest& request) {
    const json body = json::parse(request.body);
    if (body["query"] == ISSUE_QUERY) {
      if (body["variables"]["id"] == "DRAVO-42") {
        return ScriptedResponse::json(
            R"({"data":{"issue":{"id":"u42","identifier":"DRAVO-42","title":"Answer","state":{"type":"started"}}}})");
      }
      return ScriptedResponse::json(R"({"data":{"issue":null}})");
    }
    if (body["query"] == PROJECT_QUERY) {
      return ScriptedResponse::json(R"({"data":{"project":{"id":"p1","name":"P"}}})");
    }
    if (body["query"] == PROJECT_ISSUES_QUERY) {
      return ScriptedResponse::json(
          R"({"data":{"project":{"issues":{"nodes":[{"id":"a","identifier":"P-1","title":"First"},{"id":"b","identifier":"P-2"}]}}}})");
    }
    // Any other query gets an empty project list, so a search by name finds nothing.
    return ScriptedResponse::json(R"({"data":{"projects":{"nodes":[]}}})");
  });
  auto linear = client();

  // " 42 " becomes DRAVO-42, the one id the handler knows. The outer result tells whether the
  // request failed, the inner optional whether an issue was found.
  auto found = lookup_issue_node(*linear, lookup_key(" 42 ", "DRAVO"));
  ASSERT_TRUE(found) << found.error().text();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ(**found, (TreeNode{TreeNodeKind::Issue, "u42", "DRAVO-42", "Answer", false, {}}));

  // The key becomes ZZ-1, which is well formed but unknown: a success that holds nothing, not an
  // error.
  auto unknown = lookup_issue_node(*linear, lookup_key("zz-1", "DRAVO"));
  ASSERT_TRUE(unknown) << unknown.error().text();
  EXPECT_FALSE(unknown->has_value());

  auto free_text = lookup_issue_node(*linear, lookup_key("no such thing", "DRAVO"));
  ASSERT_TRUE(free_text);
  EXPECT_FALSE(free_text->has_value());

  // The link is passed as it is, because lookup_key would upper-case it. The project has two
  // issues and the first is taken; with no state in the answer it counts as free.
  auto project = lookup_issue_node(*linear, "https://linear.app/t/project/p-0123456789ab");
  ASSERT_TRUE(project && project->has_value());
  EXPECT_EQ((*project)->key, "P-1");
  EXPECT_EQ((*project)->free, true);

  // Blank input turns into an empty key, which is reported as an error, so it can be told apart
  // from "no such issue".
  auto blank = lookup_issue_node(*linear, lookup_key(" \t", "DRAVO"));
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().text(), "linear: empty target");
}

TEST_F(TreeRequests, IssueMetaOnlyForIssueKeysThatResolve) {
  server.set_handler([](const testing::RecordedRequest& request) {
    const json body = json::parse(request.body);
    // The answer has neither id nor title, and the metadata is still complete: none of its five
    // values depends on them.
    if (body["variables"]["id"] == "ABC-1") {
      return ScriptedResponse::json(R"({"data":{"issue":{"identifier":"ABC-1","priority":3,
          "state":{"name":"Todo","type":"unstarted"},"labels":{"nodes":[{"name":"bug"},{"name":"ui"}]},
          "project":{"name":"Mobile","initiatives":{"nodes":[{"name":"Q1"}]}}}}})");
    }
    if (body["variables"]["id"] == "ABC-2") return ScriptedResponse::text(401, "");
    return ScriptedResponse::json(R"({"data":{"issue":null}})");
  });
  auto linear = client();
  EXPECT_EQ(fetch_issue_meta(*linear, "ABC-1"),
            (IssueMeta{{"bug", "ui"}, "Mobile", "Q1", "Todo", 3}));
  EXPECT_EQ(fetch_issue_meta(*linear, "ABC-2"), std::nullopt);  // errors are swallowed
  EXPECT_EQ(fetch_issue_meta(*linear, "ABC-3"), std::nullopt);  // unknown issue
  // The count is taken after the three real lookups, so the last check shows that the link and the
  // plain word added no request.
  const std::size_t asked = server.request_count();
  EXPECT_EQ(fetch_issue_meta(*linear, "https://linear.app/t/project/x-1"), std::nullopt);
  EXPECT_EQ(fetch_issue_meta(*linear, "cycle"), std::nullopt);
  EXPECT_EQ(server.request_count(), asked);  // not issue keys: nothing asked
}

}  // namespace
}  // namespace kelm::linear
