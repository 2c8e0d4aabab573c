/*
 * Checks how a typed target becomes an issue, a project, the active cycle or free text, and how
 * long issue lists are paged. A real client talks to a fake HTTP server, which answers either from
 * the workspace handler or from pages queued in order. The tests check both the result and the
 * recorded requests, since the choice and number of queries are part of the behaviour. googletest
 * builds a new fixture for each test, so queue and request log start empty.
 */
#include "linear/resolve.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fake_linear.h"
#include "linear/queries.h"

namespace kelm::linear::resolve {
namespace {

using nlohmann::json;
using testing::FakeLinear;
using testing::RecordedRequest;
using testing::ScriptedResponse;

// Leaves out state, labels and the rest, which the record reader turns into empty values.
json issue_node(const std::string& identifier) {
  return {{"id", "id-" + identifier}, {"identifier", identifier}, {"title", "T " + identifier}};
}

json issue_nodes(const std::vector<std::string>& identifiers) {
  json nodes = json::array();
  for (const auto& identifier : identifiers) nodes.push_back(issue_node(identifier));
  return nodes;
}

// GraphQL answers carry their result under "data"; the builders below pass through here.
json data(const json& value) { return {{"data", value}}; }

// One request as the tests expect it: the query and its variables (null when
// the body carries none).
struct Sent {
  // Points at a query constant or the literal "?", not into the parsed body, so it stays valid
  // after the body is gone.
  std::string_view query;
  json variables;
};

// Turns recorded bodies back into query and variables. The bodies must be JSON objects with a
// "query", because the lookup on a const object does not handle a missing key.
std::vector<Sent> sent(const std::vector<RecordedRequest>& requests) {
  std::vector<Sent> out;
  for (const auto& request : requests) {
    const json body = json::parse(request.body);
    static const std::string_view queries[] = {
        ISSUE_QUERY, PROJECT_ISSUES_QUERY, ACTIVE_CYCLE_QUERY, PROJECT_QUERY, PROJECT_SEARCH_QUERY};
    // A text that equals none of the known queries stays "?", which then shows up as a mismatch in
    // describe.
    std::string_view query = "?";
    for (auto known : queries) {
      if (body["query"] == known) query = known;
    }
    // Missing variables become null, which prints differently from an empty object, so the two
    // cannot be confused.
    out.push_back({query, body.contains("variables") ? body["variables"] : json()});
  }
  return out;
}

std::string name_of(std::string_view query) {
  if (query == ISSUE_QUERY) return "ISSUE";
  if (query == PROJECT_ISSUES_QUERY) return "PROJECT_ISSUES";
  if (query == ACTIVE_CYCLE_QUERY) return "ACTIVE_CYCLE";
  if (query == PROJECT_QUERY) return "PROJECT";
  if (query == PROJECT_SEARCH_QUERY) return "PROJECT_SEARCH";
  return "?";
}

// Gives one line per request, such as ISSUE {"id":"ABC-12"}. Comparing text makes failures
// readable, and dump writes object keys in sorted order, so the order in which variables were
// added does not matter.
std::string describe(const std::vector<Sent>& requests) {
  std::string out;
  for (const auto& request : requests) {
    out += name_of(request.query) + " " + request.variables.dump() + "\n";
  }
  return out;
}

// A small Linear workspace: two issues, three projects, an active cycle.
ScriptedResponse workspace(const RecordedRequest& request) {
  const json body = json::parse(request.body);
  const std::string query = body["query"];
  // An empty object stands in for missing variables, because value() throws when called on null.
  const json vars = body.value("variables", json::object());
  if (query == ISSUE_QUERY) {
    const std::string id = vars.value("id", "");
    // The comparison is case-sensitive, so a target typed as "abc-12" is found only if the
    // resolver sends it in upper case. Any other id gets a null issue.
    const bool known = id == "ABC-12" || id == "ABC-1";
    return ScriptedResponse::json(data({{"issue", known ? issue_node(id) : json()}}).dump());
  }
  if (query == PROJECT_QUERY) {
    // Keyed by the id the resolver sends: for mobile-app-0a1b2c3d4e5f that is the part after the
    // last dash, and for a slug without a dash the whole slug.
    const std::map<std::string, json> projects = {
        {"0a1b2c3d4e5f", {{"id", "p-app"}, {"name", "Mobile App"}, {"url", "u"}}},
        {"slug", {{"id", "p-slug"}, {"name", "Slug"}}},
    };
    const auto it = projects.find(vars.value("id", ""));
    return ScriptedResponse::json(
        data({{"project", it == projects.end() ? json() : it->second}}).dump());
  }
  if (query == PROJECT_ISSUES_QUERY) {
    const std::map<std::string, std::vector<std::string>> issues = {
        {"p-app", {"APP-1", "APP-2"}}, {"p-slug", {"SL-1"}}, {"p-mobile", {"MOB-1"}}};
    const auto it = issues.find(vars.value("pid", ""));
    // A project without an entry is answered with null, not with an empty issue list.
    if (it == issues.end()) return ScriptedResponse::json(data({{"project", nullptr}}).dump());
    // There is no pageInfo, which reads as no next page, so one request fetches the whole list.
    return ScriptedResponse::json(
        data({{"project", {{"issues", {{"nodes", issue_nodes(it->second)}}}}}}).dump());
  }
  if (query == PROJECT_SEARCH_QUERY) {
    const std::string q = vars.value("q", "");
    json nodes = json::array();
    // Both searches get the same two projects, so the choice between them is left to the resolver:
    // "MOBILE" must pick the second, whose name is equal apart from case, and "mob", equal to
    // neither, the first.
    if (q == "MOBILE" || q == "mob") {
      nodes =
          json::parse(R"([{"id":"p-app","name":"Mobile App"},{"id":"p-mobile","name":"mobile"}])");
    }
    return ScriptedResponse::json(data({{"projects", {{"nodes", nodes}}}}).dump());
  }
  if (query == ACTIVE_CYCLE_QUERY) {
    return ScriptedResponse::json(
        data({{"issues", {{"nodes", issue_nodes({"C-1", "C-2"})}}}}).dump());
  }
  // An unexpected query fails with a status instead of looking like an empty result.
  return ScriptedResponse::text(400, "unknown query");
}

using ResolveTargets = FakeLinear;

TEST_F(ResolveTargets, FollowTheRulesInOrder) {
  // When error is set, the fields from kind to issues are not compared, but the requests still
  // are.
  struct Row {
    std::string target;
    std::optional<std::string> error;  // the error text, when it fails
    TargetKind kind;
    std::string label;
    std::string name;
    std::vector<std::string> issues;
    std::vector<Sent> requests;
  };
  // A null value, matching what sent records for a body without variables.
  const json no_variables;
  // An issue link beats a project link even when it comes later in the text. A bare identifier
  // must be the whole trimmed target; it is sent in upper case, while the label keeps "abc-12" as
  // typed. The cycle words ignore case but must match whole, so "cycles" goes on to the project
  // search, where no hit means free text. An id that is not found is an error and does not fall
  // back to the search. "gone-" has nothing after its dash, so the whole slug is sent.
  const Row rows[] = {
      {"[see this](https://linear.app/team/issue/abc-12)",
       {},
       TargetKind::Issue,
       "ABC-12",
       "",
       {"ABC-12"},
       {{ISSUE_QUERY, {{"id", "ABC-12"}}}}},
      {"Fix https://linear.app/t/project/slug and https://linear.app/t/issue/ABC-1 now",
       {},
       TargetKind::Issue,
       "ABC-1",
       "",
       {"ABC-1"},
       {{ISSUE_QUERY, {{"id", "ABC-1"}}}}},
      {"  abc-12\u3000",
       {},
       TargetKind::Issue,
       "abc-12",
       "",
       {"ABC-12"},
       {{ISSUE_QUERY, {{"id", "ABC-12"}}}}},
      {"ABC-12 and more",
       {},
       TargetKind::Free,
       "ABC-12 and more",
       "",
       {},
       {{PROJECT_SEARCH_QUERY, {{"q", "ABC-12 and more"}}}}},
      {"https://linear.app/t/project/mobile-app-0a1b2c3d4e5f/overview",
       {},
       TargetKind::Project,
       "Mobile App",
       "Mobile App",
       {"APP-1", "APP-2"},
       {{PROJECT_QUERY, {{"id", "0a1b2c3d4e5f"}}}, {PROJECT_ISSUES_QUERY, {{"pid", "p-app"}}}}},
      {"[p](https://linear.app/t/project/slug)",
       {},
       TargetKind::Project,
       "Slug",
       "Slug",
       {"SL-1"},
       {{PROJECT_QUERY, {{"id", "slug"}}}, {PROJECT_ISSUES_QUERY, {{"pid", "p-slug"}}}}},
      {"https://linear.app/t/project/gone-",
       "linear: not found: project gone-",
       TargetKind::Free,
       "",
       "",
       {},
       {{PROJECT_QUERY, {{"id", "gone-"}}}}},
      {"Cycle",
       {},
       TargetKind::Cycle,
       "Cycle",
       "",
       {"C-1", "C-2"},
       {{ACTIVE_CYCLE_QUERY, no_variables}}},
      {"ACTIVE",
       {},
       TargetKind::Cycle,
       "ACTIVE",
       "",
       {"C-1", "C-2"},
       {{ACTIVE_CYCLE_QUERY, no_variables}}},
      {" current ",
       {},
       TargetKind::Cycle,
       "current",
       "",
       {"C-1", "C-2"},
       {{ACTIVE_CYCLE_QUERY, no_variables}}},
      {"cycles",
       {},
       TargetKind::Free,
       "cycles",
       "",
       {},
       {{PROJECT_SEARCH_QUERY, {{"q", "cycles"}}}}},
      {"MOBILE",
       {},
       TargetKind::Project,
       "MOBILE",
       "mobile",
       {"MOB-1"},
       {{PROJECT_SEARCH_QUERY, {{"q", "MOBILE"}}}, {PROJECT_ISSUES_QUERY, {{"pid", "p-mobile"}}}}},
      {"mob",
       {},
       TargetKind::Project,
       "mob",
       "Mobile App",
       {"APP-1", "APP-2"},
       {{PROJECT_SEARCH_QUERY, {{"q", "mob"}}}, {PROJECT_ISSUES_QUERY, {{"pid", "p-app"}}}}},
      {"nothing here",
       {},
       TargetKind::Free,
       "nothing here",
       "",
       {},
       {{PROJECT_SEARCH_QUERY, {{"q", "nothing here"}}}}},
      {"ABC-99",
       "linear: not found: ABC-99",
       TargetKind::Free,
       "",
       "",
       {},
       {{ISSUE_QUERY, {{"id", "ABC-99"}}}}},
      {"https://linear.app/t/issue/zz-9",
       "linear: not found: ZZ-9",
       TargetKind::Free,
       "",
       "",
       {},
       {{ISSUE_QUERY, {{"id", "ZZ-9"}}}}},
      {" \t\u00A0", "linear: empty target", TargetKind::Free, "", "", {}, {}},
      {"[blank](\u2003)",
       {},
       TargetKind::Free,
       "[blank](\u2003)",
       "",
       {},
       {{PROJECT_SEARCH_QUERY, {{"q", "[blank](\u2003)"}}}}},
  };
  server.set_handler(workspace);
  auto linear = client();
  // The server's log grows over all rows, so this marks where the current row's requests begin.
  // After a first row with one request it is 1, and the second row is compared from index 1 on.
  std::size_t seen = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.target);
    auto resolved = resolve_target(*linear, row.target);
    if (row.error) {
      // A failed ASSERT leaves the whole test, so later rows do not run; the EXPECT checks let the
      // loop go on.
      ASSERT_FALSE(resolved);
      EXPECT_EQ(resolved.error().text(), *row.error);
    } else {
      ASSERT_TRUE(resolved) << resolved.error().text();
      EXPECT_EQ(resolved->kind, row.kind);
      EXPECT_EQ(resolved->label, row.label);
      EXPECT_EQ(resolved->name, row.name);
      std::vector<std::string> identifiers;
      for (const auto& issue : resolved->issues) identifiers.push_back(issue.identifier);
      EXPECT_EQ(identifiers, row.issues);
    }
    const auto all = sent(server.requests());
    const std::vector<Sent> mine(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end());
    seen = all.size();
    // Runs for failing rows too. For the blank target both sides are empty, which shows that it is
    // refused before anything is sent.
    EXPECT_EQ(describe(mine), describe(row.requests));
  }
}

