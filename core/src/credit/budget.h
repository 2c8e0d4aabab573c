#pragma once
// The token budget of the credit window, from KELM_CREDIT_BUDGET_TOKENS: an
// unsigned decimal number with an optional leading "+" and nothing else (no
// blanks). Unset, anything else, or a value that does not fit in 64 bits
// gives 1000000. "0" reads as 0, which the window counts as 1.
// Pure apart from budget_from_env's read of the environment; any thread.
#include <cstdint>
#include <optional>
#include <string_view>

namespace kelm::credit {

inline constexpr std::uint64_t kDefaultBudget = 1'000'000;
inline constexpr const char* kBudgetVariable = "KELM_CREDIT_BUDGET_TOKENS";

std::uint64_t parse_budget(std::optional<std::string_view> value);

// parse_budget of the variable as the process environment holds it.
std::uint64_t budget_from_env();

}  // namespace kelm::credit
