/*
 * Parses JSON in one pass and splits its events between two outputs. CapturingSax passes most of
 * them to the library's DOM builder, but when an object opens at events[i].event it writes compact
 * text into text_ until that object closes, then gives the builder the text as one binary value.
 * The stack frames_ tells where the parser is outside such an object, and open_ tracks the
 * brackets inside it; a non-empty open_ is what switches the output.
 */
#include "description_parser.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kelm::seed {

namespace {

using nlohmann::ordered_json;
using DomParser = nlohmann::detail::json_sax_dom_parser<ordered_json>;

// JSON string escaping of text the parser has already checked as UTF-8.
void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  // Start of the run not yet copied. Runs of ordinary bytes are appended whole when an escape
  // interrupts them: for a"b the loop adds a, then \", and the append after the loop adds b.
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass for control
    // characters without this cast.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        char escape[7];
        std::snprintf(escape, sizeof escape, "\\u%04x", c);
        out += escape;
      }
    }
  }
  out.append(text, plain, std::string_view::npos);
  out += '"';
}

// A SAX handler that forwards to the library's own value builder and writes
// the events' text itself.
class CapturingSax {
 public:
  using string_t = ordered_json::string_t;
  using binary_t = ordered_json::binary_t;

  // false turns the builder's exceptions off, so malformed input makes the parse return false.
  explicit CapturingSax(ordered_json& root) : dom_(root, false) {}

  bool null() { return capturing() ? scalar("null") : dom_.null(); }
  bool boolean(bool value) {
    return capturing() ? scalar(value ? "true" : "false") : dom_.boolean(value);
  }
  bool number_integer(ordered_json::number_integer_t value) {
    return capturing() ? scalar(std::to_string(value)) : dom_.number_integer(value);
  }
  bool number_unsigned(ordered_json::number_unsigned_t value) {
    return capturing() ? scalar(std::to_string(value)) : dom_.number_unsigned(value);
  }
  // The builder needs the number's value, the captured text takes the token as written: 1.50 stays
  // 1.50.
  bool number_float(ordered_json::number_float_t value, const string_t& text) {
    return capturing() ? scalar(text) : dom_.number_float(value, text);
  }
  bool string(string_t& value) {
    if (!capturing()) return dom_.string(value);
    separate();
    append_quoted(text_, value);
    return true;
  }
  bool binary(binary_t& value) { return dom_.binary(value); }

  bool key(string_t& name) {
    if (!capturing()) {
      // at_event() needs the name of the member whose value comes next.
      frames_.back().key = name;
      return dom_.key(name);
    }
    separate();
    append_quoted(text_, name);
    text_ += ':';
    open_.back().after_key = true;
    return true;
  }

  bool start_object(std::size_t size) {
    // The event's own object gets no frame, and neither do containers within it, so end_object()
    // and end_array() pop frames_ only when not capturing.
    if (capturing() || at_event()) return open('{');
    frames_.push_back({true, {}});
    return dom_.start_object(size);
  }
  bool end_object() { return capturing() ? close('}') : (frames_.pop_back(), dom_.end_object()); }
  bool start_array(std::size_t size) {
    if (capturing()) return open('[');
    frames_.push_back({false, {}});
    return dom_.start_array(size);
  }
  bool end_array() { return capturing() ? close(']') : (frames_.pop_back(), dom_.end_array()); }

  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
    return dom_.parse_error(position, token, error);
  }

 private:
  struct Frame {
    bool object;
    std::string key;  // the member being read, for objects
  };
  struct Open {
    bool first = true;
    bool after_key = false;
  };

  bool capturing() const { return !open_.empty(); }

  // The value of {"events": [{"event": <here>}]}.
  bool at_event() const {
    // Three frames deep: the top object at "events", the list, and an element at "event". An
    // "event" at another depth is built normally, and so is one whose value is not an object,
    // since only start_object() asks.
    return frames_.size() == 3 && frames_[0].object && frames_[0].key == "events" &&
           !frames_[1].object && frames_[2].object && frames_[2].key == "event";
  }

  // The comma before a value or key, unless it is the first or follows its key.
  void separate() {
    // For {"a":1,"b":2}: "a" is first, so no comma; 1 follows its key, so no comma and the mark is
    // cleared; "b" is neither and gets one.
    Open& current = open_.back();
    if (current.after_key) {
      current.after_key = false;
      return;
    }
    if (!current.first) text_ += ',';
    current.first = false;
  }

  bool scalar(std::string_view text) {
    separate();
    text_ += text;
    return true;
  }

  bool open(char bracket) {
    // The event's outermost bracket has no container around it in open_, so there is no comma to
    // decide.
    if (capturing()) separate();
    text_ += bracket;
    open_.push_back({});
    return true;
  }

  bool close(char bracket) {
    text_ += bracket;
    open_.pop_back();
    // Only an inner container closed; the event goes on.
    if (capturing()) return true;
    binary_t bytes(std::vector<std::uint8_t>(text_.begin(), text_.end()));
    text_.clear();
    // The builder received the key "event" before capturing began, so the binary value lands under
    // that name. text_ is emptied first, ready for the next event.
    return dom_.binary(bytes);
  }

  DomParser dom_;
  std::vector<Frame> frames_;  // containers outside the event being written
  std::vector<Open> open_;     // containers of the event being written
  std::string text_;
};

}  // namespace

std::optional<ordered_json> parse_description(std::string_view text) {
  ordered_json root;
  CapturingSax sax(root);
  // Text after the first value also fails the parse, and a partly built root is dropped.
  if (!ordered_json::sax_parse(text, &sax)) return std::nullopt;
  return root;
}

}  // namespace kelm::seed
