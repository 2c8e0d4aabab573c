#pragma once
// The engine's view of the subscription's credit: the token total shown in
// the snapshot and the rate-limit hold of the launch queue.
//
// Owned by the engine loop; not thread-safe.
#include <cstdint>
#include <optional>
#include <string>

namespace kelm::orchestrator {

struct CreditStatus {
  std::uint64_t used = 0;
  std::uint64_t total = 1;
  bool limited = false;
  std::optional<std::int64_t> limited_until;
  std::optional<std::string> reset_hint;

  bool operator==(const CreditStatus&) const = default;
};

class CreditHold {
 public:
  explicit CreditHold(std::uint64_t budget) : budget_(budget == 0 ? 1 : budget) {}

  // True while a hold is set and `now_ms` is before its end.
  bool on_hold(std::int64_t now_ms) const { return limited_until_ && now_ms < *limited_until_; }

  // Holds new launches for thirty minutes from `now_ms`; a given hint replaces
  // the kept one.
  void mark_limited(std::int64_t now_ms, std::optional<std::string> hint);

  // Clears a hold whose end has passed; true when one was cleared.
  bool clear_expired(std::int64_t now_ms);

  // Tokens of one finished turn.
  void record(std::int64_t now_ms, std::uint64_t tokens);

  // When `text` reports a rate limit, holds new launches (with the reset
  // hint the text names) and returns true.
  bool rate_limit_in(const std::string& text, std::int64_t now_ms);

  CreditStatus status(std::int64_t now_ms) const;

 private:
  std::uint64_t budget_;
  std::optional<std::int64_t> limited_until_;
  std::optional<std::string> reset_hint_;
};

}  // namespace kelm::orchestrator
