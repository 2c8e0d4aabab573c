/*
 * Checks how JSON arguments become an authorize request and how results become JSON text. Parsed
 * JSON goes into the reader, and either the fields or the exact error text are compared. The
 * writers are compared as dumped text, so key order and escaping count as well. The tests share no
 * state and open no connection.
 */
#include "selvo/loopback_records.h"

#include <gtest/gtest.h>

#include "util/json.h"

namespace kelm::selvo {
namespace {

using nlohmann::json;

// Spaces survive the reading: " s" stays different from "s". The unknown key `extra` is ignored,
// and a null optional field reads the same as an absent one.
TEST(LoopbackRequestReader, ReadsObjectAndArrayForms) {
  auto full = read_loopback_authorize_request(
      json::parse(R"({"baseUrl":" https://a/api ","clientId":"c","codeChallenge":"x","state":" s",)"
                  R"("scope":"openid","providerHint":null,"extra":1})"));
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_EQ(full->base_url, " https://a/api ");
  EXPECT_EQ(full->state, " s");
  EXPECT_EQ(full->scope, "openid");
  EXPECT_EQ(full->provider_hint, std::nullopt);

  auto bare = read_loopback_authorize_request(
      json::parse(R"({"baseUrl":"b","clientId":"c","codeChallenge":"x","state":"s"})"));
  ASSERT_TRUE(bare) << bare.error().message;
  EXPECT_EQ(bare->scope, std::nullopt);

  // The array form goes by position, so the null holds the place of the scope and "h" lands in the
  // sixth slot, the provider hint.
  auto array = read_loopback_authorize_request(json::parse(R"(["b","c","x","s",null,"h"])"));
  ASSERT_TRUE(array) << array.error().message;
  EXPECT_EQ(array->provider_hint, "h");
}

TEST(LoopbackRequestReader, RejectsBadShapesWithTheReaderText) {
  struct Row {
    const char* input;
    const char* error;
  };
  // Keys match by exact case, so `BaseUrl` leaves `baseUrl` missing. An array needs all 6
  // elements: 4 is too short even though the last two may be null, and 7 is too long.
  const Row rows[] = {
      {R"({"baseUrl":"b","clientId":"c","codeChallenge":"x"})", "missing field `state`"},
      {R"({"baseUrl":"b","clientId":"c","codeChallenge":"x","state":null})",
       "invalid type: null, expected a string"},
      {R"({"baseUrl":"b","clientId":"c","codeChallenge":"x","state":"s","scope":3})",
       "invalid type: integer `3`, expected a string"},
      {R"({"BaseUrl":"b","clientId":"c","codeChallenge":"x","state":"s"})",
       "missing field `baseUrl`"},
      {R"(["b","c","x","s"])",
       "invalid length 4, expected struct DravoLoopbackAuthorizeRequest with 6 elements"},
      {R"(["b","c","x","s",null,null,null])",
       "invalid length 7, expected struct DravoLoopbackAuthorizeRequest with 6 elements"},
      {R"("text")", "invalid type: string \"text\", expected struct DravoLoopbackAuthorizeRequest"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    auto request = read_loopback_authorize_request(json::parse(row.input));
    ASSERT_FALSE(request);
    EXPECT_EQ(request.error().message, row.error);
  }
}

TEST(LoopbackResultJson, KeysInDeclaredOrder) {
  EXPECT_EQ(util::json_dump(to_json({"c", "s", "http://127.0.0.1:1/oauth/callback"})),
            R"({"code":"c","state":"s","redirectUri":"http://127.0.0.1:1/oauth/callback"})");
}

TEST(OptionalTextJson, NullOrString) {
  EXPECT_EQ(util::json_dump(optional_text_json(std::nullopt)), "null");
  EXPECT_EQ(util::json_dump(optional_text_json(std::string("a\"b\n"))), R"("a\"b\n")");
  // An empty string stays a string and is not folded into null.
  EXPECT_EQ(util::json_dump(optional_text_json(std::string())), R"("")");
}

}  // namespace
}  // namespace kelm::selvo
