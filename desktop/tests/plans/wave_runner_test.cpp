/*
 * Runs run_waves on its own thread while the test plays the engine: it takes Start orders off a
 * queue, publishes snapshots of session states and reads the events the runner reports. Control
 * alternates between the two: the runner starts a wave, then waits until snapshots show its
 * sessions ended before starting the next. After the last wave it reports the items blocked from
 * outside, if there are any, and a done mark. A closed queue, a closed channel or a stop request
 * ends it without that mark.
 */
#include "plans/wave_runner.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "util/bounded_queue.h"

namespace kelm::desktop {
namespace {

using nlohmann::json;
using orchestrator::LiveSession;
using orchestrator::LiveSessionState;
using orchestrator::OrchestratorMessage;
using orchestrator::Snapshot;

// Upper bound for the blocking helpers, reached only when a test is failing.
constexpr auto kWait = std::chrono::seconds(30);

// Waves count from 0; the plans below give -1 to items that belong to no wave.
fanout::WaveItem item(const std::string& id, const std::string& repo, int wave,
                      fanout::Placement placement, std::vector<std::string> blockers = {}) {
  fanout::WaveItem out;
  out.issue.identifier = id;
  out.repo = repo;
  out.product = repo;
  out.wave = wave;
  out.placement = placement;
  out.blockers = std::move(blockers);
  return out;
}

// Two waves on the repository "tovik" (so one key twice), "dravo" in the
// first, and one item held back by outside blockers.
fanout::WavePlan two_waves() {
  fanout::WavePlan plan;
  plan.waves = {{item("A-1", "tovik", 0, fanout::Placement::kFirstWave),
                 item("A-2", "dravo", 0, fanout::Placement::kFirstWave),
                 item("A-3", "tovik", 0, fanout::Placement::kFirstWave)},
                {item("A-4", "tovik", 1, fanout::Placement::kLaterWave, {"A-1"})}};
  // items holds the wave members as well as the outside ones, six in all here; the outside text is
  // built from items, not from waves.
  for (const auto& wave : plan.waves) plan.items.insert(plan.items.end(), wave.begin(), wave.end());
  plan.items.push_back(
      item("A-5", "dravo", -1, fanout::Placement::kOutsideBlocked, {"X-1", "X-2"}));
  plan.items.push_back(item("A-6", "tovik", -1, fanout::Placement::kOutsideBlocked, {"X-3"}));
  plan.last_wave = 1;
  return plan;
}

// The session id is the same for every session, so the runner cannot use it to tell a new session
// from an earlier one under the same key.
LiveSession session(const std::string& key, LiveSessionState state,
                    std::optional<int> exit_code = std::nullopt) {
  LiveSession out;
  out.key = key;
  out.state = state;
  out.exit_code = exit_code;
  out.session_id = "same-agent-id";
  return out;
}

// The engine's side of the runner: its order queue, its snapshot channel,
// and what the runner reported.
class WaveRunnerTest : public ::testing::Test {
 protected:
  WaveRunnerTest()
      : queue_(util::make_bounded_queue<OrchestratorMessage>(64)),
        channel_(util::make_latest_value(Snapshot{})) {}

  // Closing both ends wakes a runner still waiting on either, so the join can finish. The join
  // must come before the members go, because the runner's callbacks use them and destroying a
  // joinable std::thread terminates the program.
  ~WaveRunnerTest() override {
    channel_.first.close();
    queue_.second.close();
    if (runner_.joinable()) runner_.join();
  }

