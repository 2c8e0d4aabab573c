// linear_tree, linear_project_issues, linear_lookup_issue and the start-up
// backfill end to end: the real start-up in the headless harness, its Linear
// client pointed at a fake GraphQL server.
#include <gtest/gtest.h>

#include <optional>

#include "fake_tracker.h"
#include "harness_client.h"
#include "temp_dir.h"

namespace kelm::tracker_testing {
namespace {

using kelm::testing::HarnessAnswer;
using kelm::testing::HarnessClient;
using kelm::testing::HarnessOptions;

// Compared with the whole error text, so a change of wording in the commands has to be made here
// too.
constexpr const char* kNoClient = "linear: не задан API-ключ (KELM_LINEAR_API_KEY)";

// Sets up one data folder and one fake server per test. The usual order is seed(), then the
// tracker's data, then start(): the backfill runs at start-up, so the sessions and issues it
// should see must be there by then. Data that only a later command reads may be changed while the
// harness runs.
class LinearCommandsTest : public ::testing::Test {
 protected:
  const std::filesystem::path& data_dir() const { return data_dir_; }

  // Starts the harness; with_key false leaves it without any Linear key.
  HarnessClient& start(bool with_key = true, std::optional<std::string> team = std::nullopt) {
    HarnessOptions options{data_dir(), KELM_FAKE_CLAUDE, {}, {}};
    // Dropped so that a key or team set in the outer environment cannot change the outcome. When a
    // team is given, its variable is both here and in env, and the team cases depend on the env
    // value winning.
    options.unset = {"LINEAR_API_KEY", "DRAVO_MIRREL_LINEAR_API_KEY", "KELM_LINEAR_TEAM_KEY"};
    options.env = {"LINEAR_BASE_URL=" + tracker_.endpoint()};
    if (with_key) {
      options.env.push_back(std::string("KELM_LINEAR_API_KEY=") + kApiKey);
    } else {
      // Removed rather than set to an empty text, so the start-up finds no key at all.
      options.unset.push_back("KELM_LINEAR_API_KEY");
    }
    // An empty team still sets the variable, to nothing, which is a different case from leaving it
    // out.
    if (team) options.env.push_back("KELM_LINEAR_TEAM_KEY=" + *team);
    // A second start() in one test destroys the earlier harness first, so a reference returned
    // before must not be used afterwards.
    harness_.emplace(std::move(options));
    EXPECT_TRUE(harness_->setup_ok()) << harness_->setup_error();
    return *harness_;
  }

  // The sessions go in before start-up, as a previous run left them.
  std::vector<std::string> seed(const std::vector<SessionSpec>& specs) {
    std::filesystem::create_directories(data_dir());
    // This overload opens the registry and lets it go before returning, so the file is closed
    // again when the harness opens it.
    return seed_sessions(data_dir() / "registry.db", specs);
  }

  testing::TempDir dir_;
  // Needs dir_ declared above it. It can be changed because the lookup test moves to another
  // folder for each case.
  std::filesystem::path data_dir_ = dir_.path() / "data";
  FakeTracker tracker_;
  std::optional<HarnessClient> harness_;  // stops before the fake server
};

// The slugId given here is what the tree shows as the node's key.
json project(const std::string& id) {
  return {{"id", id}, {"name", "Проект " + id}, {"slugId", "slug-" + id}};
}
json projects(std::initializer_list<const char*> ids) {
  json nodes = json::array();
  for (const char* id : ids) nodes.push_back(project(id));
  return nodes;
}
json initiative(const std::string& id, json project_nodes) {
  return {{"id", id}, {"name", "Инициатива " + id}, {"projects", {{"nodes", project_nodes}}}};
}
// The exact text expected for project(id) in the tree: p-1 gives the key slug-p-1, a null free and
// no children. The order of the members matters, because it is compared as text.
std::string proj_node(const std::string& id) {
  return R"({"kind":"proj","id":")" + id + R"(","key":"slug-)" + id + R"(","name":"Проект )" + id +
         R"(","free":null,"children":[]})";
}

