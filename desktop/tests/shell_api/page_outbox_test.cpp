#include "shell_api/page_outbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kelm::shell {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The page and the GUI loop by hand: calls wait until the test finishes them,
// tasks run when the test turns the loop, at the fake clock's time.
struct FakeGui {
  struct Call {
    std::vector<json> messages;
    std::function<void()> done;
    std::string text;
  };
  struct Task {
    PageOutbox::Clock::time_point at;
    std::function<void()> run;
  };

  class Page final : public PageChannel {
   public:
    explicit Page(FakeGui& gui) : gui_(gui) {}
    void deliver_batch(std::string list, std::function<void()> done) override {
      json parsed = json::parse(list);
      gui_.calls.push_back({parsed.get<std::vector<json>>(), std::move(done), std::move(list)});
    }

   private:
    FakeGui& gui_;
  };

  std::shared_ptr<PageOutbox> make(OutboxLimits limits = {}) {
    return PageOutbox::make(
        {.page = std::make_shared<Page>(*this),
         .run_on_gui =
             [this](std::chrono::milliseconds delay, std::function<void()> task) {
               tasks.push_back({now + delay, std::move(task)});
             },
         .now = [this] { return now; }},
        limits);
  }

  // Runs the tasks that are due, and those they post, until none is due.
  void turn() {
    for (;;) {
      auto due =
          std::find_if(tasks.begin(), tasks.end(), [&](const Task& t) { return t.at <= now; });
      if (due == tasks.end()) return;
      auto task = std::move(due->run);
      tasks.erase(due);
      task();
    }
  }
  // The page finishes its oldest unfinished call.
  void finish_call() {
    for (auto& call : calls) {
      if (call.done) {
        auto done = std::move(call.done);
        call.done = nullptr;
        done();
        return;
      }
    }
    ADD_FAILURE() << "no call in flight";
  }
  std::size_t in_flight() const {
    return static_cast<std::size_t>(
        std::count_if(calls.begin(), calls.end(), [](const Call& c) { return c.done != nullptr; }));
  }
  // Every message the page got, in order.
  std::vector<json> received() const {
    std::vector<json> out;
    for (const auto& call : calls)
      out.insert(out.end(), call.messages.begin(), call.messages.end());
    return out;
  }
  // Turns and finishes calls until nothing is left to do.
  void drain() {
    for (int i = 0; i < 100000; ++i) {
      turn();
      if (in_flight() == 0) return;
      finish_call();
    }
  }

  PageOutbox::Clock::time_point now{};
  std::vector<Task> tasks;
  std::vector<Call> calls;
};

std::string message(int n) { return page_message_text("kelm://stream-event", {{"seq", n}}); }

TEST(PageOutbox, TheMessageTextIsTheEnvelopeInItsOrder) {
  EXPECT_EQ(
      page_message_text("kelm://stream-event", nlohmann::ordered_json{{"seq", 1}, {"b", "é"}}),
      R"({"event":"kelm://stream-event","payload":{"seq":1,"b":"é"}})");
  EXPECT_EQ(page_message_text("x", std::string("bad \xff byte")),
            "{\"event\":\"x\",\"payload\":\"bad \xEF\xBF\xBD byte\"}");
  EXPECT_EQ(page_message_text("a \"b\" \xff", nullptr),
            "{\"event\":\"a \\\"b\\\" \xEF\xBF\xBD\",\"payload\":null}")
      << "a name outside the naming rule is escaped";
}

// What waits goes in batches of at most N messages (or about a MiB), one call
// each, never more than two calls in flight, in the order sent.
TEST(PageOutbox, BatchesInOrderWithAtMostTwoCallsInFlight) {
  FakeGui gui;
  auto outbox = gui.make();
  for (int i = 0; i < 3000; ++i) outbox->send(message(i));
  gui.turn();
  ASSERT_EQ(gui.calls.size(), 2u) << "two calls at once, the rest waits";
  EXPECT_EQ(gui.calls[0].messages.size(), 1024u);
  EXPECT_EQ(gui.calls[1].messages.size(), 1024u);
  EXPECT_EQ(outbox->stats().waiting, 952u);
  gui.finish_call();
  gui.turn();
  ASSERT_EQ(gui.calls.size(), 3u);
  EXPECT_EQ(gui.calls[2].messages.size(), 952u);
  gui.drain();
  const auto got = gui.received();
  ASSERT_EQ(got.size(), 3000u);
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(got[i]["payload"]["seq"], i);
  EXPECT_EQ(outbox->stats().calls, 3u);
}

TEST(PageOutbox, ABatchHoldsAboutOneMebibyteAndABiggerMessageGoesAlone) {
  FakeGui gui;
  auto outbox = gui.make();
  const std::string big(400 * 1024, 'x');
  for (int i = 0; i < 5; ++i) outbox->send(page_message_text("e", big));
  outbox->send(page_message_text("e", std::string(3u << 20, 'y')));
  outbox->send(message(1));
  gui.drain();
  std::vector<std::size_t> sizes;
  for (const auto& call : gui.calls) sizes.push_back(call.messages.size());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 2, 1, 1, 1}));
}