// A paged answer of PROJECT_ISSUES_QUERY or ACTIVE_CYCLE_QUERY.
ScriptedResponse page(const std::string& root, const std::vector<std::string>& identifiers,
                      bool more, const std::string& cursor) {
  json list = {{"nodes", issue_nodes(identifiers)},
               {"pageInfo", {{"hasNextPage", more}, {"endCursor", cursor}}}};
  // Project issues sit one level deeper, under "project"; cycle issues are directly under "data".
  json value = root == "project" ? json{{"project", {{"issues", list}}}} : json{{"issues", list}};
  return ScriptedResponse::json(data(value).dump());
}

using Paging = FakeLinear;

// Pages are answered in the order they are queued, and issues must keep that order. The last page
// still names cursor "c3", but its hasNextPage is false, so there is no fourth request.
TEST_F(Paging, FollowsCursorsOverThreePages) {
  server.enqueue(page("project", {"A-1", "A-2"}, true, "c1"));
  server.enqueue(page("project", {"A-3"}, true, "c2"));
  server.enqueue(page("project", {"A-4"}, false, "c3"));
  auto issues = fetch_project_issues(*client(), "p");
  ASSERT_TRUE(issues) << issues.error().text();
  std::vector<std::string> identifiers;
  for (const auto& issue : *issues) identifiers.push_back(issue.identifier);
  EXPECT_EQ(identifiers, (std::vector<std::string>{"A-1", "A-2", "A-3", "A-4"}));
  // The first request has no "after" at all; each later one sends the cursor of the page before
  // it, with "pid" unchanged.
  EXPECT_EQ(describe(sent(server.requests())),
            describe({{PROJECT_ISSUES_QUERY, {{"pid", "p"}}},
                      {PROJECT_ISSUES_QUERY, {{"pid", "p"}, {"after", "c1"}}},
                      {PROJECT_ISSUES_QUERY, {{"pid", "p"}, {"after", "c2"}}}}));
}

