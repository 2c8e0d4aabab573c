/*
 * Keeps, per session key, the queue senders, stats, pid and process root of the child now serving
 * it, and routes messages to that child. A spawned child enters through register_child, which
 * replaces and closes any earlier one under the same key. sessions_lock_ guards the map; the send
 * methods copy a sender under it and send after releasing it, so a full queue of one session does
 * not hold up the others. An unknown key and a closed queue both give the caller no_such_session.
 */
#include "transport/mod.h"

namespace kelm::transport {

TransportHub::TransportHub(std::shared_ptr<Transport> transport)
    : transport_(std::move(transport)) {}

// The queues are closed explicitly because session_handle gives out copies of these senders, which
// may outlive the hub; dropping the map alone would leave those copies.
TransportHub::~TransportHub() {
  std::lock_guard lock(sessions_lock_);
  for (auto& [key, child] : sessions_) {
    child.input.close();
    child.control.close();
    child.signal.close();
  }
}

void TransportHub::register_child(const std::string& key, std::optional<std::uint32_t> pid,
                                  util::Sender<UserInput> input, util::Sender<std::string> control,
                                  util::Sender<KillRequest> signal,
                                  std::shared_ptr<SharedChildStats> stats,
                                  std::optional<bgproc::ProcessRoot> root) {
  // Declared outside the locked block so that the old child's queues are closed, and its entry
  // destroyed, after the lock is released.
  LiveChild replaced;
  {
    std::lock_guard lock(sessions_lock_);
    auto it = sessions_.find(key);
    const std::uint32_t restarts = it == sessions_.end() ? 0 : it->second.restarts;
    if (stats) stats->set_restarts(restarts);
    LiveChild fresh{
        pid, std::move(input), std::move(control), std::move(signal), std::move(stats), restarts,
        root};
    // The first registration of a key has no predecessor, so there is nothing to close.
    if (it == sessions_.end()) {
      sessions_.emplace(key, std::move(fresh));
      return;
    }
    // The entry is swapped in place under a single lock, so no lookup finds the key missing during
    // a replacement.
    replaced = std::exchange(it->second, std::move(fresh));
  }
  // Closing tells the old supervisor to close its child's stdin once it has
  // written what was queued, so the old agent ends by itself.
  replaced.input.close();
  replaced.control.close();
  replaced.signal.close();
}

// Moves the three senders out of `child` but only copies pid, stats and root. The event receiver
// is left untouched, so the caller can go on reading events from `child`, but must send through
// the hub from here on.
void TransportHub::register_child(const std::string& key, SpawnedChild& child) {
  register_child(key, child.pid, std::move(child.input), std::move(child.control),
                 std::move(child.signal), child.stats, child.root);
}

namespace {

// A failed send means that the queue was closed after the lookup, for example by end_input or a
// replacement, and the item is not delivered.
template <typename T>
tl::expected<void, TransportError> send_or_no_session(const util::Sender<T>& sender,
                                                      const std::string& key, T item) {
  if (!sender.send(std::move(item))) return tl::unexpected(TransportError::no_such_session(key));
  return {};
}

}  // namespace

tl::expected<void, TransportError> TransportHub::send_user_message(const std::string& key,
                                                                   UserInput input) {
  // A copy, so that the send below needs no lock. If the key is registered again in between, the
  // message still goes to the old child's queue and not to the new one.
  util::Sender<UserInput> sender;
  {
    std::lock_guard lock(sessions_lock_);
    auto it = sessions_.find(key);
    if (it == sessions_.end()) return tl::unexpected(TransportError::no_such_session(key));
    sender = it->second.input;
  }
  return send_or_no_session(sender, key, std::move(input));
}

tl::expected<void, TransportError> TransportHub::send_control(const std::string& key,
                                                              std::string json_text) {
  // Same pattern as send_user_message, on a separate queue. The text is queued as given, without
  // being parsed here.
  util::Sender<std::string> sender;
  {
    std::lock_guard lock(sessions_lock_);
    auto it = sessions_.find(key);
    if (it == sessions_.end()) return tl::unexpected(TransportError::no_such_session(key));
    sender = it->second.control;
  }
  return send_or_no_session(sender, key, std::move(json_text));
}

// The signal queue stays open, so kill still works on a child that does not end after its input
// has closed. The entry also stays in the map, and its pid and stats can still be read.
tl::expected<void, TransportError> TransportHub::end_input(const std::string& key) {
  std::lock_guard lock(sessions_lock_);
  auto it = sessions_.find(key);
  if (it == sessions_.end()) return tl::unexpected(TransportError::no_such_session(key));
  it->second.input.close();
  it->second.control.close();
  return {};
}

// Success means that a request is queued, not that the child has ended. Since try_send does not
// wait, the lock can be held throughout.
tl::expected<void, TransportError> TransportHub::kill(const std::string& key) {
  std::lock_guard lock(sessions_lock_);
  auto it = sessions_.find(key);
  if (it == sessions_.end()) return tl::unexpected(TransportError::no_such_session(key));
  // A full queue already holds kill requests the supervisor will act on, so
  // the request is not lost by not waiting.
  if (it->second.signal.try_send(KillRequest{}) == util::SendStatus::kClosed) {
    return tl::unexpected(TransportError::no_such_session(key));
  }
  return {};
}

std::optional<ChildStats> TransportHub::child_stats(const std::string& key) const {
  std::lock_guard lock(sessions_lock_);
  auto it = sessions_.find(key);
  // A child may be registered without stats; that gives the same empty answer as an unknown key.
  if (it == sessions_.end() || !it->second.stats) return std::nullopt;
  return it->second.stats->get();
}

// None means either an unknown key or a child registered without a pid; child_root makes no
// distinction either.
std::optional<std::uint32_t> TransportHub::child_pid(const std::string& key) const {
  std::lock_guard lock(sessions_lock_);
  auto it = sessions_.find(key);
  if (it == sessions_.end()) return std::nullopt;
  return it->second.pid;
}

std::optional<bgproc::ProcessRoot> TransportHub::child_root(const std::string& key) const {
  std::lock_guard lock(sessions_lock_);
  auto it = sessions_.find(key);
  if (it == sessions_.end()) return std::nullopt;
  return it->second.root;
}

tl::expected<ChildHandle, TransportError> TransportHub::session_handle(
    const std::string& key) const {
  std::lock_guard lock(sessions_lock_);
  auto it = sessions_.find(key);
  if (it == sessions_.end()) return tl::unexpected(TransportError::no_such_session(key));
  const auto& child = it->second;
  // The handle has its own copies of the senders and shares the stats. It stays tied to this
  // child: registering the key again does not redirect it to the new one.
  return ChildHandle{child.pid, child.input, child.control, child.signal, child.stats};
}

}  // namespace kelm::transport
