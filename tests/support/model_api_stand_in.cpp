/*
 * Answers Messages API requests from a list of scripted rules. A request enters through answer(),
 * which routes it by method and path, parses the body, hands the blocks of the last user message
 * to the rules in turn, and lets the chosen ModelAnswer render itself as JSON or as events. Rules
 * and the answer counter are shared with the server's threads under mu_. The request log stays in
 * server_, and message_requests() and wait_for_request() parse it afresh on each call.
 */
#include "model_api_stand_in.h"

#include <algorithm>

#include "poll_until.h"

namespace kelm::testing {

namespace {

using nlohmann::json;

// dump() without an indent gives one line and escapes newlines inside strings, so a single data
// line holds the payload. The blank line ends the event.
std::string sse_event(const char* name, const json& data) {
  return std::string("event: ") + name + "\ndata: " + data.dump() + "\n\n";
}

// "/v1/messages?beta=true" gives "/v1/messages"; without a '?', find() returns npos and substr()
// keeps the whole target.
std::string path_of(const std::string& target) { return target.substr(0, target.find('?')); }

// A rough token count: about four bytes a token, at least one.
long long rough_tokens(const std::string& body) {
  // Integer division: 10 bytes give 2, and 3 bytes give 0, which is raised to 1.
  return std::max<long long>(1, static_cast<long long>(body.size()) / 4);
}

ScriptedResponse error_response(int status, const std::string& type, const std::string& message) {
  return ScriptedResponse::json(
      json{{"type", "error"}, {"error", {{"type", type}, {"message", message}}}}.dump(), status);
}

}  // namespace

ModelAnswer& ModelAnswer::say(std::string text) {
  blocks_.push_back({{"type", "text"}, {"text", std::move(text)}});
  return *this;
}

ModelAnswer& ModelAnswer::tool(std::string name, json input, std::string tool_use_id) {
  blocks_.push_back({{"type", "tool_use"},
                     {"id", std::move(tool_use_id)},
                     {"name", std::move(name)},
                     {"input", std::move(input)}});
  return *this;
}

// The status must not be 200: response() recognises an error by the status alone and would
// otherwise render a normal message with no blocks.
ModelAnswer ModelAnswer::error(int status, std::string type, std::string message) {
  ModelAnswer answer;
  answer.status_ = status;
  answer.error_type_ = std::move(type);
  answer.error_message_ = std::move(message);
  return answer;
}

ScriptedResponse ModelAnswer::response(const json& request, std::size_t n) const {
  // Checked before "stream", so a streamed request also gets its error as a plain JSON body.
  if (status_ != 200) return error_response(status_, error_type_, error_message_);
  const std::string model = request.value("model", "stand-in-model");
  const std::string id = "msg_standin_" + std::to_string(n);
  bool uses_tool = false;
  // One tool block anywhere in the answer makes the stop reason "tool_use", even when text follows
  // it.
  for (const auto& block : blocks_) uses_tool = uses_tool || block["type"] == "tool_use";
  const char* stop_reason = uses_tool ? "tool_use" : "end_turn";
  const json usage = {{"input_tokens", 7}, {"output_tokens", 5}};

  if (!request.value("stream", false)) {
    return ScriptedResponse::json(json{
        {"id", id},
        {"type", "message"},
        {"role", "assistant"},
        {"model", model},
        {"content", blocks_},
        {"stop_reason", stop_reason},
        {"stop_sequence", nullptr},
        {"usage", usage}}.dump());
  }
  // The opening message has empty content and a null stop reason, because the later events supply
  // both.
  std::string body =
      sse_event("message_start", {{"type", "message_start"},
                                  {"message",
                                   {{"id", id},
                                    {"type", "message"},
                                    {"role", "assistant"},
                                    {"model", model},
                                    {"content", json::array()},
                                    {"stop_reason", nullptr},
                                    {"stop_sequence", nullptr},
                                    {"usage", {{"input_tokens", 7}, {"output_tokens", 1}}}}}});
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    const json& block = blocks_[i];
    // The start event carries an emptied copy of the block and one delta carries the full value. A
    // client joins the two, so leaving the value in the start would deliver it twice.
    json start = block;
    json delta;
    if (block["type"] == "text") {
      start["text"] = "";
      delta = {{"type", "text_delta"}, {"text", block["text"]}};
    } else {
      start["input"] = json::object();
      // partial_json is a string of serialized JSON, not a nested object: the input {"a":1} is
      // sent as the text "{\"a\":1}".
      delta = {{"type", "input_json_delta"}, {"partial_json", block["input"].dump()}};
    }
    body += sse_event("content_block_start",
                      {{"type", "content_block_start"}, {"index", i}, {"content_block", start}});
    body += sse_event("content_block_delta",
                      {{"type", "content_block_delta"}, {"index", i}, {"delta", delta}});
    body += sse_event("content_block_stop", {{"type", "content_block_stop"}, {"index", i}});
  }
  // The output count here is the running total, not an addition to the 1 in message_start, so both
  // forms report 5.
  body += sse_event("message_delta",
                    {{"type", "message_delta"},
                     {"delta", {{"stop_reason", stop_reason}, {"stop_sequence", nullptr}}},
                     {"usage", {{"output_tokens", 5}}}});
  body += sse_event("message_stop", {{"type", "message_stop"}});
  ScriptedResponse response;
  response.body = std::move(body);
  response.headers = {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}};
  return response;
}