TEST_F(Paging, AnErrorOnAnyPageDiscardsEverything) {
  struct Row {
    const char* what;
    ScriptedResponse second;
    std::string error;
  };
  // All three go wrong on the second page, after A-1 was already read. A null project there is an
  // error and not the end of the list, and the rate limit is recognised from the error's
  // extensions in the body.
  const Row rows[] = {
      {"status", ScriptedResponse::text(500, "boom"), "linear: linear status 500: boom"},
      {"project gone", ScriptedResponse::json(R"({"data":{"project":null}})"),
       "linear: not found: project p"},
      {"rate limit",
       ScriptedResponse::json(R"({"errors":[{"extensions":{"type":"ratelimited"}}]})"),
       "linear: rate limited"},
  };
  for (const auto& row : rows) {
    // A server of its own for each row, because the third page is left in the queue and would
    // otherwise answer the next row's first request.
    testing::FakeHttpServer local;
    local.enqueue(page("project", {"A-1"}, true, "c1"));
    local.enqueue(row.second);
    local.enqueue(page("project", {"A-3"}, false, ""));
    auto issues = fetch_project_issues(*testing::client_of(local), "p");
    ASSERT_FALSE(issues) << row.what;
    EXPECT_EQ(issues.error().text(), row.error) << row.what;
    // Two requests show that the failed page is not retried and the third is not asked for.
    EXPECT_EQ(local.request_count(), 2u) << row.what;
  }
}

