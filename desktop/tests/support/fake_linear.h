#pragma once
// Linear clients aimed at a fake GraphQL server, and the answers such a
// server gives. Callable from any thread.
#include <nlohmann/json.hpp>
#include <string>

#include "fake_http_server.h"
#include "linear/client.h"

namespace kelm::desktop::testing {

// A client of `server`'s /graphql endpoint with a ten-second timeout; null
// (and the test failed) when the client cannot be made.
linear::LinearClientPtr linear_client_of(const kelm::testing::FakeHttpServer& server,
                                         const std::string& api_key = "test-key");

// {"data": data} as a 200 answer.
kelm::testing::ScriptedResponse data_answer(const nlohmann::json& data);

}  // namespace kelm::desktop::testing
