#pragma once
// Values that pass between the engine and the agent children: what to start,
// what goes to a child's standard input, what comes back, and the errors.
// Plain values; any thread.
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bgproc/process_table.h"
#include "util/bounded_queue.h"
#include "util/clock.h"

namespace kelm::transport {

// Everything needed to start one child.
struct SpawnConfig {
  std::string key;      // session key; key of the live-child table
  std::string workdir;  // working folder of the child
  std::string prompt;   // passed after -p, and written as the first user message
  std::vector<std::string> extra_args;
  std::optional<std::string> permission_prompt_tool;
  std::optional<std::string> mcp_config;
};

struct ImageInput {
  std::string media_type;
  std::string data;  // base64
};

// One operator message for a child's standard input.
struct UserInput {
  std::string text;
  std::vector<ImageInput> images;
};

// Asks a child's supervisor to kill the child.
struct KillRequest {};

// Activity counters of one child.
struct ChildStats {
  util::MonoTime started;
  util::MonoTime last_activity;  // last line on stdout or stderr; `started` at first
  std::uint32_t restarts = 0;
};

// ChildStats shared between a child's tasks and the live-child table, behind
// its own "stats lock". Lock order: "sessions lock" before "stats lock".
class SharedChildStats {
 public:
  explicit SharedChildStats(util::MonoTime now) : stats_{now, now, 0} {}

  ChildStats get() const {
    std::lock_guard lock(stats_lock_);
    return stats_;
  }
  void touch(util::MonoTime now) {
    std::lock_guard lock(stats_lock_);
    stats_.last_activity = now;
  }
  void set_restarts(std::uint32_t restarts) {
    std::lock_guard lock(stats_lock_);
    stats_.restarts = restarts;
  }

 private:
  mutable std::mutex stats_lock_;  // "stats lock"
  ChildStats stats_;               // guarded by stats_lock_
};

// The events of one child, in the order the child's tasks report them.
namespace event {
struct Init {
  std::string session_id;
  nlohmann::json raw;
};
struct Assistant {
  std::optional<std::string> session_id;
  nlohmann::json message;
};
struct User {
  std::optional<std::string> session_id;
  nlohmann::json message;
};
struct Result {
  std::optional<std::string> session_id;
  std::optional<std::string> subtype;
  bool is_error = false;
  nlohmann::json raw;
};
struct ControlRequest {
  std::string request_id;
  nlohmann::json request;
};
struct Unknown {
  nlohmann::json raw;
};
struct Stderr {
  std::string line;
};
struct Exit {
  std::optional<std::int32_t> code;  // none: killed by a signal, or waiting failed
};
struct Error {
  std::string text;
};
}  // namespace event

using TransportEvent =
    std::variant<event::Init, event::Assistant, event::User, event::Result, event::ControlRequest,
                 event::Unknown, event::Stderr, event::Exit, event::Error>;

// Errors of the transport with their display texts (text()).
struct TransportError {
  enum class Kind { kNotFound, kForbiddenArg, kNoSuchSession, kSpawn };
  Kind kind;
  std::string detail;  // the argument, the session key or the OS error text

  static TransportError not_found() { return {Kind::kNotFound, ""}; }
  static TransportError forbidden_arg(std::string arg) { return {Kind::kForbiddenArg, arg}; }
  static TransportError no_such_session(std::string key) { return {Kind::kNoSuchSession, key}; }
  static TransportError spawn(std::string os_text) { return {Kind::kSpawn, os_text}; }

  std::string text() const;
  bool operator==(const TransportError&) const = default;
};

// What spawn hands back. The caller owns the receiving end of the events; the
// three senders are usually moved into the TransportHub by register_child.
struct SpawnedChild {
  std::optional<std::uint32_t> pid;
  util::Sender<UserInput> input;      // 64
  util::Sender<std::string> control;  // 64, complete JSON texts without newline
  util::Sender<KillRequest> signal;   // 8
  std::shared_ptr<SharedChildStats> stats;
  util::Receiver<TransportEvent> events;  // 256; closes when the child's three tasks end
  // The child as a process of the process table (pid and start), read while
  // it could not have been reaped yet; none when it could not be read.
  std::optional<bgproc::ProcessRoot> root;
};

inline constexpr std::size_t kEventQueueCapacity = 256;
inline constexpr std::size_t kInputQueueCapacity = 64;
inline constexpr std::size_t kControlQueueCapacity = 64;
inline constexpr std::size_t kSignalQueueCapacity = 8;

}  // namespace kelm::transport
