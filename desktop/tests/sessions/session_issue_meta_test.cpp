// create_draft and set_session_target refresh the row's Linear metadata
// from an issue key when a Linear client exists.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "fake_http_server.h"
#include "fake_linear.h"

namespace kelm::desktop::testing {
namespace {

using kelm::testing::FakeHttpServer;
using kelm::testing::ScriptedResponse;
using nlohmann::json;

// The fake server gives the same issue, ABC-12, to every request, whatever it asks. Metadata in a
// row therefore shows that a request was made, and empty metadata together with a request count of
// 0 shows that none was.
class SessionIssueMetaTest : public AppTest {
 protected:
  void SetUp() override {
    server_.set_handler([](const kelm::testing::RecordedRequest&) {
      return ScriptedResponse::json(R"({"data":{"issue":{
        "id":"uuid-12","identifier":"ABC-12","title":"Вход","url":"https://x/ABC-12","priority":2,
        "state":{"name":"In Progress","type":"started"},
        "labels":{"nodes":[{"name":"bug"},{"name":"auth"}]},
        "project":{"id":"p1","name":"Proj","initiatives":{"nodes":[{"name":"Init"}]}}}}})");
    });
    // The handler is in place before the client exists, and the client before start(), which hands
    // it to the state.
    linear_ = linear_client_of(server_);
    ASSERT_TRUE(linear_);
    start();
  }
  FakeHttpServer server_;
};

TEST_F(SessionIssueMetaTest, ADraftForAnIssueKeyCarriesTheIssuesMetadata) {
  auto draft = call_ok("create_draft",
                       {{"title", "t"}, {"kind", "Issue"}, {"key", "ABC-12"}, {"repos", {"api"}}});
  // The nested nodes of the server's answer come out flat: labels.nodes with the names bug and
  // auth becomes a plain list of the two names.
  EXPECT_EQ(draft["labels"], (json{"bug", "auth"}));
  EXPECT_EQ(draft["project_name"], "Proj");
  EXPECT_EQ(draft["initiative"], "Init");
  EXPECT_EQ(draft["linear_state"], "In Progress");
  EXPECT_EQ(draft["priority"], 2);
}

TEST_F(SessionIssueMetaTest, RetargetingRefreshesTheMetadataAndAFreeKeyAsksNothing) {
  auto draft =
      call_ok("create_draft",
              {{"title", "t"}, {"kind", "Adhoc"}, {"key", "свободная"}, {"repos", json::array()}});
  // Counted before the retarget below, which does ask the server. The key "свободная" does not
  // have the form of an issue key.
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_EQ(draft["project_name"], "");

  const std::string id = draft["id"];
  call_ok("set_session_target",
          {{"id", id}, {"title", "t2"}, {"key", "ABC-12"}, {"kind", "Issue"}});
  // Read from the registry and not from the command's answer, so this checks what was stored.
  auto row = registry_->get_session(id);
  // The first test is for a failed read, the second for a missing row.
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->project_name, "Proj");
  EXPECT_EQ((*row)->labels, (std::vector<std::string>{"bug", "auth"}));
}

}  // namespace
}  // namespace kelm::desktop::testing
