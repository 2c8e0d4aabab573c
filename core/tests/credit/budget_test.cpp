/*
 * Pins which strings are accepted as a credit budget, which fall back to the default, and what a
 * budget of zero becomes in a window. The first test calls the parser directly, the second goes
 * through the process environment.
 */
#include "credit/budget.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "credit/window.h"

namespace kelm::credit {
namespace {

TEST(CreditBudget, ReadsAnUnsignedDecimalWithOptionalPlusAndNothingElse) {
  struct Case {
    std::optional<std::string> value;
    std::uint64_t budget;
  };
  // Two rows sit on either side of the 64-bit maximum: the largest value is accepted, and one more
  // gives the default instead of wrapping or clamping.
  const Case cases[] = {
      {std::nullopt, 1'000'000},
      {"250000", 250'000},
      {"+5", 5},
      {"007", 7},
      {"0", 0},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", 1'000'000},
      {"99999999999999999999999", 1'000'000},
      {"", 1'000'000},
      {"+", 1'000'000},
      {"++5", 1'000'000},
      {"-5", 1'000'000},
      {"-0", 1'000'000},
      {" 5", 1'000'000},
      {"5 ", 1'000'000},
      {"5\n", 1'000'000},
      {"5k", 1'000'000},
      {"1e6", 1'000'000},
      {"0x10", 1'000'000},
      {"1_000", 1'000'000},
      {"١٢", 1'000'000},  // digits of another script
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> value;
    if (c.value) value = *c.value;
    EXPECT_EQ(parse_budget(value), c.budget) << (c.value ? "\"" + *c.value + "\"" : "unset");
  }
}

TEST(CreditBudget, ZeroFromTheEnvironmentGivesATotalOfOne) {
  ASSERT_EQ(setenv(kBudgetVariable, "0", 1), 0);
  CreditWindow window(budget_from_env());
  // The parser keeps 0 as it is; the window is what raises the total to 1.
  EXPECT_EQ(window.snapshot(0).total, 1u);
  // The variable belongs to the whole process, so it must not leak into later tests.
  ASSERT_EQ(unsetenv(kBudgetVariable), 0);
  EXPECT_EQ(budget_from_env(), kDefaultBudget);
}

}  // namespace
}  // namespace kelm::credit
