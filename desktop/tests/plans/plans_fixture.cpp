/*
 * Starts the in-process app with the plan and session commands registered, and builds JSON issue
 * nodes in the shape of Linear's GraphQL answers. A test chooses the Linear client, the engine
 * loop and the clock through the options.
 */
#include "plans_fixture.h"

#include "plans/plan_commands.h"
#include "sessions/session_commands.h"

namespace kelm::desktop::testing {

using nlohmann::json;

void PlanAppTest::start(PlanAppOptions options) {
  // Without `linear` the app gets a null client, and nothing it does reaches linear_server_.
  InProcessAppTest::start(
      {.run_loop = options.run_loop,
       .clock = options.clock,
       .linear = options.linear ? linear_client_of(linear_server_, "lin_api_test") : nullptr,
       .headless_shell = true,
       .record_orders = true,
       .commands = [](Dispatcher& dispatcher) {
         define_plan_commands(dispatcher);
         define_session_commands(dispatcher);
       }});
}

json issue_node(const std::string& identifier, const std::string& title,
                const std::string& state_name, const std::string& state_type,
                const std::vector<std::string>& labels,
                const std::vector<std::pair<std::string, std::string>>& blockers) {
  json label_nodes = json::array();
  for (const auto& label : labels) label_nodes.push_back({{"name", label}});
  json inverse = json::array();
  // Each pair is (identifier, state type): {"X-1", "started"} becomes a "blocks" relation whose
  // far end is X-1 in that state.
  for (const auto& [id, type] : blockers) {
    inverse.push_back(
        {{"type", "blocks"}, {"issue", {{"identifier", id}, {"state", {{"type", type}}}}}});
  }
  return {{"id", "id-" + identifier},
          {"identifier", identifier},
          {"title", title},
          {"state", {{"name", state_name}, {"type", state_type}}},
          {"labels", {{"nodes", label_nodes}}},
          {"inverseRelations", {{"nodes", inverse}}}};
}

}  // namespace kelm::desktop::testing