// Searches from the end and stops at the first user message found, even if its content is neither
// text nor an array. An empty result satisfies no on_text() or on_tool_result() rule.
std::vector<json> last_user_blocks(const json& body) {
  const json& messages = body.contains("messages") ? body["messages"] : json();
  if (!messages.is_array()) return {};
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    if (!it->is_object() || it->value("role", "") != "user") continue;
    const json& content = (*it)["content"];
    if (content.is_string()) return {json{{"type", "text"}, {"text", content}}};
    if (content.is_array()) return std::vector<json>(content.begin(), content.end());
    return {};
  }
  return {};
}

// Covers the whole conversation in order, so text from earlier turns shows up again in each
// request that resends it. Tool results are skipped.
std::vector<std::string> user_texts(const json& body) {
  std::vector<std::string> texts;
  const json& messages = body.contains("messages") ? body["messages"] : json();
  if (!messages.is_array()) return texts;
  for (const auto& message : messages) {
    if (!message.is_object() || message.value("role", "") != "user") continue;
    const json& content = message["content"];
    if (content.is_string()) texts.push_back(content);
    if (!content.is_array()) continue;
    for (const auto& block : content) {
      if (block.is_object() && block.value("type", "") == "text" && block["text"].is_string())
        texts.push_back(block["text"]);
    }
  }
  return texts;
}

ModelApiStandIn::ModelApiStandIn() {
  // The handler keeps `this`, so the object must stay at one address; the mutex member already
  // rules out copying and moving.
  server_.set_handler([this](const RecordedRequest& request) { return answer(request); });
}

std::string ModelApiStandIn::base_url() const { return server_.url(""); }

void ModelApiStandIn::on_text(std::string needle, ModelAnswer answer) {
  on(
      [needle = std::move(needle)](const std::vector<json>& blocks) {
        // Blocks are searched one at a time, so a needle that spans two blocks does not match.
        for (const auto& block : blocks) {
          if (block.value("type", "") == "text" && block["text"].is_string() &&
              block["text"].get<std::string>().find(needle) != std::string::npos)
            return true;
        }
        return false;
      },
      std::move(answer));
}

void ModelApiStandIn::on_tool_result(std::string tool_use_id, ModelAnswer answer) {
  on(
      [id = std::move(tool_use_id)](const std::vector<json>& blocks) {
        for (const auto& block : blocks) {
          if (block.value("type", "") == "tool_result" && block.value("tool_use_id", "") == id)
            return true;
        }
        return false;
      },
      std::move(answer));
}

void ModelApiStandIn::on(Match match, ModelAnswer answer) {
  std::lock_guard lock(mu_);
  // Appending gives earlier rules precedence: a broad rule added first hides a narrower one added
  // later.
  rules_.push_back({std::move(match), std::move(answer)});
}

std::vector<json> ModelApiStandIn::message_requests() const {
  std::vector<json> bodies;
  for (const auto& request : server_.requests()) {
    if (request.method != "POST" || path_of(request.target) != "/v1/messages") continue;
    // With exceptions off, a malformed body becomes a discarded value. It stays in the list to
    // keep positions in step with the requests, so callers should test is_discarded().
    bodies.push_back(json::parse(request.body, nullptr, false));
  }
  return bodies;
}

json ModelApiStandIn::wait_for_request(const std::function<bool(const json&)>& match,
                                       std::chrono::milliseconds timeout) const {
  json found;
  poll_until(
      [&] {
        // Each poll rescans from the oldest request, so one that arrived before the call counts
        // too, and the earliest match wins.
        for (auto& body : message_requests()) {
          if (!body.is_discarded() && match(body)) {
            found = std::move(body);
            return true;
          }
        }
        return false;
      },
      timeout, std::chrono::milliseconds(20));
  return found;
}

ScriptedResponse ModelApiStandIn::answer(const RecordedRequest& request) {
  const std::string path = path_of(request.target);
  if (request.method == "POST" && path == "/v1/messages/count_tokens") {
    return ScriptedResponse::json(json{{"input_tokens", rough_tokens(request.body)}}.dump());
  }
  if (request.method != "POST" || path != "/v1/messages") {
    return error_response(404, "not_found_error", "stand-in: no such endpoint " + path);
  }
  const json body = json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    return error_response(400, "invalid_request_error", "stand-in: the body is not a JSON object");
  }
  const auto blocks = last_user_blocks(body);
  // Held while the rules' match functions run, so a match must not call on() or its variants:
  // std::mutex is not recursive.
  std::lock_guard lock(mu_);
  // Counted only after the checks above, so 404s and 400s use no number while scripted errors do.
  // The first message id is "msg_standin_1" if no scripted error came before it.
  const std::size_t n = ++answered_;
  for (const auto& rule : rules_) {
    if (rule.match(blocks)) return rule.answer.response(body, n);
  }
  return ModelAnswer().say("ok").response(body, n);
}

}  // namespace kelm::testing