TEST_F(LinearCommandsTest, WithoutAKeyEveryCommandFailsWithTheFixedTextAndNothingIsAsked) {
  tracker_.add_issue({.identifier = "ABC-1"});
  // The session and its issue both exist, so a backfill would have something to ask for; the zero
  // request count at the end therefore means something.
  seed({{"ABC-1"}});
  HarnessClient& harness = start(/*with_key=*/false);
  const std::vector<std::pair<const char*, json>> calls = {
      {"linear_tree", json::object()},
      {"linear_project_issues", {{"projectId", "p-1"}}},
      {"linear_lookup_issue", {{"key", "ABC-1"}}},
  };
  for (const auto& [name, args] : calls) {
    SCOPED_TRACE(name);
    HarnessAnswer answer = harness.call(name, args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, kNoClient);
  }
  // A malformed call is still answered with its argument error first.
  HarnessAnswer malformed = harness.call("linear_project_issues", json::object());
  EXPECT_FALSE(malformed.ok);
  EXPECT_NE(malformed.error.find("projectId"), std::string::npos) << malformed.error;
  // Ends the harness before the requests are counted, so that a late one would still be noticed.
  EXPECT_EQ(harness.finish(), 0);
  EXPECT_EQ(tracker_.server().request_count(), 0u);  // no backfill either
}

TEST_F(LinearCommandsTest, TreeHoldsInitiativesThenTheBucketOfLeftoverProjects) {
  struct Case {
    const char* name;
    json initiatives;
    json projects;
    std::string expected;
  };
  // Left open after the children's bracket; each case appends its leftover projects and the
  // closing brackets.
  const std::string bucket =
      R"({"kind":"init","id":"no-initiative","key":"","name":"Без initiative","free":null,"children":[)";
  // In the first case the initiatives hold p-1 and p-2 and the project list is p-1, p-3, p-3, p-2.
  // Dropping the held ones leaves p-3 twice, in list order and not merged. An initiative without
  // projects stays in the tree, while the bucket appears only when something is left over.
  const std::vector<Case> cases = {
      {"empty initiative and a doubled leftover project",
       json::array({initiative("i-1", projects({"p-1", "p-2"})), initiative("i-2", json::array())}),
       projects({"p-1", "p-3", "p-3", "p-2"}),
       R"([{"kind":"init","id":"i-1","key":"","name":"Инициатива i-1","free":null,"children":[)" +
           proj_node("p-1") + "," + proj_node("p-2") +
           R"(]},{"kind":"init","id":"i-2","key":"","name":"Инициатива i-2","free":null,"children":[]},)" +
           bucket + proj_node("p-3") + "," + proj_node("p-3") + "]}]"},
      {"no initiatives", json::array(), projects({"p-1", "p-2", "p-3"}),
       "[" + bucket + proj_node("p-1") + "," + proj_node("p-2") + "," + proj_node("p-3") + "]}]"},
      {"every project in an initiative", json::array({initiative("i-1", projects({"p-1"}))}),
       projects({"p-1"}),
       R"([{"kind":"init","id":"i-1","key":"","name":"Инициатива i-1","free":null,"children":[)" +
           proj_node("p-1") + "]}]"},
      {"answers without lists", json::object(), json::object(), "[]"},
  };
  // One harness serves all cases, since the tracker looks up its tree data at each request.
  HarnessClient& harness = start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Arrays are wrapped as a list of nodes. An object is sent as it is, which lets the last case
    // answer with neither list present.
    tracker_.set_tree(
        c.initiatives.is_array() ? json{{"initiatives", {{"nodes", c.initiatives}}}}
                                 : c.initiatives,
        c.projects.is_array() ? json{{"projects", {{"nodes", c.projects}}}} : c.projects);
    const std::size_t asked = tracker_.server().request_count();
    HarnessAnswer answer = harness.call("linear_tree");
    ASSERT_TRUE(answer.ok) << answer.error;
    // Checked on the raw line because parsed JSON would not show the order of the members. The
    // added brace ties the match to the end of the answer, so extra nodes after the expected ones
    // would fail it.
    EXPECT_NE(answer.raw_line.find(R"("value":)" + c.expected + "}"), std::string::npos)
        << answer.raw_line;
    // Two requests for each call, so a tree kept from an earlier call would be noticed.
    EXPECT_EQ(tracker_.server().request_count() - asked, 2u);
  }
  const auto bodies = tracker_.bodies();
  ASSERT_GE(bodies.size(), 2u);
  // No sessions are seeded in this test, so the backfill has nothing to ask and the first two
  // bodies belong to the first tree call. Both carry a query without variables.
  EXPECT_EQ(bodies[0], (json{{"query", linear::INITIATIVE_TREE_QUERY}}));
  EXPECT_EQ(bodies[1], (json{{"query", linear::PROJECT_LIST_QUERY}}));
  // The key is sent as the whole header value, without a scheme word before it.
  EXPECT_EQ(tracker_.server().requests()[0].header("authorization"), kApiKey);
}

