#pragma once
// The agent transport: the Transport interface that starts children and the
// TransportHub, the process-wide table of live children by session key.
//
// One TransportHub per process, shared by std::shared_ptr; every member may be
// called from any thread. The table is guarded by "sessions lock", which is
// held only for a lookup or an update, never while waiting for queue room.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tl/expected.hpp>

#include "transport/types.h"

namespace kelm::transport {

class Transport {
 public:
  virtual ~Transport() = default;
  // Starts one child with its three tasks. Errors: ForbiddenArg, Spawn.
  virtual tl::expected<SpawnedChild, TransportError> spawn(const SpawnConfig& config) = 0;
  // The program ends: kills every child's process group, reaps the children
  // and ends their tasks, without reporting their exits. Later spawns fail.
  // Any thread; waits until the children are gone.
  virtual void shutdown() {}
};

// What a lookup hands out: copies of the senders and a second reference to
// the stats. Sends through a handle fail once the entry is replaced or the
// child's supervisor has ended.
struct ChildHandle {
  std::optional<std::uint32_t> pid;
  util::Sender<UserInput> input;
  util::Sender<std::string> control;
  util::Sender<KillRequest> signal;
  std::shared_ptr<SharedChildStats> stats;
};

class TransportHub {
 public:
  explicit TransportHub(std::shared_ptr<Transport> transport);
  ~TransportHub();
  TransportHub(const TransportHub&) = delete;
  TransportHub& operator=(const TransportHub&) = delete;

  Transport& transport() const { return *transport_; }
  const std::shared_ptr<Transport>& shared_transport() const { return transport_; }

  // Inserts or replaces the key's entry. The new child inherits the restart
  // count of the replaced entry. A replaced entry's input, control and signal
  // queues are closed; its child is not killed and ends by itself.
  void register_child(const std::string& key, std::optional<std::uint32_t> pid,
                      util::Sender<UserInput> input, util::Sender<std::string> control,
                      util::Sender<KillRequest> signal, std::shared_ptr<SharedChildStats> stats,
                      std::optional<bgproc::ProcessRoot> root = std::nullopt);
  // The same, taking pid, senders and stats out of a SpawnedChild (its events
  // receiver stays with the caller).
  void register_child(const std::string& key, SpawnedChild& child);

  // Queue for the child's standard input, waiting for room (outside the lock).
  // NoSuchSession when the key has no entry or its queue is closed.
  tl::expected<void, TransportError> send_user_message(const std::string& key, UserInput input);
  tl::expected<void, TransportError> send_control(const std::string& key, std::string json_text);
  // Closes the child's input and control queues: its supervisor writes what
  // they hold, then closes the child's stdin, and the agent ends by itself.
  // Later messages to the key fail as for a session without a child.
  tl::expected<void, TransportError> end_input(const std::string& key);
  // Asks the supervisor to kill the child. Never waits: a full signal queue
  // already holds a kill request.
  tl::expected<void, TransportError> kill(const std::string& key);

  std::optional<ChildStats> child_stats(const std::string& key) const;
  std::optional<std::uint32_t> child_pid(const std::string& key) const;
  // The key's child as a process (pid and start time). Like child_pid it
  // stays after the child ended; the start time tells whether the process
  // that has the pid now is still that child.
  std::optional<bgproc::ProcessRoot> child_root(const std::string& key) const;
  // Ends every child: see Transport::shutdown.
  void shutdown() { transport_->shutdown(); }
  tl::expected<ChildHandle, TransportError> session_handle(const std::string& key) const;

 private:
  struct LiveChild {
    std::optional<std::uint32_t> pid;
    util::Sender<UserInput> input;
    util::Sender<std::string> control;
    util::Sender<KillRequest> signal;
    std::shared_ptr<SharedChildStats> stats;
    std::uint32_t restarts = 0;
    std::optional<bgproc::ProcessRoot> root;
  };

  const std::shared_ptr<Transport> transport_;
  mutable std::mutex sessions_lock_;           // "sessions lock"
  std::map<std::string, LiveChild> sessions_;  // guarded by sessions_lock_
};

}  // namespace kelm::transport
