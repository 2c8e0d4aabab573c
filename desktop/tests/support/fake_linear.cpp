/*
 * Points a real Linear client at the fake server's /graphql path and wraps payloads in the GraphQL
 * envelope: {"issue": null} goes out as {"data": {"issue": null}}, so callers pass only the inner
 * object.
 */
#include "fake_linear.h"

#include <gtest/gtest.h>

#include <chrono>

namespace kelm::desktop::testing {

linear::LinearClientPtr linear_client_of(const kelm::testing::FakeHttpServer& server,
                                         const std::string& api_key) {
  auto made = linear::linear_client_new(
      linear::LinearConfig{api_key, server.url("/graphql"), std::chrono::seconds(10)});
  EXPECT_TRUE(made) << "no Linear client of " << server.url("/graphql");
  return made ? *made : nullptr;
}

kelm::testing::ScriptedResponse data_answer(const nlohmann::json& data) {
  return kelm::testing::ScriptedResponse::json(nlohmann::json{{"data", data}}.dump());
}

}  // namespace kelm::desktop::testing