// Beyond the bound the page has no room: offer refuses (send never does), and
// the room hook is called once a batch has left.
TEST(PageOutbox, OfferRefusesBeyondTheBoundUntilABatchLeaves) {
  FakeGui gui;
  int rooms = 0;
  auto outbox = gui.make({.room_messages = 3000});
  outbox->set_room_hook([&] { ++rooms; });
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(outbox->offer(message(i)), Offer::kTaken);
  EXPECT_EQ(outbox->offer(message(3000)), Offer::kNoRoom);
  EXPECT_EQ(outbox->offer(message(3000)), Offer::kNoRoom);
  outbox->send(message(-1));  // not bounded: it cannot be made again
  EXPECT_EQ(rooms, 0);
  gui.turn();
  EXPECT_EQ(rooms, 1) << "one call for the refusals before";
  EXPECT_EQ(outbox->offer(message(3000)), Offer::kTaken);
  gui.drain();
  EXPECT_EQ(rooms, 1);
  EXPECT_EQ(gui.received().size(), 3002u);
}

// A payload given as its text is written into the batch as it stands, in the
// order of everything sent, within the same bounds as a whole message.
TEST(PageOutbox, AWrittenPayloadGoesAsItStandsInOrderAndBounds) {
  FakeGui gui;
  auto outbox = gui.make({.batch_messages = 3, .room_messages = 5});
  const std::string payload = R"({"seq":1,"text":"é \" \u2028"})";
  outbox->send(message(0));
  ASSERT_EQ(outbox->offer("kelm://stream-event", payload), Offer::kTaken);
  ASSERT_EQ(outbox->offer(message(2)), Offer::kTaken);
  ASSERT_EQ(outbox->offer("kelm://stream-event", R"({"seq":3})"), Offer::kTaken);
  ASSERT_EQ(outbox->offer("kelm://stream-event", R"({"seq":4})"), Offer::kTaken);
  EXPECT_EQ(outbox->offer("kelm://stream-event", R"({"seq":5})"), Offer::kNoRoom);
  EXPECT_EQ(outbox->stats().waiting, 5u);
  gui.drain();
  ASSERT_EQ(gui.calls.size(), 2u);
  EXPECT_EQ(gui.calls[0].text, "[" + message(0) + R"(,{"event":"kelm://stream-event","payload":)" +
                                   payload + "}," + message(2) + "]")
      << "the payload's own text, its escapes kept";
  EXPECT_EQ(gui.calls[0].messages[1]["payload"], json::parse(payload));
  EXPECT_EQ(gui.calls[1].text, R"([{"event":"kelm://stream-event","payload":{"seq":3}},)"
                               R"({"event":"kelm://stream-event","payload":{"seq":4}}])");
  EXPECT_EQ(outbox->stats().waiting, 0u);
  EXPECT_EQ(outbox->stats().waiting_bytes, 0u);
}

TEST(PageOutbox, TheByteBoundRefusesToo) {
  FakeGui gui;
  auto outbox = gui.make({.room_bytes = 1000});
  ASSERT_EQ(outbox->offer(page_message_text("e", std::string(990, 'x'))), Offer::kTaken);
  EXPECT_EQ(outbox->offer(message(1)), Offer::kNoRoom);
}

