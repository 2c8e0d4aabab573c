#pragma once
// A fake Linear workspace for the tracker and issue metadata tests: a
// FakeHttpServer whose handler answers the GraphQL queries by their text and
// variables (issues by key, open issues by project id, the two tree queries),
// plus a registry on a temporary data folder to seed sessions before the code
// under test runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fake_http_server.h"
#include "fake_linear.h"
#include "linear/queries.h"
#include "registry/registry.h"

namespace kelm::tracker_testing {

using kelm::testing::FakeHttpServer;
using kelm::testing::RecordedRequest;
using kelm::testing::ScriptedResponse;
using nlohmann::json;

inline constexpr const char* kApiKey = "lin_api_tracker_test";

struct IssueSpec {
  std::string identifier;
  std::string state_name = "Todo";
  std::string state_type = "unstarted";
  std::vector<std::string> labels;
  std::int64_t priority = 0;
  std::string project = "Вход";
  std::string initiative = "Платформа";
};

// An issue node as the issue query selects it.
inline json issue_json(const IssueSpec& spec) {
  json labels = json::array();
  for (const auto& name : spec.labels) labels.push_back({{"name", name}});
  return {{"id", "uuid-" + spec.identifier},
          {"identifier", spec.identifier},
          {"title", "Задача " + spec.identifier},
          {"url", "https://linear.app/t/issue/" + spec.identifier},
          {"priority", spec.priority},
          {"state", {{"name", spec.state_name}, {"type", spec.state_type}}},
          {"labels", {{"nodes", labels}}},
          {"projectMilestone", nullptr},
          {"project",
           {{"id", "p-1"},
            {"name", spec.project},
            {"initiatives", {{"nodes", json::array({{{"name", spec.initiative}}})}}}}},
          {"relations", {{"nodes", json::array()}}},
          {"inverseRelations", {{"nodes", json::array()}}}};
}

using desktop::testing::data_answer;

// Answers by query; what it does not know gets {"data": null}, which every
// reader takes as "nothing there". Scripted answers queued on server() come first.
class FakeTracker {
 public:
  FakeTracker() {
    server_.set_handler([this](const RecordedRequest& request) { return answer(request); });
  }

  FakeHttpServer& server() { return server_; }
  std::string endpoint() const { return server_.url("/graphql"); }

  void add_issue(const IssueSpec& spec) {
    std::lock_guard lock(mu_);
    issues_[spec.identifier] = issue_json(spec);
  }
  // The open issues of a project; a project without entry is unknown.
  void set_open_issues(const std::string& project_id, json nodes) {
    std::lock_guard lock(mu_);
    open_issues_[project_id] = std::move(nodes);
  }
  // A project that the search text finds, with its issues (all states).
  void add_project(const std::string& search_text, const std::string& id,
                   const std::vector<IssueSpec>& issues) {
    std::lock_guard lock(mu_);
    searches_[search_text] = json::array({{{"id", id}, {"name", "Проект " + id}, {"url", ""}}});
    json nodes = json::array();
    for (const auto& spec : issues) nodes.push_back(issue_json(spec));
    project_issues_[id] = std::move(nodes);
  }
  void set_tree(json initiative_data, json project_data) {
    std::lock_guard lock(mu_);
    initiative_data_ = std::move(initiative_data);
    project_data_ = std::move(project_data);
  }

  // The parsed bodies of every request so far.
  std::vector<json> bodies() const {
    std::vector<json> out;
    for (const auto& request : server_.requests()) out.push_back(json::parse(request.body));
    return out;
  }
  // What every issue query ("id") and project search ("q:" and the text)
  // asked for so far, in order.
  std::vector<std::string> lookups_asked() const {
    std::vector<std::string> asked;
    for (const auto& body : bodies()) {
      if (body.value("query", "") == linear::ISSUE_QUERY) asked.push_back(body["variables"]["id"]);
      if (body.value("query", "") == linear::PROJECT_SEARCH_QUERY) {
        asked.push_back("q:" + body["variables"]["q"].get<std::string>());
      }
    }
    return asked;
  }
  // The "id" variable of every issue query so far, in order.
  std::vector<std::string> issue_ids_asked() const {
    std::vector<std::string> ids;
    for (const auto& body : bodies()) {
      if (body.value("query", "") == linear::ISSUE_QUERY) ids.push_back(body["variables"]["id"]);
    }
    return ids;
  }

