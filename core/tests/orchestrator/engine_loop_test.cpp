// The engine loop against a scripted transport: orders, the launch queue,
// live states, stored event forms and the publication rules.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "util/json.h"

namespace kelm::orchestrator::testing {
namespace {

using nlohmann::json;
namespace ev = transport::event;

// Dereferences the parse result unchecked, so it is meant for valid JSON literals only.
json parse(const std::string& text) { return *util::json_parse(text); }

// The status word of `key` in `snap`, "<none>" when it has no entry.
std::string word(const Snapshot& snap, const std::string& key) {
  auto session = find_session(snap, key);
  if (!session) return "<none>";
  // A watchdog reason follows the word after a space, so comparing with plain "queued" or
  // "completed" also checks that no reason is set.
  return std::string(status_word(session->state)) +
         (session->watchdog.empty() ? "" : " " + session->watchdog);
}

TEST_F(EngineTest, FirstPublicationHasSeqOneAndRaisesByOne) {
  auto& run = start_engine();
  Snapshot first = run.wait_for([](const Snapshot& s) { return s.seq >= 1; });
  EXPECT_EQ(first.seq, 1u);
  EXPECT_EQ(first.run_id, "desktop");
  // One start must give exactly one publication: waiting for seq >= 2 and then finding 2 shows
  // that the new entry came with the very next snapshot.
  run.send(order::Start{launch("s-1")});
  Snapshot after_start = run.wait_for([](const Snapshot& s) { return s.seq >= 2; });
  EXPECT_EQ(after_start.seq, 2u);
  ASSERT_EQ(after_start.sessions.size(), 1u);
  EXPECT_EQ(after_start.sessions[0].state, LiveSessionState::kStarting);
}

TEST_F(EngineTest, SeqStaysForSendInputSetAutonomyAndIdleTicks) {
  auto& run = start_engine();
  run.send(order::Start{launch("s-1")});
  // Settling first puts the start's own publication into the baseline, so a later difference could
  // only come from the orders and ticks below.
  const Snapshot before = run.settle();
  run.send(order::SendInput{"s-1", "hello", {}});
  run.send(order::SetAutonomy{"s-1", gate::Autonomy::kAll});
  // The fixture's tick period is one hour, so idle ticks have to be requested by hand.
  ASSERT_TRUE(run.engine().ticks.request_tick());
  ASSERT_TRUE(run.engine().ticks.request_tick());
  // Reading the input proves that the order really reached the child, so an unchanged seq cannot
  // simply mean that nothing was done.
  ASSERT_TRUE(transport_->child(0)->next_input().has_value());
  const Snapshot after = run.settle();
  EXPECT_EQ(after.seq, before.seq);
}

TEST_F(EngineTest, SixthStartIsQueuedAndStartsFirstInFirstOut) {
  auto& run = start_engine();
  // Seven starts meet five launch slots: s-1 to s-5 spawn at once, while s-6 and s-7 wait in that
  // order.
  for (int i = 1; i <= 7; ++i) run.send(order::Start{launch("s-" + std::to_string(i))});
  Snapshot snap = run.settle();
  EXPECT_EQ(transport_->spawn_count(), 5u);
  EXPECT_EQ(word(snap, "s-6"), "queued");
  EXPECT_EQ(word(snap, "s-7"), "queued");
  // A queued entry already shows the data of its request, but it has no start time.
  EXPECT_EQ(find_session(snap, "s-6")->repo, "repo-s-6");
  EXPECT_EQ(find_session(snap, "s-6")->started_at, std::nullopt);

  // Children are indexed in spawn order, so child(1) is s-2. Its end frees a single slot, which
  // goes to s-6 and leaves s-7 waiting.
  transport_->child(1)->emit(ev::Exit{0});
  snap = run.wait_for([](const Snapshot& s) {
    auto six = find_session(s, "s-6");
    return six && six->state == LiveSessionState::kStarting;
  });
  EXPECT_EQ(word(snap, "s-2"), "completed");
  EXPECT_EQ(word(snap, "s-7"), "queued");
  ASSERT_EQ(transport_->spawn_count(), 6u);
  EXPECT_EQ(transport_->child(5)->config.key, "s-6");

  // A failing exit code frees the slot just as a clean exit does.
  transport_->child(0)->emit(ev::Exit{1});
  run.wait_for([](const Snapshot& s) {
    return find_session(s, "s-7")->state == LiveSessionState::kStarting;
  });
  EXPECT_EQ(transport_->child(6)->config.key, "s-7");
}

// With one slot taken by s-a, the queue goes from s-b(first), s-c to s-c, s-b(second). A repeated
// start replaces the held request and loses its place, so the spawn order is s-a, s-c, s-b.
TEST_F(EngineTest, TwoHeldStartsOfOneKeyLeaveTheLaterOne) {
  config_.max_sessions = 1;
  auto& run = start_engine();
  run.send(order::Start{launch("s-a")});
  run.send(order::Start{launch("s-b", "/tmp", "first")});
  run.send(order::Start{launch("s-c")});
  run.send(order::Start{launch("s-b", "/tmp", "second")});
  run.settle();
  transport_->wait_child(0)->emit(ev::Exit{0});
  run.wait_for([](const Snapshot& s) {
    return find_session(s, "s-c")->state == LiveSessionState::kStarting;
  });
  // The later start of s-b went to the back, behind s-c.
  EXPECT_EQ(transport_->child(1)->config.key, "s-c");
  transport_->child(1)->emit(ev::Exit{0});
  run.wait_for([](const Snapshot& s) {
    return find_session(s, "s-b")->state == LiveSessionState::kStarting;
  });
  EXPECT_EQ(transport_->child(2)->config.prompt, "second");
  transport_->child(2)->emit(ev::Exit{0});
  run.wait_for(
      [](const Snapshot& s) { return find_session(s, "s-b")->state == LiveSessionState::kDone; });
  // With the slot free again, a leftover "first" request would get its chance on this tick. The
  // count staying at three shows that it was dropped.
  ASSERT_TRUE(run.engine().ticks.request_tick());
  run.settle();
  EXPECT_EQ(transport_->spawn_count(), 3u);
}

TEST_F(EngineTest, StopOfAQueuedKeyPausesItAsKilledWhileQueued) {
  config_.max_sessions = 1;
  auto& run = start_engine();
  run.send(order::Start{launch("s-1")});
  run.send(order::Start{launch("s-2")});
  // No child exists for s-2, so there is no exit to wait for: the stop itself gives the entry its
  // final state and reason.
  run.send(order::Stop{"s-2"});
  Snapshot snap = run.settle();
  auto two = find_session(snap, "s-2");
  ASSERT_TRUE(two);
  EXPECT_EQ(std::string(status_word(two->state)), "paused");
  EXPECT_EQ(two->watchdog, "killed while queued");
  // The request left the queue: s-1's end starts nothing.
  transport_->wait_child(0)->emit(ev::Exit{0});
  run.wait_for(
      [](const Snapshot& s) { return find_session(s, "s-1")->state == LiveSessionState::kDone; });
  // Gives the loop another round after s-1 has ended before the spawns are counted.
  run.settle();
  EXPECT_EQ(transport_->spawn_count(), 1u);
}

// Stopping a live child takes two steps. The order only sends the kill request, and the session
// changes state when the child's exit arrives.
TEST_F(EngineTest, StopOfARunningKeyKillsTheChildAndItsExitPauses) {
  auto& run = start_engine();
  run.send(order::Start{launch("s-1")});
  run.settle();
  auto child = transport_->wait_child(0);
  child->emit(ev::Init{"sid-1", json{{"type", "system"}}});
  run.wait_for([](const Snapshot& s) {
    return find_session(s, "s-1")->state == LiveSessionState::kRunning;
  });
  // Read after the init has been published, so that publication is not mistaken for an effect of
  // the stop.
  const std::uint64_t before = run.current().seq;
  run.send(order::Stop{"s-1"});
  EXPECT_TRUE(child->killed());
  Snapshot settled = run.settle();
  // Stop of a live child publishes nothing by itself.
  EXPECT_EQ(settled.seq, before);
  // An exit without a code stands for a child ended by a signal. The state becomes kFailed, shown
  // as "paused", with the start time cleared and the session id kept.
  child->emit(ev::Exit{std::nullopt});
  Snapshot snap = run.wait_for(
      [](const Snapshot& s) { return find_session(s, "s-1")->state == LiveSessionState::kFailed; });
  auto one = find_session(snap, "s-1");
  EXPECT_EQ(std::string(status_word(one->state)), "paused");
  EXPECT_EQ(one->exit_code, std::nullopt);
  EXPECT_EQ(one->started_at, std::nullopt);
  EXPECT_EQ(one->session_id, "sid-1");
}

TEST_F(EngineTest, StopOfAnUnknownKeyPublishesNothing) {
  auto& run = start_engine();
  const Snapshot before = run.settle();
  run.send(order::Stop{"nobody"});
  // The settle marker publishes nothing itself, so the two seq values can be compared directly.
  EXPECT_EQ(run.settle().seq, before.seq);
}

TEST_F(EngineTest, RemoveDropsTheKeyFromTheNextSnapshot) {
  auto& run = start_engine();
  run.send(order::Start{launch("s-1")});
  run.send(order::Start{launch("s-2")});
  run.settle();
  // The baseline follows both starts, so before + 1 means that the removal took a single
  // publication.
  const std::uint64_t before = run.current().seq;
  run.send(order::Remove{"s-1"});
  Snapshot snap = run.wait_for([&](const Snapshot& s) { return s.seq > before; });
  EXPECT_EQ(snap.seq, before + 1);
  EXPECT_FALSE(find_session(snap, "s-1"));
  EXPECT_TRUE(find_session(snap, "s-2"));
  // killed() waits for the request, so the check does not depend on whether the kill or the
  // snapshot comes first.
  EXPECT_TRUE(transport_->child(0)->killed());
}

TEST_F(EngineTest, SendInputIsStoredByteExactWithANullSessionId) {
  auto& run = start_engine();
  // No child of that key at all.
  run.send(order::SendInput{"s-none", "привет", {}});
  // Empty text adds no text block, so this input holds just its two images in the order given. The
  // next one has neither text nor images and is stored with an empty content array.
  run.send(order::SendInput{"s-none", "", {{"image/png", "iVBOR"}, {"image/jpeg", "/9j/"}}});
  run.send(order::SendInput{"s-none", "", {}});
  run.settle();
  EXPECT_EQ(
      stored("s-none"),
      (std::vector<std::string>{
          R"({"kind":"user","message":{"content":[{"text":"привет","type":"text"}],"role":"user"},"session_id":null})",
          R"({"kind":"user","message":{"content":[{"source":{"data":"iVBOR","media_type":"image/png","type":"base64"},"type":"image"},{"source":{"data":"/9j/","media_type":"image/jpeg","type":"base64"},"type":"image"}],"role":"user"},"session_id":null})",
          R"({"kind":"user","message":{"content":[],"role":"user"},"session_id":null})",
      }));
}

TEST_F(EngineTest, SendInputReachesTheLiveChild) {
  auto& run = start_engine();
  run.send(order::Start{launch("s-1")});
  run.send(order::SendInput{"s-1", "do it", {{"image/png", "AAAA"}}});
  // Nothing has settled yet, so both waits are needed: one for the spawn on the loop thread, one
  // for the input to reach the queue.
  auto input = transport_->wait_child(0)->next_input();
  ASSERT_TRUE(input);
  EXPECT_EQ(input->text, "do it");
  ASSERT_EQ(input->images.size(), 1u);
  EXPECT_EQ(input->images[0].data, "AAAA");
  // This read does not wait, so it relies on the row being stored before the input is handed to
  // the child.
  EXPECT_EQ(stored("s-1").size(), 1u);
}

TEST_F(EngineTest, SpawnFailureLeavesAPausedSessionWithTheReason) {
  struct Case {
    transport::TransportError error;
    // The first two texts put a fixed prefix before the transport's own error text; a missing
    // binary gets a sentence of its own.
    const char* text;
  } cases[] = {
      {transport::TransportError::spawn("No such file or directory"),
       "claude не стартовал: transport: spawn failed: No such file or directory"},
      {transport::TransportError::forbidden_arg("--bare"),
       "claude не стартовал: transport: forbidden arg --bare (subscription/gate invariant)"},
      {transport::TransportError::not_found(), "claude не стартовал — бинарь не найден в PATH"},
  };
  auto& run = start_engine();
  int n = 0;
  for (const auto& c : cases) {
    // The spawn runs on the loop thread, so the error must be in place before the start is sent.
    // Each case uses a new key, so no entry carries over from the one before.
    transport_->fail_with(c.error);
    const std::string key = "s-" + std::to_string(++n);
    run.send(order::Start{launch(key)});
    Snapshot snap = run.settle();
    auto session = find_session(snap, key);
    ASSERT_TRUE(session) << c.text;
    EXPECT_EQ(std::string(status_word(session->state)), "paused") << c.text;
    EXPECT_EQ(session->watchdog, c.text);
    EXPECT_EQ(session->exit_code, std::nullopt);
  }
  // A failed start writes no tabs row.
  auto loaded = stores_.runs->load_run("desktop");
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->tabs.empty());
}

TEST_F(EngineTest, EventsOfAnOlderGenerationChangeNothing) {
  auto& run = start_engine();
  run.send(order::Start{launch("s-1")});
  run.settle();
  auto old_child = transport_->wait_child(0);
  // Starting a key that is still live spawns a second child, and from then on the first belongs to
  // an older generation.
  run.send(order::Start{launch("s-1")});
  run.settle();
  auto new_child = transport_->wait_child(1);
  const std::uint64_t before = run.current().seq;
  // Either event would show if it counted: the message would add a stored row, and the exit would
  // end the session that the new child now owns.
  old_child->emit(ev::Assistant{"old", json{{"content", json::array()}}});
  old_child->emit(ev::Exit{0});
  new_child->emit(ev::Init{"new", json{{"type", "system"}}});
  Snapshot snap = run.wait_for([](const Snapshot& s) {
    return find_session(s, "s-1")->state == LiveSessionState::kRunning;
  });
  // Only the new child's init was stored and published.
  EXPECT_EQ(snap.seq, before + 1);
  EXPECT_EQ(find_session(snap, "s-1")->session_id, "new");
  ASSERT_EQ(stored("s-1").size(), 1u);
  EXPECT_EQ(parse(stored("s-1")[0])["kind"], "init");
}

// Thirteen events go in and nine rows come out. The control request, stderr line, transport error
// and exit leave no row, while unknown messages are kept.
TEST_F(EngineTest, StoredEventFormsAreByteExact) {
  auto& run = start_engine();
  run.send(order::Start{launch("s-1")});
  run.settle();
  auto child = transport_->wait_child(0);
  // The keys are given out of order ("z" before "a") to show that the stored form sorts them,
  // while the array [2,1] keeps its order.
  child->emit(ev::Init{
      "sid", parse(R"({"type":"system","subtype":"init","session_id":"sid","z":1,"a":[2,1]})")});
  child->emit(ev::Assistant{
      "sid", parse(R"({"role":"assistant","content":[{"type":"text","text":"hi"}]})")});
  child->emit(ev::Assistant{std::nullopt, nullptr});
  child->emit(ev::User{"sid", parse(R"({"role":"user","content":[]})")});
  child->emit(
      ev::Result{"sid", "success", false,
                 parse(R"({"type":"result","subtype":"success","is_error":false,"result":"ok"})")});
  // Absent optional fields are stored as null, not left out. For results, is_error and subtype
  // stand beside raw, which still holds the message as received.
  child->emit(ev::Result{std::nullopt, std::nullopt, true, parse(R"({"type":"result"})")});
  child->emit(ev::Unknown{json("not json")});
  child->emit(ev::Unknown{json{{"oversized_line_bytes", 8388609}}});
  child->emit(ev::Unknown{parse(R"({"type":"rate_limit_event","x":null})")});
  child->emit(ev::ControlRequest{"r1", json{{"subtype", "interrupt"}}});
  child->emit(ev::Stderr{"warn"});
  child->emit(ev::Error{"stdin: Broken pipe"});
  child->emit(ev::Exit{1});
  // The exit is the last event in the child's queue, so once its code is visible the events before
  // it have been handled and the rows can be compared without waiting.
  run.wait_for([](const Snapshot& s) {
    auto one = find_session(s, "s-1");
    return one && one->exit_code == 1;
  });
  EXPECT_EQ(
      stored("s-1"),
      (std::vector<std::string>{
          R"({"kind":"init","raw":{"a":[2,1],"session_id":"sid","subtype":"init","type":"system","z":1},"session_id":"sid"})",
          R"({"kind":"assistant","message":{"content":[{"text":"hi","type":"text"}],"role":"assistant"},"session_id":"sid"})",
          R"({"kind":"assistant","message":null,"session_id":null})",
          R"({"kind":"user","message":{"content":[],"role":"user"},"session_id":"sid"})",
          R"({"is_error":false,"kind":"result","raw":{"is_error":false,"result":"ok","subtype":"success","type":"result"},"session_id":"sid","subtype":"success"})",
          R"({"is_error":true,"kind":"result","raw":{"type":"result"},"session_id":null,"subtype":null})",
          R"({"kind":"unknown","raw":"not json"})",
          R"({"kind":"unknown","raw":{"oversized_line_bytes":8388609}})",
          R"({"kind":"unknown","raw":{"type":"rate_limit_event","x":null}})",
      }));
}

TEST_F(EngineTest, StatesFollowTheChildsMessages) {
  auto& run = start_engine();
  run.send(order::Start{launch("s-1")});
  run.settle();
  auto child = transport_->wait_child(0);
  // Sends one event and returns the session from the next publication. seq is read before the emit
  // so that a fast publication is not missed. Each event passed here must publish, even a stderr
  // line that leaves the state alone; otherwise the wait times out.
  auto state_after = [&](transport::TransportEvent event) {
    const std::uint64_t before = run.current().seq;
    child->emit(std::move(event));
    return *find_session(run.wait_for([&](const Snapshot& s) { return s.seq > before; }), "s-1");
  };
  // Set before the emit, because the loop reads the wall clock while it handles the event.
  clock_->set_wall_ms(1'700'000'000'000);
  LiveSession s = state_after(ev::Init{"sid", json::object()});
  EXPECT_EQ(s.state, LiveSessionState::kRunning);
  EXPECT_EQ(s.started_at, 1'700'000'000'000);
  s = state_after(ev::Result{"sid", "success", false, json::object()});
  EXPECT_EQ(s.state, LiveSessionState::kIdle);
  EXPECT_EQ(s.started_at, std::nullopt);
  // Moving the clock by 500 ms tells a new start time from the old one: a result clears
  // started_at, and the next user message sets it afresh.
  clock_->set_wall_ms(1'700'000'000'500);
  s = state_after(ev::User{"sid", json::object()});
  EXPECT_EQ(s.state, LiveSessionState::kRunning);
  EXPECT_EQ(s.started_at, 1'700'000'000'500);
  s = state_after(ev::Stderr{"noise"});
  EXPECT_EQ(s.state, LiveSessionState::kRunning);
  // Returns the session to idle first, so that the unknown message below has to make it running
  // again by itself.
  s = state_after(ev::Result{"sid", "success", false, json::object()});
  s = state_after(ev::Unknown{json("x")});
  EXPECT_EQ(s.state, LiveSessionState::kRunning);
  // The transport kills a child whose pipes failed; until its exit the
  // session still holds its launch slot.
  s = state_after(ev::Error{"stdout: read failed"});
  EXPECT_EQ(std::string(status_word(s.state)), "executing");
  // The earlier transport error does not decide the outcome; an exit code of 0 still gives
  // "completed".
  s = state_after(ev::Exit{0});
  EXPECT_EQ(std::string(status_word(s.state)), "completed");
  EXPECT_EQ(s.exit_code, 0);
}

TEST_F(EngineTest, ADoneSessionIgnoresATransportError) {
  auto& run = start_engine();
  run.send(order::Start{launch("s-1")});
  run.settle();
  auto child = transport_->wait_child(0);
  child->emit(ev::Exit{0});
  // This error is queued right behind the exit, while the later one is sent after the done state
  // has been seen. Neither may alter the ended session.
  child->emit(ev::Error{"stdout: read failed"});
  run.settle();
  run.wait_for(
      [](const Snapshot& s) { return find_session(s, "s-1")->state == LiveSessionState::kDone; });
  child->emit(ev::Error{"again"});
  Snapshot snap = run.settle();
  // The plain word also shows that no error text was attached as a reason.
  EXPECT_EQ(word(snap, "s-1"), "completed");
}

// Mend: lines read after the child's exit are stored but do not bring an
// ended session back.
TEST_F(EngineTest, AnEndedSessionStaysEnded) {
  auto& run = start_engine();
  run.send(order::Start{launch("s-1")});
  run.send(order::Start{launch("s-2")});
  run.settle();
  auto one = transport_->wait_child(0);
  auto two = transport_->wait_child(1);
  // Code 0 ends s-1 as done and code 2 ends s-2 as failed, so both kinds of ended session meet the
  // same late events.
  one->emit(ev::Exit{0});
  two->emit(ev::Exit{2});
  // Three of the four late events have a stored form, hence the wait for three rows. The second
  // exit has none, and it must not replace the code 2 of s-2.
  for (auto* child : {one.get(), two.get()}) {
    child->emit(ev::Init{"late", json::object()});
    child->emit(ev::Assistant{"late", json::object()});
    child->emit(ev::Result{"late", "success", false, json::object()});
    child->emit(ev::Exit{0});
  }
  // Settling covers orders but not child events, so the rows are awaited first.
  wait_stored("s-1", 3);
  wait_stored("s-2", 3);
  Snapshot snap = run.settle();
  EXPECT_EQ(find_session(snap, "s-1")->state, LiveSessionState::kDone);
  // The late init carried an id, and its row is stored, but the ended entry does not take the id
  // over.
  EXPECT_EQ(find_session(snap, "s-1")->session_id, std::nullopt);
  EXPECT_EQ(find_session(snap, "s-2")->state, LiveSessionState::kFailed);
  EXPECT_EQ(find_session(snap, "s-2")->exit_code, 2);
  EXPECT_EQ(stored("s-1").size(), 3u);
}

// The keys are sent in the reverse of the expected order. In bytes "S" (0x53) comes before "s"
// (0x73), and in "s-10" against "s-2" the "1" comes before the "2", so neither case folding nor
// number order applies.
TEST_F(EngineTest, SnapshotSortsKeysByBytes) {
  auto& run = start_engine();
  run.send(order::Start{launch("s-2")});
  run.send(order::Start{launch("s-10")});
  run.send(order::Start{launch("S-3")});
  Snapshot snap = run.settle();
  ASSERT_EQ(snap.sessions.size(), 3u);
  EXPECT_EQ(snap.sessions[0].key, "S-3");
  EXPECT_EQ(snap.sessions[1].key, "s-10");
  EXPECT_EQ(snap.sessions[2].key, "s-2");
}

TEST_F(EngineTest, TabsRowsFollowStartInitAndExit) {
  auto& run = start_engine();
  // The row keeps whole seconds as text, cut and not rounded: 1700000123999 ms becomes
  // "1700000123", where rounding would give 1700000124.
  clock_->set_wall_ms(1'700'000'123'999);
  run.send(order::Start{launch("s-1")});
  run.settle();
  // Loads the run from the store on each call, so the checks below see the row as it is at that
  // moment.
  auto tabs = [&] { return stores_.runs->load_run("desktop")->tabs; };
  ASSERT_EQ(tabs().size(), 1u);
  EXPECT_EQ(tabs()[0],
            (store::TabRecord{"repo-s-1", "", "", "issue-s-1", "starting", "", 0, "1700000123"}));
  auto child = transport_->wait_child(0);
  child->emit(ev::Init{"sid-9", json::object()});
  run.wait_for([](const Snapshot& s) {
    return find_session(s, "s-1")->state == LiveSessionState::kRunning;
  });
  // Read without waiting once the snapshot shows the new state, so the row has to be written
  // before that snapshot is published.
  EXPECT_EQ(tabs()[0].state, "running");
  EXPECT_EQ(tabs()[0].session_id, "sid-9");
  child->emit(ev::Exit{0});
  run.wait_for(
      [](const Snapshot& s) { return find_session(s, "s-1")->state == LiveSessionState::kDone; });
  EXPECT_EQ(tabs()[0].state, "done");
}

TEST_F(EngineTest, AFullStreamEventQueueDoesNotBlockTheEngine) {
  auto& run = start_engine();
  run.send(order::Start{launch("s-1")});
  run.settle();
  auto child = transport_->wait_child(0);
  // Nobody reads the stream-event queue (1024).
  const int count = 1500;
  // More events than the stream-event queue can hold: if the loop waited for room there, the rows
  // would stop short of 1500.
  for (int i = 0; i < count; ++i) child->emit(ev::Unknown{json(i)});
  EXPECT_EQ(wait_stored("s-1", count).size(), static_cast<std::size_t>(count));
  run.settle();
  // The store has each event, while the queue has stopped at its capacity, so a slow reader can
  // miss events that the store still holds.
  EXPECT_EQ(run.engine().stream_events.size(), kStreamEventQueueCapacity);
  std::optional<store::StreamEventRecord> first;
  do {  // past the settle markers
    ASSERT_EQ(run.engine().stream_events.try_receive(first), util::ReceiveStatus::kItem);
  } while (first->session_key != "s-1");
  // Event 0 is still there, so a full queue keeps its oldest items and turns away the newer ones.
  EXPECT_EQ(first->event, (json{{"kind", "unknown"}, {"raw", 0}}));
}

TEST_F(EngineTest, ClosingTheOrderQueueEndsTheLoop) {
  auto& run = start_engine();
  run.send(order::Start{launch("s-1")});
  run.settle();
  // Both handles are held across the stop, which must end the loop all the same, since only the
  // order sender keeps it running.
  auto snapshots = run.snapshots();
  auto gates = run.engine().gates;
  run.stop();  // drops the last sender and joins: hangs if the loop did not end
  EXPECT_TRUE(snapshots.is_closed());
  // Unread items, such as the settle marker's event, may remain after the loop has ended, so a
  // non-empty queue passes as well as a finished one.
  EXPECT_TRUE(run.engine().stream_events.is_finished() || run.engine().stream_events.size() > 0);
  // Gate tasks find the loop gone.
  auto sent = gates->send_event(gate::gate_event::Resolved{"t", gate::Allow{}, false});
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().text(), "gate: event bus closed");
}

TEST_F(EngineTest, OrdersFailWithChannelClosedOnceTheLoopIsGone) {
  config_.watchdog.tick = std::chrono::nanoseconds::zero();
  // Builds the engine directly, because start_engine would wait for a first snapshot and this loop
  // ends at its start. run_ stays null, which the fixture's destructor allows for.
  OrchestratorDeps deps{hub_, stores_.runs, stores_.gates, clock_};
  Engine engine = make_engine(config_, deps);
  std::thread loop = spawn_loop(std::move(engine.loop));
  loop.join();  // a zero period stops the loop at its start
  // The sender is still alive here, so it was not its release that ended the loop. Joining first
  // makes sure that the loop is gone before the order is sent.
  auto sent = engine.orders.send(order::Stop{"s-1"});
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message, "channel closed");
  EXPECT_TRUE(engine.snapshots.is_closed());
}

}  // namespace
}  // namespace kelm::orchestrator::testing