// The snapshot: only the latest goes, at most once a frame, after what was
// queued in the same batch; a new page gets the latest at once, changed or not.
TEST(PageOutbox, LatestValuesAreCoalescedToOncePerFrame) {
  FakeGui gui;
  auto outbox = gui.make();
  auto snapshot = [](int seq) { return page_message_text("kelm://snapshot", {{"seq", seq}}); };
  outbox->send(message(1));
  for (int seq = 1; seq <= 50; ++seq) outbox->send_latest("kelm://snapshot", snapshot(seq));
  gui.drain();
  ASSERT_EQ(gui.received().size(), 2u);
  EXPECT_EQ(gui.received()[0]["payload"]["seq"], 1);
  EXPECT_EQ(gui.received()[1], json::parse(snapshot(50)));

  gui.now += 5ms;
  outbox->send_latest("kelm://snapshot", snapshot(51));
  outbox->send_latest("kelm://snapshot", snapshot(52));
  outbox->send(message(2));
  gui.drain();
  ASSERT_EQ(gui.received().size(), 3u) << "the stream event goes, the snapshot waits for the frame";
  gui.now += 10ms;
  gui.drain();
  EXPECT_EQ(gui.received().size(), 3u);
  gui.now += 1ms;
  gui.drain();
  ASSERT_EQ(gui.received().size(), 4u);
  EXPECT_EQ(gui.received()[3], json::parse(snapshot(52)));

  gui.now += 1ms;
  outbox->page_replaced();
  outbox->page_ready();
  gui.drain();
  ASSERT_EQ(gui.received().size(), 5u) << "a new page gets the latest at once";
  EXPECT_EQ(gui.received()[4], json::parse(snapshot(52)));
}

// Calls made for the page before it was replaced are not waited for.
TEST(PageOutbox, ANewPageDoesNotWaitForTheOldPagesCalls) {
  FakeGui gui;
  auto outbox = gui.make({.batch_messages = 1});
  for (int i = 0; i < 5; ++i) outbox->send(message(i));
  gui.turn();
  ASSERT_EQ(gui.in_flight(), 2u);
  auto stale = std::move(gui.calls[0].done);
  gui.calls[0].done = nullptr;
  gui.calls[1].done = nullptr;  // never finished
  outbox->page_replaced();
  gui.turn();
  EXPECT_EQ(gui.in_flight(), 2u);
  stale();  // finishes late: counts for nothing
  gui.turn();
  EXPECT_EQ(gui.in_flight(), 2u);
  gui.drain();
  EXPECT_EQ(gui.received().size(), 5u);
}

// An answer waits for the messages sent before it: it runs once the calls
// carrying them have ended, not when they leave, and later messages do not
// hold it up; with nothing waiting it runs at once.
TEST(PageOutbox, AfterSentRunsOnceTheMessagesBeforeItReachedThePage) {
  FakeGui gui;
  auto outbox = gui.make({.batch_messages = 2});
  std::vector<std::string> order;
  outbox->after_sent([&] { order.push_back("idle"); });
  EXPECT_EQ(order, std::vector<std::string>{"idle"});

  for (int i = 0; i < 5; ++i) outbox->send(message(i));
  outbox->after_sent([&] { order.push_back("after 5"); });
  outbox->send(message(5));
  outbox->after_sent([&] { order.push_back("after 6"); });
  gui.turn();
  gui.finish_call();  // messages 0 and 1
  gui.turn();
  gui.finish_call();  // 2 and 3
  gui.turn();
  EXPECT_EQ(order.size(), 1u) << "message 4 has not reached the page";
  gui.finish_call();  // 4 and 5
  EXPECT_EQ(order, (std::vector<std::string>{"idle", "after 5", "after 6"}));
}

TEST(PageOutbox, AfterSentDoesNotWaitForACallOfTheOldPage) {
  FakeGui gui;
  auto outbox = gui.make();
  outbox->send(message(0));
  gui.turn();
  bool ran = false;
  outbox->after_sent([&] { ran = true; });
  outbox->page_replaced();
  EXPECT_TRUE(ran) << "the old document's call is never waited for";

  outbox->send(message(1));  // queued, not yet handed to the new page
  ran = false;
  outbox->after_sent([&] { ran = true; });
  outbox->page_replaced();
  EXPECT_FALSE(ran) << "what the new page has not been given still counts";
  gui.drain();
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace kelm::shell
