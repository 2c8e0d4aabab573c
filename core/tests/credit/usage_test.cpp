/*
 * Pins how the tokens of a message are summed from its usage object. Input and output are judged
 * separately, so an unusable field counts as 0 and the other one still counts.
 */
#include "credit/usage.h"

#include <gtest/gtest.h>

namespace kelm::credit {
namespace {

TEST(UsageTokens, CountsInputAndOutputTokensThatAreNonNegativeIntegers) {
  struct Case {
    const char* message;
    std::uint64_t tokens;
  };
  // The value 100.0 parses as a floating-point number and is refused although it is whole. The
  // largest 64-bit value plus 1 stays at the maximum instead of wrapping to 0.
  const Case cases[] = {
      {R"({"usage":{"input_tokens":100,"output_tokens":20}})", 120},
      {R"({"type":"result","is_error":false})", 0},
      {R"({"usage":{"input_tokens":100}})", 100},
      {R"({"usage":{"output_tokens":20,"cache_read_input_tokens":5000}})", 20},
      {R"({"usage":{"input_tokens":-5,"output_tokens":20}})", 20},
      {R"({"usage":{"input_tokens":1.5,"output_tokens":20}})", 20},
      {R"({"usage":{"input_tokens":100.0,"output_tokens":20}})", 20},
      {R"({"usage":{"input_tokens":"100","output_tokens":null}})", 0},
      {R"({"usage":[100,20]})", 0},
      {R"({"usage":{"input_tokens":18446744073709551615,"output_tokens":1}})", UINT64_MAX},
      {R"([1,2])", 0},
  };
  for (const auto& c : cases) {
    auto message = nlohmann::json::parse(c.message);
    EXPECT_EQ(usage_tokens(message), c.tokens) << c.message;
  }
}

}  // namespace
}  // namespace kelm::credit
