/*
 * Builds the application context and checks the built-in product values, the two update settings
 * that the environment can replace, and the inputs that make the build fail. Environment variables
 * are shared by the whole process, so each test clears the ones it set as soon as the context is
 * built.
 */
#include "config/app_context.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "config/embedded_file.h"

namespace kelm::config {
namespace {

TEST(AppContext, CarriesTheProductValuesAndTheMainWindow) {
  // A value inherited from the surrounding environment would replace the built-in address or key
  // checked below.
  unsetenv(kUpdateEndpointVariable);
  unsetenv(kUpdatePubkeyVariable);
  auto context = build_app_context();
  ASSERT_TRUE(context) << context.error().message;
  EXPECT_EQ(context->product_name, "kelm");
  EXPECT_EQ(context->version, "0.10.1");
  EXPECT_EQ(context->identifier.size(), 19u);
  EXPECT_EQ(context->package.description.size(), 52u);
  EXPECT_EQ(context->package.authors.size(), 5u);
  // At four bytes a pixel this is 1024 pixels.
  EXPECT_EQ(context->default_icon.rgba.size(), 4096u);
  ASSERT_EQ(context->windows.size(), 1u);
  const WindowConfig& window = context->main_window();
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.title, "kelm");
  EXPECT_EQ(window.url, "index.html");
  EXPECT_EQ(window.width, 1280);
  EXPECT_EQ(window.height, 820);
  EXPECT_EQ(window.min_width, 800);
  EXPECT_EQ(window.min_height, 560);
  EXPECT_TRUE(window.decorations);
  EXPECT_TRUE(window.transparent);
  ASSERT_EQ(context->updater.endpoints.size(), 1u);
  EXPECT_TRUE(context->updater.endpoints[0].ends_with("/latest.json"));
  EXPECT_EQ(context->updater.pubkey.size(), 152u);
  EXPECT_EQ(context->permissions.allowed.size(), 136u);
  EXPECT_FALSE(context->script_hashes.empty());
}

TEST(AppContext, UpdateAddressAndKeyAreSettings) {
  setenv(kUpdateEndpointVariable, "http://127.0.0.1:9/kelm/latest.json", 1);
  setenv(kUpdatePubkeyVariable, "other-key", 1);
  auto context = build_app_context();
  // Cleared before the ASSERT, which returns from the test on failure and would otherwise leave
  // the settings to later tests.
  unsetenv(kUpdateEndpointVariable);
  unsetenv(kUpdatePubkeyVariable);
  ASSERT_TRUE(context) << context.error().message;
  EXPECT_EQ(context->updater.endpoints[0], "http://127.0.0.1:9/kelm/latest.json");
  EXPECT_EQ(context->updater.pubkey, "other-key");
}

TEST(AppContext, RefusesAnUpdateAddressThatIsNotHttp) {
  // A well-formed address with the wrong scheme. It fails the whole build and names the variable,
  // with no quiet return to the built-in address.
  setenv(kUpdateEndpointVariable, "file:///etc/passwd", 1);
  auto context = build_app_context();
  unsetenv(kUpdateEndpointVariable);
  ASSERT_FALSE(context);
  EXPECT_NE(context.error().message.find(kUpdateEndpointVariable), std::string::npos);
}

TEST(AppContext, FilesWithoutAPageFailTheBuild) {
  // The empty span takes the place of the embedded files, so there is no page for the main window
  // to load.
  auto context = build_app_context(std::span<const EmbeddedFile>{});
  ASSERT_FALSE(context);
  EXPECT_EQ(context.error().message, "embedded web files have no /index.html");
}

}  // namespace
}  // namespace kelm::config
