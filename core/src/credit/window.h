#pragma once
// CreditWindow: the engine's own count of the tokens its agent sessions used
// over the rolling five-hour window, the limit it learned when the agent last
// reported a rate limit, and the thirty-minute hold of new launches that such
// a report starts.
//
// Owned by the engine loop and called only from its thread; not thread-safe.
// Every call takes the current wall-clock time in unix milliseconds, so it
// never reads a clock and never waits.
//
// The engine loop calls:
//   - for each agent result: record(now, usage_tokens(result.raw));
//   - for a rate-limit hit (see credit/rate_limit.h): mark_limited(now, hit->reset_hint);
//   - before starting or pumping: on_hold(now);
//   - at each tick, first: clear_expired(now), then snapshot(now) for the Snapshot.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace kelm::credit {

inline constexpr std::int64_t kWindowMs = 5 * 60 * 60 * 1000;  // five hours
inline constexpr std::int64_t kHoldMs = 30 * 60 * 1000;        // thirty minutes

// What the Snapshot carries, fields in their published order.
struct CreditStatus {
  std::uint64_t used = 0;                     // tokens of the last five hours
  std::uint64_t total = 1;                    // learned limit, else the budget; never below 1
  bool limited = false;                       // a hold is set and now is before its end
  std::optional<std::int64_t> limited_until;  // while limited
  std::optional<std::string> reset_hint;      // while limited

  bool operator==(const CreditStatus&) const = default;
};

class CreditWindow {
 public:
  // `budget` is the configured token budget; 0 counts as 1.
  explicit CreditWindow(std::uint64_t budget) : budget_(budget) {}

  // Drops the entries recorded before now - five hours; one recorded exactly
  // five hours ago stays.
  void prune(std::int64_t now_ms);
  // Counts the tokens of one turn (nothing for 0), then prunes.
  void record(std::int64_t now_ms, std::uint64_t tokens);
  // The agent hit its limit: the window's total so far becomes the learned
  // limit (kept as it was when the window is empty), new launches are held
  // for thirty minutes from now, and a given hint replaces the kept one.
  void mark_limited(std::int64_t now_ms, std::optional<std::string> reset_hint);

  // True while a hold is set and now is before its end.
  bool on_hold(std::int64_t now_ms) const { return limited_until_ && now_ms < *limited_until_; }
  // At or after the end of a hold: clears it and its reset hint (the learned
  // limit stays). True when a hold was cleared, which is a change to publish.
  bool clear_expired(std::int64_t now_ms);

  // Prunes, then reports.
  CreditStatus snapshot(std::int64_t now_ms);

  std::uint64_t used() const { return used_; }
  std::optional<std::uint64_t> learned_limit() const { return learned_limit_; }

 private:
  struct Entry {
    std::int64_t at_ms;
    std::uint64_t tokens;
  };

  std::uint64_t budget_;
  std::optional<std::uint64_t> learned_limit_;
  std::optional<std::int64_t> limited_until_;
  std::optional<std::string> reset_hint_;
  std::deque<Entry> entries_;  // in arrival order, so pruning looks only at the front
  std::uint64_t used_ = 0;     // sum of the entries' tokens
};

}  // namespace kelm::credit