  // The default grace of an hour is far beyond kWait, so a test that keeps it can pass only
  // through what the snapshots show. Call once per test, since it gives the queue's sender away.
  void run(fanout::WavePlan plan, std::chrono::milliseconds grace = std::chrono::hours(1)) {
    WaveRunnerDeps deps{
        .orders = orchestrator::OrderSender(queue_.first),
        .snapshots = channel_.second,
        .append_event =
            [this](const json& event) {
              std::lock_guard lock(mu_);
              events_.push_back(event);
              cv_.notify_all();
            },
        .repo_folder = [](std::string_view repo) { return "/repos/" + std::string(repo); },
        .ack_grace = grace,
        .stop = stop_.get_token(),
        .checked =
            [this](std::uint64_t seq) {
              // Keeps the highest number seen, so a waiter is also satisfied when the runner
              // skipped its snapshot and looked at a later one.
              std::lock_guard lock(mu_);
              checked_ = std::max(checked_, seq);
              cv_.notify_all();
            },
    };
    queue_.first = util::Sender<OrchestratorMessage>();  // the runner holds the only sender
    // The closure owns the plan, which therefore lives as long as run_waves does.
    runner_ = std::thread([plan = std::move(plan), deps = std::move(deps)]() mutable {
      run_waves("s-1", "PROJ", plan, std::move(deps));
    });
  }

  // The next Start the runner sent.
  orchestrator::LaunchRequest next_start() {
    // A timeout or another kind of order fails the test but still returns an empty request, so the
    // caller's own checks can run.
    std::optional<OrchestratorMessage> message;
    EXPECT_EQ(queue_.second.receive_for(kWait, message), util::ReceiveStatus::kItem);
    if (!message) return {};
    auto* start = std::get_if<orchestrator::order::Start>(&*message);
    EXPECT_NE(start, nullptr);
    return start ? start->request : orchestrator::LaunchRequest{};
  }

  // Each snapshot replaces the whole list: a session left out is gone for the runner. Returns
  // without waiting, so use it when the next step waits for a visible effect.
  void publish(std::vector<LiveSession> sessions) {
    Snapshot snapshot;
    snapshot.seq = ++seq_;
    std::sort(sessions.begin(), sessions.end(),
              [](const auto& a, const auto& b) { return a.key < b.key; });
    snapshot.sessions = std::move(sessions);
    channel_.first.publish(std::move(snapshot));
  }

  // Publishes and waits until the runner has looked at it.
  void publish_checked(std::vector<LiveSession> sessions) {
    // Needed before asserting that nothing happened; without the wait the check could run before
    // the runner saw the snapshot.
    publish(std::move(sessions));
    std::unique_lock lock(mu_);
    EXPECT_TRUE(cv_.wait_for(lock, kWait, [&] { return checked_ >= seq_; }));
  }

  // On a timeout it returns the events that did arrive, possibly fewer than count.
  std::vector<json> wait_events(std::size_t count) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, kWait, [&] { return events_.size() >= count; });
    return events_;
  }

  std::vector<json> events() {
    std::lock_guard lock(mu_);
    return events_;
  }

  std::pair<util::Sender<OrchestratorMessage>, util::Receiver<OrchestratorMessage>> queue_;
  std::pair<util::LatestWriter<Snapshot>, util::LatestReader<Snapshot>> channel_;
  std::uint64_t seq_ = 0;
  std::stop_source stop_;
  std::thread runner_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<json> events_;   // guarded by mu_
  std::uint64_t checked_ = 0;  // guarded by mu_
};

// The index counts from 0 and the text from 1, so index 1 reads "Волна 2". Index 0 has its own
// wording, and a plan without outside items gives no text.
TEST(WaveTexts, WaveAndOutsideTexts) {
  EXPECT_EQ(wave_text(0, {"tovik", "dravo-selvo"}), "Волна 1 · нет блокеров — tovik, dravo-selvo");
  EXPECT_EQ(wave_text(1, {"dravo"}), "Волна 2 · разблокирован dravo");
  EXPECT_EQ(outside_text(two_waves()), "Вне веера · внешние блокеры: A-5 (X-1, X-2); A-6 (X-3)");
  EXPECT_EQ(outside_text(fanout::WavePlan{}), std::nullopt);
}