 private:
  ScriptedResponse answer(const RecordedRequest& request) {
    const json body = json::parse(request.body, nullptr, false);
    if (body.is_discarded()) return ScriptedResponse::text(400, "bad body");
    const std::string query = body.value("query", "");
    const json variables = body.value("variables", json::object());
    std::lock_guard lock(mu_);
    if (query == linear::ISSUE_QUERY) {
      auto found = issues_.find(variables.value("id", ""));
      return data_answer({{"issue", found == issues_.end() ? json(nullptr) : found->second}});
    }
    if (query == linear::OPEN_ISSUES_QUERY) {
      auto found = open_issues_.find(variables.value("pid", ""));
      if (found == open_issues_.end()) return data_answer({{"project", nullptr}});
      return data_answer({{"project", {{"issues", {{"nodes", found->second}}}}}});
    }
    if (query == linear::PROJECT_SEARCH_QUERY) {
      auto found = searches_.find(variables.value("q", ""));
      return data_answer(
          {{"projects", {{"nodes", found == searches_.end() ? json::array() : found->second}}}});
    }
    if (query == linear::PROJECT_ISSUES_QUERY) {
      auto found = project_issues_.find(variables.value("pid", ""));
      if (found == project_issues_.end()) return data_answer({{"project", nullptr}});
      return data_answer({{"project",
                           {{"issues",
                             {{"nodes", found->second},
                              {"pageInfo", {{"hasNextPage", false}, {"endCursor", ""}}}}}}}});
    }
    if (query == linear::INITIATIVE_TREE_QUERY) return data_answer(initiative_data_);
    if (query == linear::PROJECT_LIST_QUERY) return data_answer(project_data_);
    return data_answer(nullptr);
  }

  std::mutex mu_;
  std::map<std::string, json> issues_;          // guarded by mu_
  std::map<std::string, json> open_issues_;     // guarded by mu_
  std::map<std::string, json> searches_;        // guarded by mu_
  std::map<std::string, json> project_issues_;  // guarded by mu_
  json initiative_data_ = json::object();       // guarded by mu_
  json project_data_ = json::object();          // guarded by mu_
  FakeHttpServer server_;                       // last: its threads stop before the maps go
};

// A session row as the tests need it: key, tab and last activity.
struct SessionSpec {
  std::string key;
  registry::Tab tab = registry::Tab::kSessions;
  std::int64_t last_activity = 1000;
};

// Writes the sessions into the registry file and returns their ids in order.
inline std::vector<std::string> seed_sessions(registry::Registry& registry,
                                              const std::vector<SessionSpec>& specs) {
  std::vector<std::string> ids;
  for (const auto& spec : specs) {
    auto created = registry.create_session("t " + spec.key, "Issue", spec.key, {}, "", "task");
    EXPECT_TRUE(created) << created.error().message;
    if (!created) continue;
    registry::SessionRecord record = *created;
    record.tab = spec.tab;
    record.status_word = spec.tab == registry::Tab::kArchived ? "archived" : "paused";
    record.last_activity = spec.last_activity;
    record.labels = {"old"};
    record.linear_state = "Old";
    EXPECT_TRUE(registry.upsert_session(record));
    ids.push_back(record.id);
  }
  return ids;
}

inline std::vector<std::string> seed_sessions(const std::filesystem::path& registry_file,
                                              const std::vector<SessionSpec>& specs) {
  auto registry = registry::Registry::open(registry_file);
  EXPECT_TRUE(registry) << registry.error().message;
  if (!registry) return {};
  return seed_sessions(**registry, specs);
}

}  // namespace kelm::tracker_testing
