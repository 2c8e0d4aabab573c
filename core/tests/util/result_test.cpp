/*
 * Checks that a Result carries either a value or an error message, using a small function that can
 * return both; zero is refused.
 */
#include "util/result.h"

#include <gtest/gtest.h>

namespace kelm {
namespace {

Result<int> parse_positive(int v) {
  if (v <= 0) return fail("not positive");
  return v;
}

TEST(Result, CarriesValueOrErrorText) {
  ASSERT_TRUE(parse_positive(3).has_value());
  EXPECT_EQ(*parse_positive(3), 3);
  auto bad = parse_positive(0);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message, "not positive");
}

}  // namespace
}  // namespace kelm
