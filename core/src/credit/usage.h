#pragma once
// The tokens one agent message reports: its "usage"."input_tokens" plus
// "usage"."output_tokens". A member that is missing or not a non-negative
// integer counts as 0. Pure; any thread.
#include <cstdint>
#include <nlohmann/json.hpp>

namespace kelm::credit {

std::uint64_t usage_tokens(const nlohmann::json& message);

}  // namespace kelm::credit
