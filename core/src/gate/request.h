#pragma once
// GateRequest: one tool use of an agent that the approval policy has to
// decide, as stored in the gates table. A plain value.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace kelm::gate {

struct GateRequest {
  std::int64_t id = 0;  // the gate's row id; ignored by GateStore::insert
  std::string session_key;
  std::string tool_use_id;
  std::string tool_name;
  nlohmann::json input;
  std::int64_t requested_at = 0;  // unix seconds

  bool operator==(const GateRequest&) const = default;
};

}  // namespace kelm::gate
