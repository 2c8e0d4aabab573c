#pragma once
// ModelApiStandIn: a loopback stand-in of the model API (the Messages API the
// claude agent talks to), for end-to-end tests with the real agent and with
// fake-claude in its model mode. Built on FakeHttpServer.
//
//   ModelApiStandIn model;
//   model.on_text("make the plan", ModelAnswer().say("Plan").tool("ExitPlanMode", plan,
//   "toolu_p")); model.on_tool_result("toolu_p", ModelAnswer().say("ok"));
//   ... start the agent with ANTHROPIC_BASE_URL=model.base_url() (agent_home.h) ...
//   auto bodies = model.message_requests();   // what reached the model, in order
//
// Answers:
// - POST /v1/messages (any query string): the answer of the first rule, in
//   the order added, that matches the request's last user message; else the
//   default answer, a text "ok". A rule answers every request it matches, so
//   an agent that asks again (a resumed conversation, a killed child's last
//   call) gets the same answer. A streamed request ("stream": true) gets the
//   answer as server-sent events, one content block each; a request without
//   it gets the message as one JSON object. An error answer is its status
//   with the API's error body.
// - POST /v1/messages/count_tokens: {"input_tokens": N}, N a rough count.
// - anything else: 404 with an error body.
//
// Threads: the server's; every method may be called from any thread.
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fake_http_server.h"

namespace kelm::testing {

// One scripted answer of the model: content blocks, or an error status.
class ModelAnswer {
 public:
  ModelAnswer& say(std::string text);
  ModelAnswer& tool(std::string name, nlohmann::json input, std::string tool_use_id);
  // e.g. error(429, "rate_limit_error", "This request would exceed ...").
  static ModelAnswer error(int status, std::string type, std::string message);

  // The HTTP answer to a request for `model`; `n` numbers the message id.
  ScriptedResponse response(const nlohmann::json& request, std::size_t n) const;

 private:
  std::vector<nlohmann::json> blocks_;
  int status_ = 200;
  std::string error_type_;
  std::string error_message_;
};

// The blocks of the last message with role "user" of a request body; a text
// content is one text block.
std::vector<nlohmann::json> last_user_blocks(const nlohmann::json& body);
// The texts of the text blocks of every user message of a request body.
std::vector<std::string> user_texts(const nlohmann::json& body);

class ModelApiStandIn {
 public:
  using Match = std::function<bool(const std::vector<nlohmann::json>& last_user_blocks)>;

  ModelApiStandIn();

  // "http://127.0.0.1:<port>", for ANTHROPIC_BASE_URL.
  std::string base_url() const;

  // A text block of the last user message contains `needle`.
  void on_text(std::string needle, ModelAnswer answer);
  // The last user message carries the result of that tool use.
  void on_tool_result(std::string tool_use_id, ModelAnswer answer);
  void on(Match match, ModelAnswer answer);

  // The bodies of every POST /v1/messages so far, in order (count_tokens excluded).
  std::vector<nlohmann::json> message_requests() const;
  // Waits until some message request satisfies `match`; returns it, or null
  // after the timeout.
  nlohmann::json wait_for_request(
      const std::function<bool(const nlohmann::json&)>& match,
      std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
  // Every request of any kind, as read.
  std::vector<RecordedRequest> requests() const { return server_.requests(); }

 private:
  ScriptedResponse answer(const RecordedRequest& request);

  struct Rule {
    Match match;
    ModelAnswer answer;
  };
  mutable std::mutex mu_;
  std::vector<Rule> rules_;   // guarded by mu_
  std::size_t answered_ = 0;  // guarded by mu_
  FakeHttpServer server_;     // last: its threads use the members above
};

}  // namespace kelm::testing
