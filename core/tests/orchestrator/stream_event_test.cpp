#include "orchestrator/stream_event.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/json.h"

namespace kelm::orchestrator {
namespace {

namespace event = transport::event;

// The moving form (and the text a forwarder prepares from it) must store
// exactly what the copying form does, and leave intact what the loop reads
// afterwards (kinds, ids, raw results).
TEST(StreamEvent, TakenFormStoresTheSameTextAsTheCopiedOne) {
  const auto message = nlohmann::json::parse(R"({"role":"assistant","content":[{"text":"hé"}]})");
  const std::vector<std::pair<std::string, transport::TransportEvent>> cases = {
      {"init", event::Init{"s-1", {{"type", "system"}}}},
      {"assistant", event::Assistant{"s-1", message}},
      {"user without id", event::User{std::nullopt, message}},
      {"result", event::Result{"s-1", "success", false, {{"type", "result"}}}},
      {"unknown", event::Unknown{"not json"}},
      {"stderr", event::Stderr{"line"}},
      {"exit", event::Exit{0}},
  };
  for (const auto& [name, original] : cases) {
    SCOPED_TRACE(name);
    transport::TransportEvent taken = original;
    const auto copied_form = stored_event(original);
    transport::TransportEvent prepared_from = original;
    const auto taken_form = take_stored_event(taken);
    // What a forwarder prepares: the same object, and its text.
    const auto prepared = prepare_stream_event(prepared_from);
    ASSERT_EQ(copied_form.has_value(), taken_form.has_value());
    ASSERT_EQ(copied_form.has_value(), prepared.has_value());
    if (copied_form) {
      EXPECT_EQ(util::json_dump(*taken_form), util::json_dump(*copied_form));
      EXPECT_EQ(prepared->text, util::json_dump(*copied_form));
      EXPECT_EQ(prepared->event, *copied_form);
    }
    EXPECT_EQ(taken.index(), original.index());
    if (const auto* result = std::get_if<event::Result>(&taken)) {
      EXPECT_EQ(result->raw, std::get<event::Result>(original).raw);
    }
  }
}

}  // namespace
}  // namespace kelm::orchestrator
