/*
 * Checks both directions of the agent's line protocol as exact text. Lines from the agent go
 * through parse_stdout_line() and are compared in the form that describe() prints; user messages
 * and control responses are compared byte for byte with the JSON to be sent. Object keys appear in
 * alphabetical order throughout, because nlohmann::json keeps them sorted, so the expected texts
 * do not follow the order of the input. The field helpers and the error texts are covered as well.
 */
#include "transport/stream_json.h"

#include <gtest/gtest.h>

#include "transport_fixture.h"
#include "util/json.h"

namespace kelm::transport {
namespace {

using nlohmann::json;
using testing::describe;

struct LineCase {
  const char* line;
  const char* expected;  // describe() of the event
};

TEST(StreamJsonParse, DispatchesOnTypeAsTheAgentWritesIt) {
  // Missing fields are treated by type. An init without session_id and a control_request without a
  // string request_id become Unknown, while assistant, user and result lines are kept with "none"
  // or null in the gaps. A result counts as an error just for the boolean true, so "yes" prints 0.
  // Text that is not JSON, such as a line cut off after "type":, becomes an Unknown holding that
  // text as a JSON string.
  const LineCase cases[] = {
      {R"({"type":"system","subtype":"init","session_id":"s1","model":"m"})",
       R"(Init(s1, {"model":"m","session_id":"s1","subtype":"init","type":"system"}))"},
      {R"({"type":"system","subtype":"init"})", R"(Unknown({"subtype":"init","type":"system"}))"},
      {R"({"type":"system","subtype":"api_retry","session_id":"s1"})",
       R"(Unknown({"session_id":"s1","subtype":"api_retry","type":"system"}))"},
      {R"({"type":"assistant","message":{"content":[]},"session_id":"s1"})",
       R"(Assistant("s1", {"content":[]}))"},
      {R"({"type":"assistant"})", "Assistant(none, null)"},
      {R"({"type":"user","message":{"role":"user"}})", R"(User(none, {"role":"user"}))"},
      {R"({"type":"result"})", R"(Result(none, none, 0, {"type":"result"}))"},
      {R"({"type":"result","subtype":"success","is_error":true,"session_id":"s"})",
       R"(Result("s", "success", 1, {"is_error":true,"session_id":"s","subtype":"success","type":"result"}))"},
      {R"({"type":"result","is_error":"yes"})",
       R"(Result(none, none, 0, {"is_error":"yes","type":"result"}))"},
      {R"({"type":"control_request","request_id":"r1","request":{"subtype":"can_use_tool"}})",
       R"(ControlRequest(r1, {"subtype":"can_use_tool"}))"},
      {R"({"type":"control_request","request_id":"r1"})", "ControlRequest(r1, null)"},
      {R"({"type":"control_request","request":{}})",
       R"(Unknown({"request":{},"type":"control_request"}))"},
      {R"({"type":"control_request","request_id":7})",
       R"(Unknown({"request_id":7,"type":"control_request"}))"},
      {R"({"type":"rate_limit_event"})", R"(Unknown({"type":"rate_limit_event"}))"},
      {R"({"type":5})", R"(Unknown({"type":5}))"},
      {R"([1,2])", R"(Unknown([1,2]))"},
      {"abc", R"(Unknown("abc"))"},
      {"{\"type\":", R"(Unknown("{\"type\":"))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(describe(stream_json::parse_stdout_line(c.line)), c.expected);
  }
}

TEST(StreamJsonFields, StrFieldReadsOnlyStringMembersOfObjects) {
  EXPECT_EQ(stream_json::str_field(json{{"a", "x"}}, "a"), "x");
  EXPECT_EQ(stream_json::str_field(json{{"a", 1}}, "a"), std::nullopt);
  EXPECT_EQ(stream_json::str_field(json{{"b", "x"}}, "a"), std::nullopt);
  // An array that contains "a" has no member "a". This and the plain string below must give no
  // value instead of the exception that a keyed access on a non-object would throw.
  EXPECT_EQ(stream_json::str_field(json::array({"a"}), "a"), std::nullopt);
  EXPECT_EQ(stream_json::str_field(json("a"), "a"), std::nullopt);
}

TEST(StreamJsonFields, AssistantTextJoinsTextBlocks) {
  struct Case {
    const char* name;
    const char* event;
    std::optional<std::string> expected;
  };
  // The text of a block counts when its type is "text" and the value is a string, so the "x" of
  // the tool_use block is left out and "a" and "b" are joined by a newline. An empty text block
  // gives "", which is different from no text block at all. These events carry their type under
  // "kind", unlike the agent's own lines, which use "type".
  const Case cases[] = {
      {"two texts around a tool use",
       R"({"kind":"assistant","message":{"content":[{"type":"text","text":"a"},{"type":"tool_use","text":"x"},{"type":"text","text":"b"}]}})",
       "a\nb"},
      {"no text block", R"({"kind":"assistant","message":{"content":[{"type":"tool_use"}]}})",
       std::nullopt},
      {"text not a string",
       R"({"kind":"assistant","message":{"content":[{"type":"text","text":3}]}})", std::nullopt},
      {"empty text counts",
       R"({"kind":"assistant","message":{"content":[{"type":"text","text":""}]}})", ""},
      {"other kind", R"({"kind":"user","message":{"content":[{"type":"text","text":"a"}]}})",
       std::nullopt},
      {"content not a list", R"({"kind":"assistant","message":{"content":"a"}})", std::nullopt},
      {"no message", R"({"kind":"assistant"})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stream_json::assistant_text(json::parse(c.event)), c.expected);
  }
}

TEST(StreamJsonWrite, UserMessageBlocksAndBytes) {
  struct Case {
    const char* name;
    UserInput input;
    const char* expected;
  };
  // Images come first, in their given order, and the text block last. Empty text adds no block, so
  // an input with neither leaves an empty content list. Quotes and newlines are escaped, while
  // non-ASCII text stays as its UTF-8 bytes.
  const Case cases[] = {
      {"text only",
       {"hi", {}},
       R"({"message":{"content":[{"text":"hi","type":"text"}],"role":"user"},"type":"user"})"},
      {"empty", {"", {}}, R"({"message":{"content":[],"role":"user"},"type":"user"})"},
      {"two images then text",
       {"look", {{"image/png", "AAA"}, {"image/jpeg", "BBB"}}},
       R"({"message":{"content":[{"source":{"data":"AAA","media_type":"image/png","type":"base64"},"type":"image"},)"
       R"({"source":{"data":"BBB","media_type":"image/jpeg","type":"base64"},"type":"image"},)"
       R"({"text":"look","type":"text"}],"role":"user"},"type":"user"})"},
      {"images, empty text",
       {"", {{"image/png", "AAA"}, {"image/gif", "C"}}},
       R"({"message":{"content":[{"source":{"data":"AAA","media_type":"image/png","type":"base64"},"type":"image"},)"
       R"({"source":{"data":"C","media_type":"image/gif","type":"base64"},"type":"image"}],"role":"user"},"type":"user"})"},
      {"escapes and unicode",
       {"a\"b\n\xD0\x96", {}},
       "{\"message\":{\"content\":[{\"text\":\"a\\\"b\\n\xD0\x96\",\"type\":\"text\"}],"
       "\"role\":\"user\"},\"type\":\"user\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected texts end at the closing brace, so the result must not include a line break.
    EXPECT_EQ(stream_json::user_message_line(c.input), c.expected);
  }
}

TEST(StreamJsonWrite, ControlResponseBytes) {
  EXPECT_EQ(
      stream_json::control_response_allow("r-1", json{{"command", "ls"}}),
      R"({"response":{"request_id":"r-1","response":{"behavior":"allow","updatedInput":{"command":"ls"}},"subtype":"success"},"type":"control_response"})");
  // A denial also has the outer subtype "success": it says that the request was answered, and the
  // decision itself is in the inner "behavior".
  EXPECT_EQ(
      stream_json::control_response_deny("r-2", "нет"),
      R"({"response":{"request_id":"r-2","response":{"behavior":"deny","message":"нет"},"subtype":"success"},"type":"control_response"})");
}

TEST(TransportErrorText, DisplayTexts) {
  // Whole texts are compared, and the spawn tests expect the same wording, so a change in wording
  // has to be made in both places.
  EXPECT_EQ(TransportError::not_found().text(), "transport: claude binary not found in PATH");
  EXPECT_EQ(TransportError::forbidden_arg("--bare").text(),
            "transport: forbidden arg --bare (subscription/gate invariant)");
  EXPECT_EQ(TransportError::no_such_session("s-1").text(), "transport: no such session s-1");
  EXPECT_EQ(TransportError::spawn("No such file or directory").text(),
            "transport: spawn failed: No such file or directory");
}

}  // namespace
}  // namespace kelm::transport
