// The sign-in and secret commands through the headless harness, against the
// session's real Secret Service (gnome-keyring) and a real loopback callback.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "harness_client.h"
#include "poll_until.h"
#include "temp_dir.h"

namespace kelm {
namespace {

using nlohmann::json;

// `dir_` is declared before `harness_` because the harness is built from its path; destruction in
// reverse order ends the harness before the folder.
class SignInCommandsTest : public ::testing::Test {
 protected:
  SignInCommandsTest() : harness_(testing::HarnessOptions{dir_.path(), KELM_FAKE_CLAUDE, {}, {}}) {}
  testing::TempDir dir_;
  testing::HarnessClient harness_;
};

TEST_F(SignInCommandsTest, SecretsRoundTripAndAMissingEntryIsNull) {
  ASSERT_TRUE(harness_.setup_ok()) << harness_.setup_error();
  // The keyring is shared by the whole session, so the process id keeps simultaneous runs from
  // touching each other's entry.
  const std::string name = "kelm:dravo:test_" + std::to_string(::getpid());
  EXPECT_EQ(harness_.call("secret_get", {{"name", name}}).value, json(nullptr));
  auto set = harness_.call("secret_set", {{"name", name}, {"value", "s3cret"}});
  ASSERT_TRUE(set.ok) << set.error;
  EXPECT_EQ(harness_.call("secret_get", {{"name", name}}).value, json("s3cret"));
  // Setting an existing name replaces its value.
  ASSERT_TRUE(harness_.call("secret_set", {{"name", name}, {"value", "replaced"}}).ok);
  EXPECT_EQ(harness_.call("secret_get", {{"name", name}}).value, json("replaced"));
  ASSERT_TRUE(harness_.call("secret_delete", {{"name", name}}).ok);
  EXPECT_TRUE(harness_.call("secret_delete", {{"name", name}}).ok);  // missing counts as success
  EXPECT_EQ(harness_.call("secret_get", {{"name", name}}).value, json(nullptr));
}

json sign_in_request() {
  return {{"baseUrl", "https://accounts.example/api"}, {"clientId", "kelm-desktop"},
          {"codeChallenge", "abc"}, {"state", "st-1"}};
}

// Polls for up to 5 seconds and takes the newest opened address. A time-out gives an empty string,
// which callers must check.
std::string opened_address(testing::HarnessClient& harness) {
  std::string address;
  testing::poll_until(
      [&] {
        auto opened = harness.call("harness:opened").value;
        if (!opened.empty()) address = opened.back().get<std::string>();
        return !address.empty();
      },
      std::chrono::seconds(5), std::chrono::milliseconds(10));
  return address;
}

TEST_F(SignInCommandsTest, CancelEndsTheWaitingSignIn) {
  ASSERT_TRUE(harness_.setup_ok()) << harness_.setup_error();
  // send returns an id without waiting, as this command stays unanswered until it is cancelled or
  // called back.
  int id = harness_.send("dravo_loopback_authorize", {{"request", sign_in_request()}});
  // An opened address shows the sign-in is under way, so the cancel does not arrive before there
  // is anything to cancel.
  ASSERT_FALSE(opened_address(harness_).empty());
  ASSERT_TRUE(harness_.call("dravo_cancel_loopback").ok);
  auto answer = harness_.wait_answer(id);
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error, "cancelled");
}

TEST_F(SignInCommandsTest, CallbackCompletesTheSignInWithCodeStateAndRedirect) {
  ASSERT_TRUE(harness_.setup_ok()) << harness_.setup_error();
  int id = harness_.send("dravo_loopback_authorize", {{"request", sign_in_request()}});
  std::string address = opened_address(harness_);
  std::smatch port;
  ASSERT_TRUE(std::regex_search(address, port, std::regex("127\\.0\\.0\\.1%3A([0-9]+)"))) << address;
  std::string callback = "http://127.0.0.1:" + port[1].str() + "/oauth/callback?code=c0de&state=st-1";
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, callback.c_str());
  // The plus turns the lambda into a plain function pointer, which a variadic call needs.
  // Returning the full size discards the body without an error.
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
  ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
  curl_easy_cleanup(curl);
  auto answer = harness_.wait_answer(id);
  ASSERT_TRUE(answer.ok) << answer.error;
  // The raw line is searched so that field order counts too; the match stops before the port,
  // which varies.
  EXPECT_NE(answer.raw_line.find(R"("value":{"code":"c0de","state":"st-1","redirectUri":"http://127.0.0.1:)"),
            std::string::npos)
      << answer.raw_line;
}

TEST_F(SignInCommandsTest, ARequestWithoutStateFailsNamingIt) {
  ASSERT_TRUE(harness_.setup_ok()) << harness_.setup_error();
  json request = sign_in_request();
  request.erase("state");
  // A plain call is enough here, since the request is rejected without waiting for a callback.
  auto answer = harness_.call("dravo_loopback_authorize", {{"request", request}});
  ASSERT_FALSE(answer.ok);
  EXPECT_NE(answer.error.find("missing field `state`"), std::string::npos) << answer.error;
}

}  // namespace
}  // namespace kelm
