/*
 * Reads the token budget from text or the environment and falls back to the default for input that
 * is not wholly a 64-bit decimal number.
 */
#include "credit/budget.h"

#include <charconv>
#include <cstdlib>

namespace kelm::credit {

std::uint64_t parse_budget(std::optional<std::string_view> value) {
  if (!value) return kDefaultBudget;
  std::string_view digits = *value;
  // Only one plus is removed: "+5" gives 5, while "++5" fails the digit check.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  // from_chars alone would accept a "-" sign and stop at the first non-digit.
  if (digits.empty()) return kDefaultBudget;
  for (char c : digits) {
    if (c < '0' || c > '9') return kDefaultBudget;
  }
  std::uint64_t budget = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), budget);
  // 18446744073709551616 passes the digit check but overflows, which shows up here as an error.
  if (error != std::errc() || end != digits.data() + digits.size()) return kDefaultBudget;
  return budget;
}

std::uint64_t budget_from_env() {
  const char* value = std::getenv(kBudgetVariable);
  if (value == nullptr) return kDefaultBudget;
  return parse_budget(std::string_view(value));
}

}  // namespace kelm::credit
