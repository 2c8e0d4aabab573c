/*
 * Reads the sign-in address, client id and mark from the environment, checks the address, and
 * serves all three to the page as JSON. serve_page_file answers /settings.json from the settings
 * and leaves other paths to the asset table. A refused address fails the whole read, so no
 * settings come out with it.
 */
#include "config/page_settings.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "scoped_env.h"

namespace kelm::config {
namespace {

using nlohmann::json;

TEST(PageSettings, ComeFromTheEnvironmentWithBuiltInDefaults) {
  struct Row {
    // An absent value and an empty one both lead to the built-in default. Each setting falls back
    // by itself: the last row keeps the default client id beside its own address and mark.
    std::optional<std::string> base, client, mark;
    PageSettings expected;
  };
  const Row rows[] = {
      {std::nullopt, std::nullopt, std::nullopt,
       {kDefaultSignInBaseUrl, kDefaultSignInClientId, kDefaultSignInMark}},
      {"", "", "", {kDefaultSignInBaseUrl, kDefaultSignInClientId, kDefaultSignInMark}},
      {"http://127.0.0.1:4100/", "xy_client_ABCDEFGHIJKLMNOP", "Т",
       {"http://127.0.0.1:4100/", "xy_client_ABCDEFGHIJKLMNOP", "Т"}},
      {"https://id.example.com/auth", std::nullopt, "QA",
       {"https://id.example.com/auth", kDefaultSignInClientId, "QA"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected.sign_in_base_url + " " + row.expected.sign_in_mark);
    kelm::testing::ScopedEnv env;
    env.set(kSignInBaseUrlVariable, row.base);
    env.set(kSignInClientIdVariable, row.client);
    env.set(kSignInMarkVariable, row.mark);
    auto settings = page_settings_from_environment();
    ASSERT_TRUE(settings) << settings.error().message;
    EXPECT_EQ(settings->sign_in_base_url, row.expected.sign_in_base_url);
    EXPECT_EQ(settings->sign_in_client_id, row.expected.sign_in_client_id);
    EXPECT_EQ(settings->sign_in_mark, row.expected.sign_in_mark);
  }
}

TEST(PageSettings, TheSignInGoesOverHttpsOrToLoopbackOnly) {
  struct Row {
    const char* url;
    bool allowed;
  };
  const Row rows[] = {
      {"https://account.dravo-labs.com", true},
      {"https://id.example.com:8443/auth/api/", true},
      {"http://127.0.0.1:4100", true},
      {"http://127.1.2.3/", true},
      {"http://localhost:9000/api", true},
      {"http://[::1]:9000", true},
      {"http://account.dravo-labs.com", false},
      {"http://127.example.com", false},
      {"http://127.0.0.1.example.com", false},
      {"http://10.0.0.1", false},
      {"ftp://127.0.0.1/", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"not a url", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    // Only success or failure is compared here; the wording of the refusal is checked in the next
    // test.
    EXPECT_EQ(static_cast<bool>(check_sign_in_base_url(row.url)), row.allowed);
  }
}

TEST(PageSettings, AnUnsafeBaseFailsNamingTheVariable) {
  kelm::testing::ScopedEnv env;
  env.set(kSignInBaseUrlVariable, "http://account.example.com");
  auto settings = page_settings_from_environment();
  ASSERT_FALSE(settings);
  // The variable is named first and the refused address is repeated last, so a wrong setting can
  // be found from the message alone.
  EXPECT_EQ(settings.error().message,
            "KELM_SIGN_IN_BASE_URL: not an https address (plain http only to a loopback host): "
            "http://account.example.com");
}

TEST(PageSettings, AreServedAsJsonBesideTheEmbeddedFiles) {
  // The mark holds a quote and a closing script tag. Only the quote gets escaped, since the result
  // is a JSON document of its own; pasted into an inline script, this mark would end the script
  // early.
  const PageSettings settings{"https://id.example.com", "xy_client_ABCDEFGHIJKLMNOP",
                              "\"</script><b>"};
  EXPECT_EQ(page_settings_json(settings),
            "{\"SIGN_IN_BASE_URL\":\"https://id.example.com\","
            "\"SIGN_IN_CLIENT_ID\":\"xy_client_ABCDEFGHIJKLMNOP\","
            "\"SIGN_IN_MARK\":\"\\\"</script><b>\"}");

  // With an empty table, a successful /settings.json can only have come from the settings
  // themselves.
  const AssetTable no_files({});
  auto file = serve_page_file(no_files, settings, "/settings.json");
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_EQ(file->content_type, "application/json");
  // Parsing gives back the exact mark, so the escaping loses nothing.
  EXPECT_EQ(json::parse(file->bytes)["SIGN_IN_MARK"], "\"</script><b>");
  // Any other path is the table's: without a page it fails as the table does.
  EXPECT_FALSE(serve_page_file(no_files, settings, "/settings.json/x"));
  EXPECT_FALSE(serve_page_file(no_files, settings, "/index.html"));
}

}  // namespace
}  // namespace kelm::config