TEST_F(LinearCommandsTest, TreeFailsWhenEitherRequestFails) {
  struct Case {
    const char* name;
    std::vector<ScriptedResponse> answers;
    std::size_t requests;
    const char* error;
  };
  // The initiatives are asked for first. A 401 on the second request therefore costs two requests,
  // while a 429 on the first costs one: the project list is not asked for and nothing is tried
  // again.
  const std::vector<Case> cases = {
      {"401 on the second",
       {data_answer({{"initiatives", {{"nodes", json::array()}}}}),
        ScriptedResponse::text(401, "no")},
       2,
       "linear: unauthorized"},
      {"429 on the first", {ScriptedResponse::text(429, "slow")}, 1, "linear: rate limited"},
  };
  HarnessClient& harness = start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t asked = tracker_.server().request_count();
    // Queued answers go out before the tracker's own. Each case must use up all of its answers, or
    // the rest would reach the next case; the request count below confirms that.
    for (const auto& response : c.answers) tracker_.server().enqueue(response);
    HarnessAnswer answer = harness.call("linear_tree");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, c.error);
    EXPECT_EQ(tracker_.server().request_count() - asked, c.requests);
  }
}

json open_issue(const std::string& key, const std::string& state_type) {
  return {{"id", "uuid-" + key},
          {"identifier", key},
          {"title", "Задача " + key},
          {"state", {{"type", state_type}}}};
}

TEST_F(LinearCommandsTest, ProjectIssuesAreFreeUnlessStartedOrTakenByALiveSession) {
  // Sessions and drafts take an issue, archived ones do not. The last session has an empty key and
  // must not affect any row.
  seed({{"ABC-2", registry::Tab::kSessions},
        {"ABC-3", registry::Tab::kArchived},
        {"ABC-5", registry::Tab::kDrafts},
        {"", registry::Tab::kSessions}});
  struct Row {
    const char* key;
    const char* state_type;
    bool free;
    const char* why;
  };
  // An issue is free when its state type is not exactly "started" and no session outside the
  // archive has its key. ABC-6 fixes the comparison as case-sensitive: "Started" leaves it free.
  const std::vector<Row> rows = {
      {"ABC-1", "started", false, "started, no session"},
      {"ABC-2", "unstarted", false, "a running session has the key"},
      {"ABC-3", "unstarted", true, "its only session is archived"},
      {"ABC-4", "backlog", true, "no session"},
      {"ABC-5", "triage", false, "a draft has the key"},
      {"ABC-6", "Started", true, "state type differs in case"},
  };
  json nodes = json::array();
  for (const auto& row : rows) nodes.push_back(open_issue(row.key, row.state_type));
  tracker_.set_open_issues("p-1", nodes);
  tracker_.set_open_issues("p-done", json::array());
  HarnessClient& harness = start();

  HarnessAnswer answer = harness.call("linear_project_issues", {{"projectId", "p-1"}});
  ASSERT_TRUE(answer.ok) << answer.error;
  // The sizes must match before the loop indexes the answer; the rows are then compared by
  // position, so the order Linear gave has to be kept.
  ASSERT_EQ(answer.value.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].why);
    EXPECT_EQ(answer.value[i]["key"], rows[i].key);
    EXPECT_EQ(answer.value[i]["free"], rows[i].free);
  }
  // Fixes the full text of one node, including its empty children; the loop above looks at two
  // members only.
  EXPECT_NE(
      answer.raw_line.find(
          R"("value":[{"kind":"issue","id":"uuid-ABC-1","key":"ABC-1","name":"Задача ABC-1","free":false,"children":[]},)"),
      std::string::npos)
      << answer.raw_line;
  bool asked_for_p1 = false;
  // Searched for instead of taken by index, because the backfill's queries for the seeded sessions
  // can land before or after it.
  for (const auto& body : tracker_.bodies()) {
    if (body["query"] == linear::OPEN_ISSUES_QUERY) {
      asked_for_p1 = body["variables"] == json{{"pid", "p-1"}};
    }
  }
  EXPECT_TRUE(asked_for_p1);

  // A project that is known but has no open issues gives an empty list, not an error.
  HarnessAnswer done = harness.call("linear_project_issues", {{"projectId", "p-done"}});
  ASSERT_TRUE(done.ok) << done.error;
  EXPECT_EQ(done.value, json::array());

  // This id has no entry, so the tracker answers with a null project, which the command has to
  // report as not found.
  HarnessAnswer gone = harness.call("linear_project_issues", {{"projectId", "p-gone"}});
  EXPECT_FALSE(gone.ok);
  EXPECT_EQ(gone.error, "linear: not found: project p-gone");
}

