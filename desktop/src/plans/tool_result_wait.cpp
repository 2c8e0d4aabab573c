/*
 * Finds out whether one tool use has been answered by polling the stored stream events.
 * wait_for_tool_result reads what the session has stored so far, then only rows past the highest
 * sequence number seen, and passes each row's text to carries_tool_result. The wait is a plain
 * sleep and ends on a match, a store error, a stop request or the deadline.
 */
#include "plans/tool_result_wait.h"

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

namespace kelm::desktop {

namespace {

constexpr auto kPoll = std::chrono::milliseconds(20);
constexpr std::size_t kPollBatch = 256;

}  // namespace

bool carries_tool_result(std::string_view event, std::string_view tool_use_id) {
  // With exceptions off, malformed text parses to a discarded value, which is no object, so a
  // broken row counts as no match.
  const auto parsed = nlohmann::json::parse(event, nullptr, false);
  if (!parsed.is_object() || parsed.value("kind", "") != "user") return false;
  const auto message = parsed.find("message");
  if (message == parsed.end() || !message->is_object()) return false;
  const auto content = message->find("content");
  if (content == message->end() || !content->is_array()) return false;
  for (const auto& block : *content) {
    if (block.is_object() && block.value("type", "") == "tool_result" &&
        block.value("tool_use_id", "") == tool_use_id) {
      return true;
    }
  }
  return false;
}

bool wait_for_tool_result(const store::RunStore& store, std::string_view session_key,
                          std::string_view tool_use_id, std::chrono::milliseconds limit,
                          const std::stop_token& stop) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Taken before the first read, so that nothing stored in between is missed
  // by the later polls, which read only what came after it.
  auto after = store.last_stream_event_seq();
  if (!after) return false;
  std::int64_t seen = *after;
  auto rows = store.list_stream_events(std::optional<std::string>(std::string(session_key)));
  while (!stop.stop_requested()) {
    if (!rows) return false;
    for (const auto& row : *rows) {
      // The later polls are not limited to one session, so the key is compared here.
      if (row.session_key == session_key && carries_tool_result(row.event, tool_use_id)) {
        return true;
      }
      seen = std::max(seen, row.seq);
    }
    // A full batch may have more behind it: read on without sleeping.
    if (rows->size() < kPollBatch) {
      // Checked only after a short batch, so even a limit of zero searches everything already
      // stored.
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(kPoll);
    }
    rows = store.list_stream_events_between(seen, 0, kPollBatch);
  }
  return false;
}

}  // namespace kelm::desktop
