/*
 * Drives the GraphQL client over real HTTP against a scripted server in the same process and
 * checks both the requests it recorded and the data or error the client returned. The request
 * tests share the FakeLinear fixture, which provides the server, a client builder and a helper for
 * data answers. Answers are set up before the call that consumes them, one for each expected
 * request. The remaining tests cover the mapping of error lists, the reading of the configuration
 * and the construction of a client.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>
#include <thread>

#include "fake_linear.h"
#include "linear/curl_transport.h"
#include "temp_dir.h"

namespace kelm::linear::testing {
namespace {

using nlohmann::json;

// The count is of pieces, not bytes: 300 times "é" is 600 bytes, which the cutting tests below
// rely on.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

using ClientRequests = FakeLinear;

TEST_F(ClientRequests, PostsQueryWithKeyAsAuthorizationAndJsonType) {
  answer_data({{"viewer", {{"id", "u1"}}}});
  auto data = client()->graphql("query { viewer { id } }", {{"id", "ABC-1"}});
  ASSERT_TRUE(data) << data.error().text();
  // The extra parentheses keep the commas inside the braces from being read as separate macro
  // arguments.
  EXPECT_EQ(*data, (json{{"viewer", {{"id", "u1"}}}}));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/graphql");
  EXPECT_EQ(requests[0].header("Authorization"), kTestKey);  // no scheme word
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  // libcurl can add Expect: 100-continue to a POST by itself and then wait for the server's
  // go-ahead before sending the body.
  EXPECT_EQ(requests[0].header("Expect"), std::nullopt);
  // Compared as text, so the body must be compact and have its keys in this order.
  EXPECT_EQ(requests[0].body, R"({"query":"query { viewer { id } }","variables":{"id":"ABC-1"}})");
}

TEST_F(ClientRequests, SendsVariablesOnlyWhenTheyAreANonEmptyObject) {
  struct Row {
    json variables;
    std::string body;
  };
  // An empty object, null, an array and a string do not fail the call; they only leave "variables"
  // out of the body.
  const Row rows[] = {
      {json::object(), R"({"query":"q"})"},
      {json(), R"({"query":"q"})"},
      {json::array({1}), R"({"query":"q"})"},
      {json("text"), R"({"query":"q"})"},
      {json{{"after", "c1"}, {"pid", "p"}},
       R"({"query":"q","variables":{"after":"c1","pid":"p"}})"},
  };
  auto linear = client();
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    // A null data value is still a successful answer.
    answer_data(nullptr);
    ASSERT_TRUE(linear->graphql("q", rows[i].variables)) << "row " << i;
    // The server keeps its requests across rows and each row makes one call, so request i belongs
    // to row i.
    EXPECT_EQ(server.requests().at(i).body, rows[i].body) << "row " << i;
  }
}

TEST_F(ClientRequests, ReturnsDataOrNullAndIgnoresAnEmptyErrorList) {
  struct Row {
    std::string answer;
    json data;
  };
  // Only a non-empty error list makes a 200 answer fail. An answer without data, or one that is
  // not an object, is a success with null.
  const Row rows[] = {
      {R"({"data":{"a":1}})", json{{"a", 1}}},
      {R"({"data":{"a":1},"errors":[]})", json{{"a", 1}}},
      {R"({"errors":"not a list","data":2})", json(2)},
      {R"({})", json()},
      {R"([1,2])", json()},
  };
  auto linear = client();
  for (const auto& row : rows) {
    server.enqueue(ScriptedResponse::json(row.answer));
    auto data = linear->graphql("q", nullptr);
    ASSERT_TRUE(data) << row.answer << ": " << data.error().text();
    EXPECT_EQ(*data, row.data) << row.answer;
  }
}

TEST_F(ClientRequests, MapsStatusesAndBodiesToErrors) {
  struct Row {
    const char* what;
    ScriptedResponse answer;
    LinearError::Kind kind;
    std::string text;
  };
  // The quoted body is cut at 256 bytes: 256 / 2 = 128 whole characters remain.
  const std::string two_byte = repeat("é", 300);    // 600 bytes
  // 85 characters take 255 bytes and the next would end at byte 258, so it is dropped whole and
  // the text stops at 255 bytes.
  const std::string three_byte = repeat("€", 100);  // character 86 straddles byte 256
  // The status is judged before the body, so a 400 with a GraphQL error list still reports its raw
  // body. With status 200, a body that is not JSON is a transport error, while a non-empty error
  // list is an API error even when data is present. In the invalid UTF-8 row, the stray byte and
  // the unfinished sequence each become one replacement character.
  const Row rows[] = {
      {"401", ScriptedResponse::text(401, "go away"), LinearError::Kind::Unauthorized,
       "linear: unauthorized"},
      {"429", ScriptedResponse::text(429, "slow down"), LinearError::Kind::RateLimited,
       "linear: rate limited"},
      {"500 boom", ScriptedResponse::text(500, "boom"), LinearError::Kind::Api,
       "linear: linear status 500: boom"},
      {"500 empty", ScriptedResponse::text(500, ""), LinearError::Kind::Api,
       "linear: linear status 500: "},
      {"two-byte characters cut at 256 bytes", ScriptedResponse::text(500, two_byte),
       LinearError::Kind::Api, "linear: linear status 500: " + repeat("é", 128)},
      {"three-byte character straddling byte 256 left out", ScriptedResponse::text(503, three_byte),
       LinearError::Kind::Api, "linear: linear status 503: " + repeat("€", 85)},
      {"invalid UTF-8 replaced", ScriptedResponse::text(502, "ok\xff\xc3"), LinearError::Kind::Api,
       "linear: linear status 502: ok\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"400 with GraphQL errors keeps the status message",
       ScriptedResponse::json(R"({"errors":[{"message":"bad"}]})", 400), LinearError::Kind::Api,
       R"(linear: linear status 400: {"errors":[{"message":"bad"}]})"},
      {"200 that is not JSON", ScriptedResponse::text(200, "<html>"), LinearError::Kind::Transport,
       "linear: transport: error decoding response body: not valid JSON"},
      {"200 with GraphQL errors",
       ScriptedResponse::json(R"({"data":{"a":1},"errors":[{"message":"m"}]})"),
       LinearError::Kind::Api, "linear: m"},
  };
  auto linear = client();
  for (const auto& row : rows) {
    server.enqueue(row.answer);
    auto data = linear->graphql("q", nullptr);
    // Reading error() below is only valid on a failed result, so a success ends the test here.
    ASSERT_FALSE(data) << row.what;
    EXPECT_EQ(data.error().kind(), row.kind) << row.what;
    EXPECT_EQ(data.error().text(), row.text) << row.what;
  }
}

TEST(GraphqlErrors, MapsTheListInOrder) {
  struct Row {
    const char* errors;
    std::string text;
  };
  // A recognised type anywhere in the list beats the messages, and the first recognised type wins:
  // authentication before ratelimited gives unauthorized. Types are compared without regard to
  // case but otherwise by spelling, so "INVALID AUTH" matches and "invalid_auth" does not.
  // Otherwise the non-empty string messages are joined with "; ", and if there are none the
  // entries are counted, so two empty objects give "2 error(s)".
  const Row rows[] = {
      {R"([{"message":"first"},{"extensions":{"type":"RATE_LIMITED"}}])", "linear: rate limited"},
      {R"([{"extensions":{"type":"ratelimited"}}])", "linear: rate limited"},
      {R"([{"extensions":{"type":"Authentication"}}])", "linear: unauthorized"},
      {R"([{"extensions":{"type":"authentication error"}}])", "linear: unauthorized"},
      {R"([{"extensions":{"type":"INVALID AUTH"}}])", "linear: unauthorized"},
      {R"([{"extensions":{"type":"authentication"}},{"extensions":{"type":"ratelimited"}}])",
       "linear: unauthorized"},
      {R"([{"message":"a"},{"message":""},{"message":"b"}])", "linear: a; b"},
      {R"([{},{}])", "linear: linear returned 2 error(s)"},
      {R"([{"message":7,"extensions":{"type":5}}])", "linear: linear returned 1 error(s)"},
      {R"([{"message":"nope","extensions":{"type":"forbidden"}}])", "linear: nope"},
      {R"([{"message":"x","extensions":{"type":"invalid_auth"}}])", "linear: x"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(graphql_errors_to_error(json::parse(row.errors)).text(), row.text) << row.errors;
  }
}

TEST_F(ClientRequests, TimesOutAsTransportError) {
  ScriptedResponse slow = ScriptedResponse::json(R"({"data":1})");
  // Far longer than the client's 300 ms. Finishing in under 10 seconds proves that the client gave
  // up by itself, with ample room for a slow machine.
  slow.delay = std::chrono::seconds(20);
  server.enqueue(slow);
  const auto start = std::chrono::steady_clock::now();
  auto data = client(std::chrono::milliseconds(300))->graphql("q", nullptr);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(data);
  EXPECT_EQ(data.error().kind(), LinearError::Kind::Transport);
  // rfind from position 0 tests for a prefix; the rest of the text is left open.
  EXPECT_EQ(data.error().text().rfind("linear: transport: ", 0), 0u) << data.error().text();
  EXPECT_LT(elapsed, std::chrono::seconds(10));
}

TEST_F(ClientRequests, ConnectionClosedWithoutAnswerIsTransportError) {
  ScriptedResponse drop;
  drop.close_without_answer = true;
  server.enqueue(drop);
  auto data = client()->graphql("q", nullptr);
  ASSERT_FALSE(data);
  EXPECT_EQ(data.error().kind(), LinearError::Kind::Transport);
}

TEST_F(ClientRequests, RefusesKeyWithControlCharactersBeforeSending) {
  // A line break in the key would start a new header line, so the client refuses it, as it does
  // other control characters. The key with a NUL needs an explicit length, because a plain literal
  // would end at the NUL.
  const std::string bad_keys[] = {"abc\r\nX-Injected: 1", "abc\n", "a\rb", "a\x01z", "a\x7fz",
                                  std::string("a\0b", 3)};
  for (const auto& key : bad_keys) {
    auto data = client(std::chrono::seconds(10), key)->graphql("q", nullptr);
    ASSERT_FALSE(data) << ::testing::PrintToString(key);
    EXPECT_EQ(data.error().kind(), LinearError::Kind::Transport);
    // The refusal must not quote the key.
    EXPECT_EQ(data.error().text().find(key), std::string::npos);
  }
  // The keys were refused before any request went out, not by an answer from the server.
  EXPECT_EQ(server.request_count(), 0u);

  answer_data(1);  // a tab is a valid header character
  ASSERT_TRUE(client(std::chrono::seconds(10), "a\tb")->graphql("q", nullptr));
  EXPECT_EQ(server.requests().at(0).header("Authorization"), "a\tb");
}

TEST_F(ClientRequests, SpeaksOnlyHttpAndFollowsNoRedirect) {
  kelm::testing::TempDir dir;
  // The file really exists and has known content, so a transport that opened file addresses would
  // return something to find.
  const auto file = dir.write("secret.txt", "LOCAL-FILE-CONTENT");
  const std::string urls[] = {"file://" + file.string(),
                              "ftp://127.0.0.1:" + std::to_string(server.port()) + "/",
                              "not an address"};
  for (const auto& url : urls) {
    LinearConfig config{kTestKey, url, std::chrono::seconds(5)};
    auto made = linear_client_new(config);
    ASSERT_TRUE(made) << url;  // construction does not check the address
    auto data = (*made)->graphql("q", nullptr);
    ASSERT_FALSE(data) << url;
    EXPECT_EQ(data.error().kind(), LinearError::Kind::Transport) << url;
    EXPECT_EQ(data.error().text().find("LOCAL-FILE-CONTENT"), std::string::npos) << url;
  }
  EXPECT_EQ(server.request_count(), 0u);

  ScriptedResponse redirect = ScriptedResponse::text(302, "moved");
  redirect.headers.emplace_back("Location", server.url("/elsewhere"));
  server.enqueue(redirect);
  // Waits for a second request that must not come: if the client followed the redirect, it would
  // get this answer and succeed. Instead the 302 itself is reported and the count stays at 1.
  answer_data(1);
  auto data = client()->graphql("q", nullptr);
  ASSERT_FALSE(data);
  EXPECT_EQ(data.error().text(), "linear: linear status 302: moved");
  EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(ClientRequests, KeyNeverReachesLogOrErrorTexts) {
  std::ostringstream log;
  // The default logger belongs to the whole process, so the old one is kept and put back before
  // the results are checked.
  auto previous = spdlog::default_logger();
  auto capture = std::make_shared<spdlog::logger>(
      "capture", std::make_shared<spdlog::sinks::ostream_sink_mt>(log));
  // The lowest level, so that trace and debug messages are searched for the key too.
  capture->set_level(spdlog::level::trace);
  spdlog::set_default_logger(capture);

  std::vector<std::string> texts;
  auto linear = client(std::chrono::milliseconds(300));
  ScriptedResponse slow = ScriptedResponse::json("{}");
  slow.delay = std::chrono::seconds(20);
  // One answer for each way to fail: a refused key, a server error, a body that is not JSON, a
  // GraphQL error and a timeout. The slow one comes last, as its delay of 20 seconds outlasts the
  // client's 300 ms.
  for (ScriptedResponse answer :
       {ScriptedResponse::text(401, ""), ScriptedResponse::text(500, "boom"),
        ScriptedResponse::text(200, "nope"), ScriptedResponse::json(R"({"errors":[{}]})"), slow}) {
    server.enqueue(answer);
    auto data = linear->graphql("q", nullptr);
    ASSERT_FALSE(data);
    texts.push_back(data.error().text());
  }
  spdlog::set_default_logger(previous);

  // Without this check an empty log would pass the search for the key and prove nothing.
  EXPECT_FALSE(log.str().empty());  // the failures were logged
  EXPECT_EQ(log.str().find(kTestKey), std::string::npos) << log.str();
  for (const auto& text : texts) EXPECT_EQ(text.find(kTestKey), std::string::npos) << text;
}

TEST_F(ClientRequests, CapsTheAnswerBody) {
  // The limit of 1024 bytes belongs to the transport, so the client has to be built on this one
  // and not on its default.
  auto transport = CurlTransport::create(1024);
  ASSERT_TRUE(transport);
  LinearConfig config{kTestKey, server.url("/graphql"), std::chrono::seconds(10)};
  auto made = linear_client_new(config, *transport);
  ASSERT_TRUE(made);

  // The wrapping adds 9 + 2 bytes, so this body has 1011 bytes and fits, while the next one has
  // 5011.
  const std::string fits = R"({"data":")" + std::string(1000, 'x') + R"("})";
  server.enqueue(ScriptedResponse::json(fits));
  EXPECT_TRUE((*made)->graphql("q", nullptr));

  server.enqueue(ScriptedResponse::json(R"({"data":")" + std::string(5000, 'x') + R"("})"));
  auto data = (*made)->graphql("q", nullptr);
  ASSERT_FALSE(data);
  EXPECT_EQ(data.error().text(), "linear: transport: answer too large");
}

TEST_F(ClientRequests, ManyThreadsShareOneClient) {
  // Sends each request body back as the data, so a thread that received another thread's answer
  // would see foreign variables.
  server.set_handler([](const RecordedRequest& request) {
    return ScriptedResponse::json(R"({"data":)" + request.body + "}");
  });
  auto linear = client();
  constexpr int kThreads = 8, kEach = 5;
  std::atomic<int> good{0};
  {
    // The threads are joined at the end of the block, before the counter is read.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          // Different for every call, since i stays below 100: thread 3 in round 2 sends 302.
          const json variables = {{"n", t * 100 + i}};
          auto data = linear->graphql("q", variables);
          if (data && (*data)["variables"] == variables) ++good;
        }
      });
    }
  }
  EXPECT_EQ(good.load(), kThreads * kEach);
  EXPECT_EQ(server.request_count(), static_cast<std::size_t>(kThreads * kEach));
}

TEST(ClientEnvironment, LinearBaseUrlSelectsTheServer) {
  FakeHttpServer server;
  server.enqueue(ScriptedResponse::json(R"({"data":{"ok":true}})"));
  ::setenv("KELM_LINEAR_API_KEY", " env-key ", 1);
  ::setenv("LINEAR_BASE_URL", server.url("/graphql").c_str(), 1);
  // The configuration is read once, here. The variables can then be removed so that later tests in
  // the process do not see them, and the client still uses their values.
  const LinearConfig config = config_from_environment();
  ::unsetenv("KELM_LINEAR_API_KEY");
  ::unsetenv("LINEAR_BASE_URL");
  auto made = linear_client_new(config);
  ASSERT_TRUE(made);
  auto data = (*made)->graphql("q", nullptr);
  ASSERT_TRUE(data) << data.error().text();
  EXPECT_EQ(*data, (json{{"ok", true}}));
  // The blanks around the key in the environment are gone.
  EXPECT_EQ(server.requests().at(0).header("Authorization"), "env-key");
}

TEST(ClientConstruction, NeedsAKeyAndDefaultsEndpointAndTimeout) {
  // A missing or blank key is refused at construction, before any request.
  EXPECT_EQ(linear_client_new({"", "", std::nullopt}).error(), LinearError::no_api_key());
  EXPECT_EQ(linear_client_new({" \t\n", "", std::nullopt}).error().text(),
            "linear: no API key (set KELM_LINEAR_API_KEY)");

  // A blank address counts as not set and gives the default endpoint, whereas an address with
  // content is kept as written, even with a leading space.
  auto plain = linear_client_new({"k", " \t ", std::nullopt});
  ASSERT_TRUE(plain);
  EXPECT_EQ((*plain)->endpoint(), "https://api.linear.app/graphql");
  EXPECT_EQ((*plain)->timeout(), std::chrono::seconds(30));

  auto custom = linear_client_new({"k", " http://127.0.0.1:9/x", std::chrono::milliseconds(5)});
  ASSERT_TRUE(custom);
  EXPECT_EQ((*custom)->endpoint(), " http://127.0.0.1:9/x");  // used unchanged
  EXPECT_EQ((*custom)->timeout(), std::chrono::milliseconds(5));
}

TEST(ClientConfiguration, TakesTheFirstKeyThatIsNotBlank) {
  using Env = std::map<std::string, std::string>;
  struct Row {
    Env env;
    std::string key;
    std::string base_url;
  };
  // A value that is blank or not valid UTF-8 counts as absent, so the next variable is tried. Keys
  // are trimmed, including Unicode blanks such as U+3000, but the base address keeps its blanks.
  const Row rows[] = {
      {{}, "", ""},
      {{{"KELM_LINEAR_API_KEY", "  "}, {"LINEAR_API_KEY", " abc "}}, "abc", ""},
      {{{"KELM_LINEAR_API_KEY", "k1"}, {"LINEAR_API_KEY", "k2"}}, "k1", ""},
      {{{"DRAVO_MIRREL_LINEAR_API_KEY", "\u3000k3\n"}}, "k3", ""},
      {{{"KELM_LINEAR_API_KEY", "bad\xff"}, {"LINEAR_API_KEY", "k2"}}, "k2", ""},
      {{{"LINEAR_BASE_URL", " http://x/graphql "}}, "", " http://x/graphql "},
      {{{"LINEAR_BASE_URL", "http://x/\xff"}}, "", ""},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Env& env = rows[i].env;
    // The lookup is passed in, so the rows need no change to the real environment.
    const LinearConfig config = config_from_environment([&env](std::string_view name) {
      // The map's find takes a std::string, and a string_view does not convert to one implicitly.
      const auto it = env.find(std::string(name));
      return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
    });
    EXPECT_EQ(config.api_key, rows[i].key) << "row " << i;
    EXPECT_EQ(config.base_url, rows[i].base_url) << "row " << i;
    EXPECT_FALSE(config.timeout.has_value()) << "row " << i;
  }
}

}  // namespace
}  // namespace kelm::linear::testing