TEST_F(LinearCommandsTest, LookupNormalisesTheTypedKey) {
  struct Case {
    const char* name;
    std::string typed;
    std::optional<std::string> team;
    std::vector<std::string> sessions;    // keys of live sessions
    std::vector<std::string> asked;       // issue ids sent to Linear by the lookup
    std::optional<std::string> expected;  // the answer's JSON, or the error text
    bool ok = true;
  };
  const auto node = [](const std::string& key, bool free) {
    return R"({"kind":"issue","id":"uuid-)" + key + R"(","key":")" + key + R"(","name":"Задача )" +
           key + R"(","free":)" + (free ? "true" : "false") + R"(,"children":[]})";
  };
  // The typed text is trimmed and upper-cased. A bare number gets the team in front: 42 becomes
  // DRAVO-42, or ENG-42 when the variable says ENG. With an empty team it becomes -42, which is
  // not taken as an issue key and goes to the project search. A lookup without a match succeeds
  // with null; only blank text is an error, and it sends no request.
  const std::vector<Case> cases = {
      {"bare number between blanks",
       " 42 ",
       std::nullopt,
       {},
       {"DRAVO-42"},
       node("DRAVO-42", true)},
      {"team key variable", "42", "ENG", {}, {"ENG-42"}, node("ENG-42", true)},
      {"lower case", "abc-42", std::nullopt, {}, {"ABC-42"}, node("ABC-42", true)},
      {"taken by a session", "abc-42", std::nullopt, {"ABC-42"}, {"ABC-42"}, node("ABC-42", false)},
      {"started issue", "ENG-7", std::nullopt, {}, {"ENG-7"}, node("ENG-7", false)},
      {"unknown", "ZZZ-9", std::nullopt, {}, {"ZZZ-9"}, "null"},
      {"project name", " вход ", std::nullopt, {"PRJ-1"}, {"q:ВХОД"}, node("PRJ-1", false)},
      {"project without hits", "нет такого", std::nullopt, {}, {"q:НЕТ ТАКОГО"}, "null"},
      {"empty team key variable", "42", "", {}, {"q:-42"}, "null"},
      {"blank", "  \t ", std::nullopt, {}, {}, "linear: empty target", false},
  };
  tracker_.add_issue({.identifier = "DRAVO-42"});
  tracker_.add_issue({.identifier = "ENG-42"});
  tracker_.add_issue({.identifier = "ABC-42"});
  tracker_.add_issue({.identifier = "ENG-7", .state_type = "started"});
  // The typed text is upper-cased before the project search sees it.
  tracker_.add_project("ВХОД", "p-1", {{.identifier = "PRJ-1"}, {.identifier = "PRJ-2"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder, so sessions seeded for one case cannot take an issue in the
    // next. The case names must therefore work as folder names.
    data_dir_ = dir_.path() / c.name;
    std::vector<SessionSpec> sessions;
    for (const auto& key : c.sessions) sessions.push_back({key});
    seed(sessions);
    // Read before start() so that the backfill's requests count towards the wait below. The server
    // is shared by all cases, which makes the counts relative.
    const std::size_t earlier = tracker_.server().request_count();
    HarnessClient& harness = start(true, c.team);
    // The backfill asks for the seeded sessions' issues on its own; let it end.
    ASSERT_TRUE(
        tracker_.server().wait_for_requests(earlier + c.sessions.size(), std::chrono::seconds(30)));
    // Taken after the backfill's queries, so that what is added from here on comes from the lookup
    // alone.
    const auto before = tracker_.lookups_asked();

    HarnessAnswer answer = harness.call("linear_lookup_issue", {{"key", c.typed}});
    EXPECT_EQ(answer.ok, c.ok) << answer.error;
    if (c.ok) {
      EXPECT_NE(answer.raw_line.find(R"("value":)" + *c.expected + "}"), std::string::npos)
          << answer.raw_line;
    } else {
      EXPECT_EQ(answer.error, *c.expected);
    }
    const auto after = tracker_.lookups_asked();
    // Compares only the lookups added since before. For a project name that is the search alone,
    // as the query for the project's issues is not part of this list.
    EXPECT_EQ(std::vector<std::string>(after.begin() + before.size(), after.end()), c.asked);
    // Stops this harness before the next case changes the folder and reads its starting count.
    harness_.reset();
  }
}

TEST_F(LinearCommandsTest, StartUpBackfillWritesIssueMetadataNewestFirst) {
  tracker_.add_issue({.identifier = "ABC-1",
                      .state_name = "In Review",
                      .state_type = "started",
                      .labels = {"bug", "ui"},
                      .priority = 1,
                      .project = "Вход",
                      .initiative = "Платформа"});
  tracker_.add_issue({.identifier = "ABC-2", .labels = {"docs"}, .priority = 4});
  // The tracker knows this issue too, so a wrong request for the archived session would show up as
  // the label "never".
  tracker_.add_issue({.identifier = "ABC-3", .labels = {"never"}});
  // The ids come back in seeding order, not by activity: 0 is ABC-1, 1 the archived ABC-3, 2 the
  // project link and 3 ABC-2.
  const auto ids =
      seed({{"ABC-1", registry::Tab::kSessions, 100},
            {"ABC-3", registry::Tab::kArchived, 300},
            {"https://linear.app/t/project/vhod-abc123", registry::Tab::kSessions, 400},
            {"ABC-2", registry::Tab::kDrafts, 200}});
  HarnessClient& harness = start();
  ASSERT_TRUE(tracker_.server().wait_for_requests(2, std::chrono::seconds(30)));
  EXPECT_EQ(harness.finish(), 0);  // joins the backfill

  // Of the four sessions, the link (400) and the archived one (300) are passed over although they
  // are the newest. That leaves ABC-2 (200) before ABC-1 (100).
  EXPECT_EQ(tracker_.issue_ids_asked(), (std::vector<std::string>{"ABC-2", "ABC-1"}));
  // The total also covers other kinds of query, so it shows that the project link did not lead to
  // a search either.
  EXPECT_EQ(tracker_.server().request_count(), 2u);

  // Started without a key so that no second backfill can run; the list then shows what the first
  // run left in the registry.
  HarnessClient& again = start(/*with_key=*/false);
  HarnessAnswer listed = again.call("list_sessions");
  ASSERT_TRUE(listed.ok) << listed.error;
  std::map<std::string, json> by_id;
  for (const auto& record : listed.value) by_id[record["id"]] = record;
  const auto meta = [&](const std::string& id) {
    const json& r = by_id[id];
    return json{r["labels"], r["project_name"], r["initiative"], r["linear_state"], r["priority"]};
  };
  EXPECT_EQ(meta(ids[0]), json::parse(R"([["bug","ui"],"Вход","Платформа","In Review",1])"));
  // The state, project and initiative are the defaults of IssueSpec, which ABC-2 did not set.
  EXPECT_EQ(meta(ids[3]), json::parse(R"([["docs"],"Вход","Платформа","Todo",4])"));
  // The sessions passed over keep the label and state they were seeded with, and their other
  // fields stay empty or zero.
  EXPECT_EQ(meta(ids[1]), json::parse(R"([["old"],"","","Old",0])"));  // archived
  EXPECT_EQ(meta(ids[2]), json::parse(R"([["old"],"","","Old",0])"));  // project link
}

}  // namespace
}  // namespace kelm::tracker_testing