// Guards against endless paging when the server claims there is more but gives no way forward.
// Both cases end normally and keep the issues read so far, including those of the page with the
// unusable cursor.
TEST_F(Paging, StopsWhenTheServerRepeatsTheCursorOrGivesNone) {
  server.enqueue(page("project", {"A-1"}, true, "c1"));
  server.enqueue(page("project", {"A-2"}, true, "c1"));  // the cursor just sent
  // Answers once the queue is empty, so a third request would get another page instead of an
  // error. The stop must come from the cursor check.
  server.set_handler([](const RecordedRequest&) { return page("project", {"X"}, true, "c1"); });
  auto issues = fetch_project_issues(*client(), "p");
  ASSERT_TRUE(issues);
  EXPECT_EQ(issues->size(), 2u);
  EXPECT_EQ(server.request_count(), 2u);

  server.enqueue(page("project", {"B-1"}, true, ""));  // a next page but no cursor
  auto short_run = fetch_project_issues(*client(), "p");
  ASSERT_TRUE(short_run);
  EXPECT_EQ(short_run->size(), 1u);
  // The count carries on from the first run: two requests before and one now.
  EXPECT_EQ(server.request_count(), 3u);
}

TEST_F(Paging, ActiveCycleStartsWithoutVariables) {
  server.enqueue(page("issues", {"C-1"}, true, "c1"));
  server.enqueue(page("issues", {"C-2"}, false, ""));
  auto resolved = resolve_target(*client(), "cycle");
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->issues.size(), 2u);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // Compares the whole body, so even an empty "variables" object would fail here.
  EXPECT_EQ(json::parse(requests[0].body), (json{{"query", ACTIVE_CYCLE_QUERY}}));
  // The cycle query has no id, so the cursor is its sole variable.
  EXPECT_EQ(json::parse(requests[1].body),
            (json{{"query", ACTIVE_CYCLE_QUERY}, {"variables", {{"after", "c1"}}}}));
}

