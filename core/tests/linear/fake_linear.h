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

class FakeLinear : public ::testing::Test {
 protected:
  LinearClientPtr client(std::chrono::milliseconds timeout = std::chrono::seconds(10),
                         std::string key = kTestKey) {
    LinearConfig config;
    config.api_key = std::move(key);
    config.base_url = server.url("/graphql");
    config.timeout = timeout;
    auto made = linear_client_new(config);
    EXPECT_TRUE(made.has_value());
    return made ? *made : nullptr;
  }

  // Queues a 200 answer {"data": data}.
  void answer_data(const nlohmann::json& data) {
    server.enqueue(ScriptedResponse::json(nlohmann::json{{"data", data}}.dump()));
  }

  // The parsed JSON body of the n-th request.
  nlohmann::json body_of(std::size_t n) {
    const auto requests = server.requests();
    if (n >= requests.size()) return nullptr;
    return nlohmann::json::parse(requests[n].body, nullptr, false);
  }

  FakeHttpServer server;
};

}  // namespace kelm::linear::testing
