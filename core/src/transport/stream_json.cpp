/*
 * Turns one line of the agent's output into a typed event and builds the JSON texts that are
 * written back to it. Parsing has no error result: text that is not JSON, an unhandled type, or a
 * message lacking an id its event needs becomes Unknown with the content kept. The builders return
 * a line without its newline, which the supervisor's writer appends.
 */
#include "transport/stream_json.h"

#include "util/json.h"

namespace kelm::transport::stream_json {

using nlohmann::json;

// A non-object, a missing member and a member of another type all give none. Callers can compare
// the result directly with a literal, since none equals no string.
std::optional<std::string> str_field(const json& value, std::string_view name) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(name);
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Blocks of other types, or without a string "text", are skipped without leaving a separator: text
// "a", an image, text "b" gives "a\nb".
std::optional<std::string> assistant_text(const json& stored_event) {
  if (str_field(stored_event, "kind") != "assistant") return std::nullopt;
  const auto message = stored_event.find("message");
  if (message == stored_event.end() || !message->is_object()) return std::nullopt;
  const auto content = message->find("content");
  if (content == message->end() || !content->is_array()) return std::nullopt;
  // Stays none until the first text block, so a single block with empty text yields an empty
  // string, not none.
  std::optional<std::string> joined;
  for (const auto& block : *content) {
    if (str_field(block, "type") != "text") continue;
    auto text = str_field(block, "text");
    if (!text) continue;
    if (joined) {
      joined->push_back('\n');
      joined->append(*text);
    } else {
      joined = std::move(text);
    }
  }
  return joined;
}

namespace {

// Moves the member out: the rest of the message is not kept for these kinds.
json take_member_or_null(json& message, const char* name) {
  auto it = message.find(name);
  // The move guts the member inside `message`, so the caller must not use that member afterwards.
  return it == message.end() ? json(nullptr) : std::move(*it);
}

}  // namespace

TransportEvent parse_stdout_line(std::string_view line) {
  auto parsed = util::json_parse(line);
  // The raw line is kept as a JSON string, so it is not lost to whoever receives the event.
  if (!parsed) return event::Unknown{json(std::string(line))};
  json message = std::move(*parsed);
  auto session_id = str_field(message, "session_id");
  const auto type = str_field(message, "type");
  if (type == "user") {
    return event::User{std::move(session_id), take_member_or_null(message, "message")};
  }
  if (type == "assistant") {
    return event::Assistant{std::move(session_id), take_member_or_null(message, "message")};
  }
  if (type == "system") {
    // Init holds a plain session id, so an init message without one falls through to Unknown, like
    // the other system subtypes.
    if (str_field(message, "subtype") == "init" && session_id) {
      return event::Init{std::move(*session_id), std::move(message)};
    }
    return event::Unknown{std::move(message)};
  }
  if (type == "result") {
    auto subtype = str_field(message, "subtype");
    const auto is_error_it = message.find("is_error");
    // Only a JSON true counts; a missing member or the string "true" gives false. This must be
    // read before `message` is moved into the event.
    const bool is_error =
        is_error_it != message.end() && is_error_it->is_boolean() && is_error_it->get<bool>();
    return event::Result{std::move(session_id), std::move(subtype), is_error, std::move(message)};
  }
  if (type == "control_request") {
    // The answer has to repeat this id, so a request without one cannot be answered and is passed
    // on as Unknown.
    if (auto request_id = str_field(message, "request_id")) {
      return event::ControlRequest{std::move(*request_id), take_member_or_null(message, "request")};
    }
    return event::Unknown{std::move(message)};
  }
  return event::Unknown{std::move(message)};
}

json user_message(const UserInput& input) {
  json content = json::array();
  for (const auto& image : input.images) {
    content.push_back(
        {{"type", "image"},
         {"source", {{"type", "base64"}, {"media_type", image.media_type}, {"data", image.data}}}});
  }
  // Empty text adds no block, so an input with images only sends just those, and an entirely empty
  // input sends an empty content array.
  if (!input.text.empty()) content.push_back({{"type", "text"}, {"text", input.text}});
  return {{"type", "user"}, {"message", {{"role", "user"}, {"content", std::move(content)}}}};
}

std::string user_message_line(const UserInput& input) {
  return util::json_dump(user_message(input));
}

namespace {

// The outer subtype is "success" for a denial too; the decision itself sits in the inner
// "response" object.
std::string control_response(std::string_view request_id, json decision) {
  json line = {{"type", "control_response"},
               {"response",
                {{"subtype", "success"},
                 {"request_id", std::string(request_id)},
                 {"response", std::move(decision)}}}};
  return util::json_dump(line);
}

}  // namespace

std::string control_response_allow(std::string_view request_id, const json& updated_input) {
  return control_response(request_id, {{"behavior", "allow"}, {"updatedInput", updated_input}});
}

std::string control_response_deny(std::string_view request_id, std::string_view message) {
  return control_response(request_id, {{"behavior", "deny"}, {"message", std::string(message)}});
}

}  // namespace kelm::transport::stream_json
