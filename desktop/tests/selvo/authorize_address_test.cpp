/*
 * Checks the authorize address built from a sign-in request and a redirect address. Each table row
 * varies the base URL, the scope or the provider hint, while the remaining query parameters stay
 * fixed and are shared through one expected head. A separate test covers base URLs that must be
 * refused.
 */
#include "selvo/authorize_address.h"

#include <gtest/gtest.h>

namespace kelm::selvo {
namespace {

constexpr char kRedirect[] = "http://127.0.0.1:4321/oauth/callback";
// The redirect appears here in its encoded form, with each colon as %3A and each slash as %2F, so
// it must be changed together with kRedirect.
constexpr char kFixedHead[] =
    "https://auth.example.test/api/oauth/authorize?response_type=code&client_id=web&"
    "redirect_uri=http%3A%2F%2F127.0.0.1%3A4321%2Foauth%2Fcallback&code_challenge=ch&"
    "code_challenge_method=S256&state=st&prompt=login";

struct Row {
  std::string base_url;
  std::optional<std::string> scope;
  std::optional<std::string> hint;
  std::string expected;  // after kFixedHead when it starts with "&" or is empty
};

// Printed by the test framework when a row fails; "(none)" tells an absent value from an empty
// one.
std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << "base=" << row.base_url << " scope=" << row.scope.value_or("(none)")
             << " hint=" << row.hint.value_or("(none)");
}

class AuthorizeAddressTest : public ::testing::TestWithParam<Row> {};

TEST_P(AuthorizeAddressTest, BuildsTheAddress) {
  const Row& row = GetParam();
  // Client id, challenge and state carry stray blanks that the expected head lacks, so every row
  // also checks that they are trimmed.
  DravoLoopbackAuthorizeRequest request{row.base_url, " web ", "ch\t", "st ", row.scope, row.hint};
  auto address = build_authorize_address(request, kRedirect);
  ASSERT_TRUE(address) << address.error().message;
  // For example "&scope=openid+profile+email" is added to the head, while the row with another
  // host spells out its whole address.
  const std::string expected =
      row.expected.empty() || row.expected[0] == '&' ? kFixedHead + row.expected : row.expected;
  EXPECT_EQ(*address, expected);
}

// Blank scopes and hints leave their parameter out altogether. Encoding follows the form rules: a
// space becomes +, the characters * - . _ stay, ~ becomes %7E, and Я becomes its two UTF-8 bytes
// %D0%AF.
INSTANTIATE_TEST_SUITE_P(
    Requests, AuthorizeAddressTest,
    ::testing::Values(
        Row{"https://auth.example.test/api", std::nullopt, std::nullopt, ""},
        Row{"  https://auth.example.test/api///  ", std::nullopt, std::nullopt, ""},
        Row{"https://auth.example.test/api", "openid profile email", std::nullopt,
            "&scope=openid+profile+email"},
        Row{"https://auth.example.test/api", "  ", "", ""},
        Row{"https://auth.example.test/api", std::nullopt, " google ", "&provider_hint=google"},
        Row{"https://auth.example.test/api", "a*b-c.d_e~f/Я", "x",
            "&scope=a*b-c.d_e%7Ef%2F%D0%AF&provider_hint=x"},
        Row{"http://127.0.0.1:8080/api/", std::nullopt, std::nullopt,
            "http://127.0.0.1:8080/api/oauth/authorize?response_type=code&client_id=web&"
            "redirect_uri=http%3A%2F%2F127.0.0.1%3A4321%2Foauth%2Fcallback&code_challenge=ch&"
            "code_challenge_method=S256&state=st&prompt=login"}));

TEST(AuthorizeAddressErrors, BaseUrlThatIsNoAddressFails) {
  // The bases are empty, blank, nothing but slashes, without a scheme, and with a port above the
  // limit of 65535.
  for (const char* base : {"", "   ", "///", "auth.example.test/api", "https://host:99999/api"}) {
    SCOPED_TRACE(base);
    DravoLoopbackAuthorizeRequest request{base, "web", "ch", "st", std::nullopt, std::nullopt};
    auto address = build_authorize_address(request, kRedirect);
    ASSERT_FALSE(address);
    EXPECT_FALSE(address.error().message.empty());
  }
}

}  // namespace
}  // namespace kelm::selvo