TEST_F(WaveRunnerTest, StartsEachWaveAfterTheLastOneEndedAndReports) {
  run(two_waves());
  // Three items but two Starts: A-1 and A-3 share the repository tovik and so one session.
  // Repositories come in the order they first appear.
  auto tovik = next_start();
  auto dravo = next_start();
  EXPECT_EQ(tovik.spawn.key, "s-1:tovik");
  EXPECT_EQ(tovik.spawn.workdir, "/repos/tovik");
  EXPECT_EQ(tovik.spawn.prompt, "/linear:work PROJ");
  EXPECT_TRUE(tovik.spawn.extra_args.empty());
  EXPECT_EQ(tovik.spawn.permission_prompt_tool, "stdio");
  EXPECT_EQ(tovik.spawn.mcp_config, std::nullopt);
  EXPECT_EQ(tovik.repo, "tovik");
  EXPECT_EQ(tovik.issue, "PROJ");
  EXPECT_EQ(dravo.spawn.key, "s-1:dravo");
  EXPECT_EQ(wait_events(1).at(0),
            (json{{"kind", "wave"}, {"text", "Волна 1 · нет блокеров — tovik, dravo"}}));

  // One ended, one failed: both end the wave.
  publish_checked({session("s-1:tovik", LiveSessionState::kRunning),
                   session("s-1:dravo", LiveSessionState::kRunning)});
  publish({session("s-1:tovik", LiveSessionState::kDone, 0),
           session("s-1:dravo", LiveSessionState::kFailed, 1)});
  auto again = next_start();
  EXPECT_EQ(again.spawn.key, "s-1:tovik");
  EXPECT_EQ(wait_events(2).at(1),
            (json{{"kind", "wave"}, {"text", "Волна 2 · разблокирован tovik"}}));

  // The runner may see only the second of these snapshots. The end still counts, because kFailed
  // with code 2 differs from the kDone with code 0 that the first wave left under this key.
  publish({session("s-1:tovik", LiveSessionState::kStarting),
           session("s-1:dravo", LiveSessionState::kFailed, 1)});
  publish({session("s-1:tovik", LiveSessionState::kFailed, 2),
           session("s-1:dravo", LiveSessionState::kFailed, 1)});
  // Four events: two waves, the outside text, the done mark.
  const auto all = wait_events(4);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[2], (json{{"kind", "wave"},
                          {"text", "Вне веера · внешние блокеры: A-5 (X-1, X-2); A-6 (X-3)"}}));
  EXPECT_EQ(all[3], (json{{"kind", "done-mark"}}));
  runner_.join();
}

TEST_F(WaveRunnerTest, ReusedKeyWaitsForTheNewSessionNotTheEarlierEnded) {
  run(two_waves());
  next_start();
  next_start();
  const auto ended_tovik = session("s-1:tovik", LiveSessionState::kDone, 0);
  const auto ended_dravo = session("s-1:dravo", LiveSessionState::kDone, 0);
  publish({ended_tovik, ended_dravo});
  next_start();  // the second tovik session
  wait_events(2);

  // Snapshots the engine published before it took the Start still show the
  // first session's ended entry: that is not the new session ending.
  publish_checked({ended_tovik, ended_dravo});
  // An unrelated session changes the snapshot but not the tovik entry, so the wait goes on.
  publish_checked({ended_tovik, ended_dravo, session("other", LiveSessionState::kRunning)});
  EXPECT_EQ(events().size(), 2u);

  // Must be the checked variant: the channel holds the latest value, so publishing the ended entry
  // straight away could hide kStarting, the only sign that the new session exists.
  publish_checked({session("s-1:tovik", LiveSessionState::kStarting), ended_dravo});
  EXPECT_EQ(events().size(), 2u);
  // It ends exactly as the first one did: now that counts.
  publish({ended_tovik, ended_dravo});
  EXPECT_EQ(wait_events(4).back(), (json{{"kind", "done-mark"}}));
}

