/*
 * Adds up the input and output tokens of one message, reading unusable parts as 0 and capping the
 * sum at the 64-bit maximum.
 */
#include "credit/usage.h"

#include <limits>

namespace kelm::credit {

namespace {

std::uint64_t count_of(const nlohmann::json& usage, const char* name) {
  const auto member = usage.find(name);
  // Signed negatives and floating-point values such as 5.0 both fail this test.
  if (member == usage.end() || !member->is_number_unsigned()) return 0;
  return member->get<std::uint64_t>();
}

}  // namespace

std::uint64_t usage_tokens(const nlohmann::json& message) {
  if (!message.is_object()) return 0;
  const auto usage = message.find("usage");
  if (usage == message.end() || !usage->is_object()) return 0;
  const std::uint64_t input = count_of(*usage, "input_tokens");
  const std::uint64_t output = count_of(*usage, "output_tokens");
  // Comparing with the room left above input keeps the test itself from overflowing.
  return output > std::numeric_limits<std::uint64_t>::max() - input
             ? std::numeric_limits<std::uint64_t>::max()
             : input + output;
}

}  // namespace kelm::credit
