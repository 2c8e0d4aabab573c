/*
 * Feeds raw HTTP request texts to judge_callback_request and checks the verdict. The table moves
 * from accepted callbacks through rejected ones and requests for something else to targets that
 * can't be parsed. One parameterized test serves all rows and picks its checks by the expected
 * kind, because code, state and error matter for different kinds.
 */
#include "selvo/callback_request.h"

#include <gtest/gtest.h>

namespace kelm::selvo {
namespace {

using Kind = CallbackVerdict::Kind;

struct Row {
  std::string request;
  // Plain text, not URL-encoded: the request's state is decoded before the two are compared, so
  // a+b and a%20b both match "a b".
  std::string expected_state;
  Kind kind;
  std::string error_or_code;  // the error text, or the accepted code
};

// Labels a failing row with its raw request text.
std::ostream& operator<<(std::ostream& out, const Row& row) { return out << row.request; }

class JudgeCallbackTest : public ::testing::TestWithParam<Row> {};

TEST_P(JudgeCallbackTest, Decides) {
  const Row& row = GetParam();
  CallbackVerdict v = judge_callback_request(row.request, row.expected_state);
  EXPECT_EQ(v.kind, row.kind);
  if (row.kind == Kind::kAccepted) {
    EXPECT_EQ(v.code, row.error_or_code);
    // The verdict returns the decoded state, which for an accepted request equals the expected
    // one.
    EXPECT_EQ(v.state, row.expected_state);
  } else if (row.kind == Kind::kNotFound) {
    EXPECT_EQ(v.error, "");
  } else {
    // Compares only as many characters as the row gives, because the unparsable rows fix the
    // opening words and leave the parser's own reason open. The whole error is printed on a
    // mismatch.
    EXPECT_EQ(v.error.substr(0, row.error_or_code.size()), row.error_or_code) << v.error;
  }
}

const char kNoCode[] = "Dravo OAuth callback did not include an authorization code";

// With a repeated parameter the last one wins: code=a&code=b gives b. An error parameter decides
// before code and state do, even when it is empty or the state is missing. The path is compared
// after dot segments are resolved and the host is ignored, but a trailing slash, other letter case
// or an encoded slash makes it a different path. The method is case-sensitive too. A request whose
// line ends right after GET has no target, so it counts as not found, while a target with port
// 99999 fails to parse.
INSTANTIATE_TEST_SUITE_P(
    Requests, JudgeCallbackTest,
    ::testing::Values(
        Row{"GET /oauth/callback?code=abc&state=S HTTP/1.1\r\nHost: x\r\n\r\n", "S",
            Kind::kAccepted, "abc"},
        // the line ends at the first line feed; one carriage return before it goes
        Row{"GET /oauth/callback?code=abc&state=S\nHost: x", "S", Kind::kAccepted, "abc"},
        // without a line feed the whole text is the line, a final CR included
        Row{"GET /oauth/callback?code=abc&state=S\r", "S", Kind::kAccepted, "abc"},
        Row{"GET  \t/oauth/callback?code=abc&state=S   HTTP/1.1", "S", Kind::kAccepted, "abc"},
        Row{"GET /oauth/callback?code=a&code=b&state=S HTTP/1.1", "S", Kind::kAccepted, "b"},
        Row{"GET /oauth/callback?code=c%2Fd+e&state=S&x HTTP/1.1", "S", Kind::kAccepted, "c/d e"},
        Row{"GET /oauth/callback?&&code=abc&&state=S& HTTP/1.1", "S", Kind::kAccepted, "abc"},
        Row{"GET /oauth/callback?code=abc&state=a+b HTTP/1.1", "a b", Kind::kAccepted, "abc"},
        Row{"GET /oauth/callback?code=abc&state=a%20b HTTP/1.1", "a b", Kind::kAccepted, "abc"},
        Row{"GET /oauth/callback?code=abc&state=%D0%AF HTTP/1.1", "Я", Kind::kAccepted, "abc"},
        Row{"GET /oauth/callback?code=abc&state=S#frag HTTP/1.1", "S", Kind::kAccepted, "abc"},
        Row{"GET /oauth/../oauth/callback?code=abc&state=S HTTP/1.1", "S", Kind::kAccepted, "abc"},
        Row{"GET https://elsewhere:1/oauth/callback?code=abc&state=S HTTP/1.1", "S",
            Kind::kAccepted, "abc"},
        // an invalid escape stays as it is; invalid UTF-8 becomes U+FFFD
        Row{"GET /oauth/callback?code=%zz&state=S", "S", Kind::kAccepted, "%zz"},
        Row{"GET /oauth/callback?code=%FF&state=S", "S", Kind::kAccepted, "\xEF\xBF\xBD"},

        Row{"GET /oauth/callback?code=abc&state=S&error=access_denied", "S", Kind::kRejected,
            "Dravo OAuth error: access_denied"},
        Row{"GET /oauth/callback?error=access+denied&error_description=no", "S", Kind::kRejected,
            "Dravo OAuth error: access denied"},
        Row{"GET /oauth/callback?error", "S", Kind::kRejected, "Dravo OAuth error: "},
        Row{"GET /oauth/callback?code=abc&state=s", "S", Kind::kRejected,
            "Dravo OAuth state mismatch"},
        Row{"GET /oauth/callback?code=abc", "S", Kind::kRejected, "Dravo OAuth state mismatch"},
        // the expected state is compared untrimmed
        Row{"GET /oauth/callback?code=abc&state=S", " S", Kind::kRejected,
            "Dravo OAuth state mismatch"},
        // no state at all matches an empty expected state
        Row{"GET /oauth/callback?code=abc", "", Kind::kAccepted, "abc"},
        Row{"GET /oauth/callback?state=S", "S", Kind::kRejected, kNoCode},
        Row{"GET /oauth/callback?code=&state=S", "S", Kind::kRejected, kNoCode},
        Row{"GET /oauth/callback", "", Kind::kRejected, kNoCode},

        Row{"GET /favicon.ico HTTP/1.1", "S", Kind::kNotFound, ""},
        Row{"POST /oauth/callback HTTP/1.1", "S", Kind::kNotFound, ""},
        Row{"get /oauth/callback HTTP/1.1", "S", Kind::kNotFound, ""},
        Row{"GET", "S", Kind::kNotFound, ""},
        Row{"GET\r\n/oauth/callback?code=abc&state=S", "S", Kind::kNotFound, ""},
        Row{"", "S", Kind::kNotFound, ""},
        Row{"GET /oauth/callback/?code=abc&state=S", "S", Kind::kNotFound, ""},
        Row{"GET /OAUTH/callback?code=abc&state=S", "S", Kind::kNotFound, ""},
        Row{"GET /oauth%2Fcallback?code=abc&state=S", "S", Kind::kNotFound, ""},

        Row{"GET :99999/oauth/callback HTTP/1.1", "S", Kind::kUnparsable,
            "parse Dravo loopback callback: "},
        Row{"GET @/oauth/callback HTTP/1.1", "S", Kind::kUnparsable,
            "parse Dravo loopback callback: "}));

}  // namespace
}  // namespace kelm::selvo
