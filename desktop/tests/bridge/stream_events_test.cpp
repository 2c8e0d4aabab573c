#include "bridge/stream_events.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "util/json.h"

namespace kelm::bridge {
namespace {

using nlohmann::json;

// What the page got before the text was written straight: the record as a
// value, dumped by the outbox.
std::string serialized(const store::StreamEventRecord& record) {
  return serialize_stream_event(record).dump(-1, ' ', false, json::error_handler_t::replace);
}

// The events the page is sent, as the engine holds them (parsed, so their
// keys sorted) and as it stores them (util::json_dump).
std::vector<store::StreamEventRecord> table() {
  return {
      {1,
       "s-1",
       {{"kind", "assistant"},
        {"message", {{"content", {{{"type", "text"}, {"text", "строка потока 🚀 ✓"}}}}}}}},
      {2, "s-2", {{"text", "quote \" backslash \\ slash / newline \n tab \t bell \x07"}}},
      {3, "lm-plan-1", {{"separators", "\u2028 and \u2029"}, {"zwj", "👩‍💻"}}},
      {4,
       "s-1",
       {{"numbers",
         {0, -1, 1.5, -0.0, 0.1, 1e300, 5e-324, 9007199254740993LL,
          std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::int64_t>::min()}}}},
      {5,
       "s-1",
       {{"nested", {{"a", json::array()}, {"b", json::object()}, {"c", {nullptr, true}}}}}},
      {6, "s-1", {{"bad", std::string("bad \xff\xfe byte, cut \xd0")}}},
      {7, "key \"quoted\" ключ", {{"kind", "result"}}},
      {8, "s-1", nullptr},
      {9, "s-1", "a bare string"},
      {std::numeric_limits<std::int64_t>::max(), "s-1", json::array()},
  };
}

// A live event is dumped once into the page's text, and a stored one goes as
// it stands: either way the page gets exactly the text it got before.
TEST(StreamEventText, IsTheSerialisedRecordWhetherLiveOrStored) {
  std::string text;
  for (const auto& record : table()) {
    SCOPED_TRACE(record.seq);
    write_stream_event_text(text, record);
    EXPECT_EQ(text, serialized(record)) << "live";
    write_stored_stream_event_text(text, record.seq, record.session_key,
                                   util::json_dump(record.event));
    EXPECT_EQ(text, serialized(record)) << "stored";
  }
}

// A row whose text is no (single, valid) JSON value reads as null, as when
// it was parsed.
TEST(StreamEventText, AStoredTextThatIsNotJsonIsNull) {
  const std::vector<std::string> invalid = {"",
                                            "{",
                                            "not json",
                                            R"({"a":1} trailing)",
                                            R"({"a":1}{"b":2})",
                                            "\"bad \xff byte\"",
                                            "{\"a\":\"raw \x01 control\"}",
                                            "[1,]",
                                            std::string("\0{\"a\":1}", 8)};
  std::string text;
  for (const auto& stored : invalid) {
    SCOPED_TRACE(stored);
    write_stored_stream_event_text(text, 3, "s-1", stored);
    EXPECT_EQ(text, serialized({3, "s-1", nullptr}));
    EXPECT_EQ(json::parse(stored, nullptr, false).is_discarded(), true) << "the old read agrees";
  }
}

// A parse ends at a NUL; the page gets what it read, never the NUL.
TEST(StreamEventText, AStoredTextIsReadUpToANul) {
  std::string text;
  write_stored_stream_event_text(text, 3, "s-1", std::string("{\"a\":1}\0{", 9));
  EXPECT_EQ(text, serialized({3, "s-1", {{"a", 1}}}));
}

// The text is written into the caller's string, which keeps its room.
TEST(StreamEventText, ReplacesWhatTheStringHeld) {
  std::string text(4096, 'x');
  const auto room = text.capacity();
  write_stored_stream_event_text(text, 1, "s", "{}");
  EXPECT_EQ(text, R"({"seq":1,"session_key":"s","event":{}})");
  EXPECT_EQ(text.capacity(), room);
}

}  // namespace
}  // namespace kelm::bridge
