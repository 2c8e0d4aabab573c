#pragma once
// The planning commands on the in-process command surface (see
// in_process_app.h): the engine loop with fake-claude, the stream-event pump
// into headless shell ports, a recorder of the commands' orders, and a
// Linear client of a fake GraphQL server when asked.
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "fake_http_server.h"
#include "fake_linear.h"
#include "in_process_app.h"

namespace kelm::desktop::testing {

struct PlanAppOptions {
  bool linear = false;  // give the state a client of `linear_server_`
  bool run_loop = true;
  std::shared_ptr<util::Clock> clock;  // system clock when null
};

class PlanAppTest : public InProcessAppTest {
 protected:
  void start(PlanAppOptions options = {});

  kelm::testing::FakeHttpServer linear_server_;
};

// Linear issue nodes as the GraphQL answers carry them.
nlohmann::json issue_node(const std::string& identifier, const std::string& title,
                          const std::string& state_name, const std::string& state_type,
                          const std::vector<std::string>& labels = {},
                          const std::vector<std::pair<std::string, std::string>>& blockers = {});

}  // namespace kelm::desktop::testing
