/*
 * Checks that an assistant line nested 300000 arrays deep, though valid JSON, comes back as an
 * Unknown event holding the whole line as one JSON string.
 */
#include <gtest/gtest.h>

#include <string>

#include "transport/stream_json.h"

namespace kelm::transport {
namespace {

TEST(StreamJsonDepth, TooDeepAgentLineIsKeptAsText) {
  const std::string line = R"({"type":"assistant","message":)" + std::string(300000, '[') +
                           std::string(300000, ']') + "}";
  auto event = stream_json::parse_stdout_line(line);
  auto* unknown = std::get_if<event::Unknown>(&event);
  ASSERT_NE(unknown, nullptr);
  ASSERT_TRUE(unknown->raw.is_string());
  EXPECT_EQ(unknown->raw.get<std::string>(), line);
}

}  // namespace
}  // namespace kelm::transport
