#pragma once
// GateDecision: the answer to one tool use held at an approval gate. Either
// an allow, optionally with a replacement input for the tool, or a deny with
// a message for the agent. A plain value, safe to copy between threads.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

namespace kelm::gate {

struct Allow {
  // Replaces the tool's input when present; the request's own input otherwise.
  std::optional<nlohmann::json> updated_input;
  bool operator==(const Allow&) const = default;
};

struct Deny {
  std::string message;
  bool operator==(const Deny&) const = default;
};

using GateDecision = std::variant<Allow, Deny>;

}  // namespace kelm::gate