TEST_F(WaveRunnerTest, NewSessionThatEndsLikeTheOldOneCountsAfterTheGrace) {
  run(two_waves(), std::chrono::milliseconds(50));
  next_start();
  next_start();
  // The second tovik session would leave this same entry, kFailed with code 1, so no snapshot
  // could tell the two apart.
  const auto ended_tovik = session("s-1:tovik", LiveSessionState::kFailed, 1);
  publish({ended_tovik, session("s-1:dravo", LiveSessionState::kDone, 0)});
  next_start();
  // No further publication: the grace alone lets the runner go on.
  EXPECT_EQ(wait_events(4).back(), (json{{"kind", "done-mark"}}));
}

TEST_F(WaveRunnerTest, SessionDeletedAfterItsStartCountsAsEnded) {
  fanout::WavePlan plan;
  plan.waves = {{item("A-1", "tovik", 0, fanout::Placement::kFirstWave)}};
  plan.items = plan.waves[0];
  plan.last_wave = 0;
  run(plan);
  next_start();
  // The same empty snapshot means two things: before the session was ever seen its absence is a
  // Start not yet taken, after it was seen running its absence is its end.
  publish_checked({});  // not taken yet: still waiting
  EXPECT_EQ(events().size(), 1u);
  publish_checked({session("s-1:tovik", LiveSessionState::kRunning)});
  EXPECT_EQ(events().size(), 1u);
  publish({});  // removed from the engine
  EXPECT_EQ(wait_events(2).back(), (json{{"kind", "done-mark"}}));
}

// The receiver is closed before the runner begins, so its first Start cannot be delivered. The
// wave event is reported all the same, but no outside text or done mark follows.
TEST_F(WaveRunnerTest, ClosedOrderQueueEndsSilently) {
  queue_.second.close();
  run(two_waves());
  runner_.join();
  const auto all = events();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0]["kind"], "wave");
}

// Taking both Starts first means the wave is already launched when the channel closes.
TEST_F(WaveRunnerTest, ClosedSnapshotChannelEndsSilently) {
  run(two_waves());
  next_start();
  next_start();
  channel_.first.close();
  runner_.join();
  EXPECT_EQ(events().size(), 1u);
}

TEST_F(WaveRunnerTest, StopRequestEndsAWaitingRunnerSilently) {
  run(two_waves());
  next_start();
  next_start();
  // dravo is not in the snapshot and was never seen, so the wave is still open when the stop
  // comes.
  publish_checked({session("s-1:tovik", LiveSessionState::kRunning)});
  stop_.request_stop();  // no snapshot follows: the runner notices on its own
  runner_.join();
  EXPECT_EQ(events().size(), 1u);
}

// The operator stopped the wave's sessions: they end, but the runner was
// asked to stop first and starts no next wave.
TEST_F(WaveRunnerTest, AStoppedWaveStartsNoNextWave) {
  run(two_waves());
  next_start();
  next_start();
  publish_checked({session("s-1:tovik", LiveSessionState::kRunning),
                   session("s-1:dravo", LiveSessionState::kRunning)});
  // The stop must precede the snapshot: the ended sessions would otherwise complete the wave and
  // the runner could send the next Start.
  stop_.request_stop();
  publish({session("s-1:tovik", LiveSessionState::kFailed),
           session("s-1:dravo", LiveSessionState::kFailed)});
  runner_.join();
  EXPECT_EQ(events().size(), 1u);
  std::optional<OrchestratorMessage> more;
  // After the join nobody can send any more, so one look without waiting is enough; an empty or a
  // closed queue both pass.
  EXPECT_NE(queue_.second.try_receive(more), util::ReceiveStatus::kItem);
}

// With no wave to wait for, the runner finishes without a snapshot being published.
TEST_F(WaveRunnerTest, PlanWithoutWavesOnlyMarksDone) {
  fanout::WavePlan plan;
  plan.items = {item("A-5", "dravo", -1, fanout::Placement::kOutsideBlocked, {"X-1"})};
  run(plan);
  runner_.join();
  const auto all = events();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["text"], "Вне веера · внешние блокеры: A-5 (X-1)");
  EXPECT_EQ(all[1], (json{{"kind", "done-mark"}}));
}

}  // namespace
}  // namespace kelm::desktop
