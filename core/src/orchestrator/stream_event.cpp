/*
 * Converts agent events and operator messages into the JSON form kept in the stream history. Two
 * visitors pick the form by event type: StoredForm copies from a constant event, while TakenForm
 * moves the message out where it can and otherwise falls back on StoredForm. prepare_stream_event
 * adds the serialised text, so that whoever writes the row need not produce it. Operator messages
 * get the same outer shape as a child's user event.
 */
#include "orchestrator/stream_event.h"

#include "util/json.h"

namespace kelm::orchestrator {

namespace {

nlohmann::json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

struct StoredForm {
  std::optional<nlohmann::json> operator()(const transport::event::Init& e) const {
    return nlohmann::json{{"kind", "init"}, {"session_id", e.session_id}, {"raw", e.raw}};
  }
  std::optional<nlohmann::json> operator()(const transport::event::Assistant& e) const {
    return nlohmann::json{
        {"kind", "assistant"}, {"session_id", optional_text(e.session_id)}, {"message", e.message}};
  }
  std::optional<nlohmann::json> operator()(const transport::event::User& e) const {
    return nlohmann::json{
        {"kind", "user"}, {"session_id", optional_text(e.session_id)}, {"message", e.message}};
  }
  std::optional<nlohmann::json> operator()(const transport::event::Result& e) const {
    return nlohmann::json{{"kind", "result"},
                          {"session_id", optional_text(e.session_id)},
                          {"subtype", optional_text(e.subtype)},
                          {"is_error", e.is_error},
                          {"raw", e.raw}};
  }
  std::optional<nlohmann::json> operator()(const transport::event::Unknown& e) const {
    return nlohmann::json{{"kind", "unknown"}, {"raw", e.raw}};
  }
  // Catches the event types without an overload above; an empty result means the event is not
  // stored. A new type lands here silently until it gets its own overload.
  template <typename Other>
  std::optional<nlohmann::json> operator()(const Other&) const {
    return std::nullopt;
  }
};

// Moves the message of the two kinds whose message is all the loop would
// copy; the others are built from the unchanged event.
struct TakenForm {
  // Takes a non-const reference, so it is chosen for a modifiable event. The event keeps its type
  // and session_id, but its message is null afterwards and must be read from the stored form.
  std::optional<nlohmann::json> operator()(transport::event::Assistant& e) const {
    return nlohmann::json{{"kind", "assistant"},
                          {"session_id", optional_text(e.session_id)},
                          {"message", std::move(e.message)}};
  }
  std::optional<nlohmann::json> operator()(transport::event::User& e) const {
    return nlohmann::json{{"kind", "user"},
                          {"session_id", optional_text(e.session_id)},
                          {"message", std::move(e.message)}};
  }
  template <typename Other>
  std::optional<nlohmann::json> operator()(const Other& e) const {
    return StoredForm{}(e);
  }
};

}  // namespace

std::optional<nlohmann::json> stored_event(const transport::TransportEvent& event) {
  return std::visit(StoredForm{}, event);
}

std::optional<nlohmann::json> take_stored_event(transport::TransportEvent& event) {
  return std::visit(TakenForm{}, event);
}

std::optional<PreparedStreamEvent> prepare_stream_event(transport::TransportEvent& event) {
  auto form = take_stored_event(event);
  if (!form) return std::nullopt;
  // The text must be made before the form is moved into the result.
  std::string text = util::json_dump(*form);
  return PreparedStreamEvent{std::move(*form), std::move(text)};
}

// Images come first and the text last: "hi" with two images gives image, image, text. An empty
// text adds no block, so with no images either the array is empty.
nlohmann::json user_content(const std::string& text,
                            const std::vector<transport::ImageInput>& images) {
  nlohmann::json content = nlohmann::json::array();
  for (const auto& image : images) {
    content.push_back(
        {{"type", "image"},
         {"source", {{"type", "base64"}, {"media_type", image.media_type}, {"data", image.data}}}});
  }
  if (!text.empty()) content.push_back({{"type", "text"}, {"text", text}});
  return content;
}

// session_id is null because the message comes from the operator, not from a child's stream.
nlohmann::json operator_message_event(const std::string& text,
                                      const std::vector<transport::ImageInput>& images) {
  return nlohmann::json{{"kind", "user"},
                        {"session_id", nullptr},
                        {"message", {{"role", "user"}, {"content", user_content(text, images)}}}};
}

}  // namespace kelm::orchestrator
