#pragma once
// A Linear client wired to a FakeHttpServer, for the tests of this folder.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "fake_http_server.h"
#include "linear/client.h"

namespace kelm::linear::testing {

using kelm::testing::FakeHttpServer;
using kelm::testing::RecordedRequest;
using kelm::testing::ScriptedResponse;

inline constexpr const char* kTestKey = "lin_api_test_123";

// A client of the fake server's "/graphql".
inline LinearClientPtr client_of(const FakeHttpServer& server,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(10),
                                 std::string key = kTestKey) {
  LinearConfig config;
  config.api_key = std::move(key);
  config.base_url = server.url("/graphql");
  config.timeout = timeout;
  auto made = linear_client_new(config);
  EXPECT_TRUE(made.has_value());
  return made ? *made : nullptr;
}

class FakeLinear : public ::testing::Test {
 protected:
  LinearClientPtr client(std::chrono::milliseconds timeout = std::chrono::seconds(10),
                         std::string key = kTestKey) {
    return client_of(server, timeout, std::move(key));
  }

  // Queues a 200 answer {"data": data}.
  void answer_data(const nlohmann::json& data) {
    server.enqueue(ScriptedResponse::json(nlohmann::json{{"data", data}}.dump()));
  }

  FakeHttpServer server;
};

}  // namespace kelm::linear::testing
