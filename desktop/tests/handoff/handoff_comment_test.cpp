// The outcome of posting a handoff comment, which its task drops but which
// decides whether the mutation is sent at all.
#include "handoff/handoff_comment.h"

#include <gtest/gtest.h>

#include "fake_http_server.h"
#include "fake_linear.h"

namespace kelm::desktop {
namespace {

using kelm::testing::FakeHttpServer;
using kelm::testing::ScriptedResponse;

// Posting takes two steps, the issue lookup and then the mutation. The request count shows where
// it stopped: 1 means the lookup gave no usable id and no mutation was sent, 2 means both were
// sent.
TEST(HandoffComment, OutcomeFollowsLinearsAnswers) {
  struct Row {
    const char* name;
    std::vector<ScriptedResponse> answers;
    std::size_t requests;
    std::optional<std::string> error;  // none: success
  };
  // Only the boolean true counts as success, so the string "yes" is reported as a failure. A null
  // issue and an absent issue member both give the same "not found" error, which names the key and
  // not an id.
  const Row rows[] = {
      {"posted",
       {ScriptedResponse::json(R"({"data":{"issue":{"id":"u1"}}})"),
        ScriptedResponse::json(R"({"data":{"commentCreate":{"success":true}}})")},
       2,
       std::nullopt},
      {"not successful",
       {ScriptedResponse::json(R"({"data":{"issue":{"id":"u1"}}})"),
        ScriptedResponse::json(R"({"data":{"commentCreate":{"success":"yes"}}})")},
       2,
       "linear: commentCreate u1: linear reported not successful"},
      {"unknown issue",
       {ScriptedResponse::json(R"({"data":{"issue":null}})")},
       1,
       "linear: not found: ABC-1"},
      {"no issue member",
       {ScriptedResponse::json(R"({"data":{}})")},
       1,
       "linear: not found: ABC-1"},
      {"lookup refused", {ScriptedResponse::text(401, "no")}, 1, "linear: unauthorized"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets its own server, so neither request counts nor unused answers carry over to the
    // next.
    FakeHttpServer server;
    for (const auto& answer : row.answers) server.enqueue(answer);
    auto client = testing::linear_client_of(server, "k");
    ASSERT_TRUE(client);
    auto posted = post_handoff_comment(*client, "ABC-1", "body");
    // The call returns the final outcome, so the count needs no waiting.
    EXPECT_EQ(server.request_count(), row.requests);
    if (row.error) {
      ASSERT_FALSE(posted);
      EXPECT_EQ(posted.error().text(), *row.error);
    } else {
      EXPECT_TRUE(posted) << posted.error().text();
    }
  }
}

}  // namespace
}  // namespace kelm::desktop