// An empty cursor leaves the variables as they are, without an "after" key, which is what makes
// the first page's request plain. A new cursor replaces the old one, so the same object can be
// reused from page to page.
TEST(AfterCursor, IsSetOnlyForANonEmptyCursor) {
  EXPECT_EQ(with_after_cursor({{"pid", "p"}}, ""), (json{{"pid", "p"}}));
  EXPECT_EQ(with_after_cursor({{"pid", "p"}}, "c"), (json{{"pid", "p"}, {"after", "c"}}));
  EXPECT_EQ(with_after_cursor(json::object(), ""), json::object());
  EXPECT_EQ(with_after_cursor({{"after", "old"}}, "new"), (json{{"after", "new"}}));
}

TEST(ProjectRecord, ReadsIdNameAndUrlLeniently) {
  const auto full = project_from_json(json::parse(R"({"id":"p","name":"N","url":"U"})"));
  EXPECT_EQ(full.id, "p");
  EXPECT_EQ(full.name, "N");
  EXPECT_EQ(full.url, "U");
  // A number, a null and a missing key all read as empty strings, so a bad project node does not
  // throw.
  const auto bad = project_from_json(json::parse(R"({"id":1,"name":null})"));
  EXPECT_EQ(bad.id, "");
  EXPECT_EQ(bad.name, "");
  EXPECT_EQ(bad.url, "");
}

}  // namespace
}  // namespace kelm::linear::resolve
