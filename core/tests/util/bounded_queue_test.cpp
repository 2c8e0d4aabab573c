/*
 * Checks a bounded queue through its sending and receiving ends: order, refusals, blocking,
 * closing, batched wake-ups of senders and the wake hook. Senders are copied into producer
 * threads, while the one receiver stays in the test or moves into a consumer thread. A consumer
 * loop ends when the last sender is gone, so tests with such a loop move the outer sender into an
 * inner scope and join the consumer after it. Results written by a consumer are read after that
 * join. The stress tests share one helper that encodes producer and position in each number.
 */
#include "util/bounded_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kelm::util {
namespace {

using namespace std::chrono_literals;

TEST(BoundedQueue, DeliversInOrderAndTrySendReportsFull) {
  auto [tx, rx] = make_bounded_queue<int>(2);
  EXPECT_EQ(tx.try_send(1), SendStatus::kSent);
  EXPECT_EQ(tx.try_send(2), SendStatus::kSent);
  EXPECT_EQ(rx.refused(), 0u);
  EXPECT_EQ(tx.try_send(3), SendStatus::kFull);
  EXPECT_EQ(tx.try_send(3), SendStatus::kFull);
  EXPECT_EQ(rx.refused(), 2u) << "each refusal counts, so the receiver knows of the drops";
  EXPECT_EQ(rx.receive(), 1);
  EXPECT_EQ(tx.try_send(3), SendStatus::kSent);
  EXPECT_EQ(rx.receive(), 2);
  EXPECT_EQ(rx.receive(), 3);
  EXPECT_EQ(rx.refused(), 2u);
}

TEST(BoundedQueue, BlockingSendWaitsForRoom) {
  auto [tx, rx] = make_bounded_queue<int>(1);
  ASSERT_TRUE(tx.send(1));
  std::atomic<bool> second_sent = false;
  // The init capture gives the thread a sender of its own, while second_sent is shared by
  // reference and is therefore atomic.
  std::jthread producer([&, tx = tx] {
    tx.send(2);
    second_sent = true;
  });
  // Gives the producer time to reach the full queue. A slow thread start cannot fail the next
  // check, because the flag is false until send returns.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(second_sent);
  EXPECT_EQ(rx.receive(), 1);
  // This receive may have to wait: the item 2 enters the queue only after the receive above has
  // made room for it.
  EXPECT_EQ(rx.receive(), 2);
  producer.join();
  EXPECT_TRUE(second_sent);
}

TEST(BoundedQueue, ReceiveUntilDeadlineTimesOutWhenEmpty) {
  auto [tx, rx] = make_bounded_queue<int>(1);
  std::optional<int> out;
  EXPECT_EQ(rx.receive_for(5ms, out), ReceiveStatus::kTimeout);
  EXPECT_FALSE(out);
  // An empty queue with a living sender reports kTimeout here too, although try_receive does not
  // wait; kClosed is kept for a queue that can bring nothing more.
  EXPECT_EQ(rx.try_receive(out), ReceiveStatus::kTimeout);
  tx.send(7);
  EXPECT_EQ(rx.receive_for(1s, out), ReceiveStatus::kItem);
  EXPECT_EQ(out, 7);
}

TEST(BoundedQueue, DrainsQueuedItemsAfterLastSenderIsGone) {
  auto [tx, rx] = make_bounded_queue<int>(4);
  tx.send(1);
  auto copy = tx;
  copy.send(2);
  { auto gone = std::move(tx); }
  // Two items are queued and the copied sender still lives, so the loss of one sender must not end
  // the queue. After the copy goes too, the items still come out before nullopt does.
  EXPECT_FALSE(rx.is_finished());
  { auto gone = std::move(copy); }
  EXPECT_EQ(rx.receive(), 1);
  EXPECT_EQ(rx.receive(), 2);
  EXPECT_EQ(rx.receive(), std::nullopt);
  EXPECT_TRUE(rx.is_finished());
}

TEST(BoundedQueue, CloseWakesBlockedSenderAndReceiver) {
  auto [tx, rx] = make_bounded_queue<int>(1);
  tx.send(1);
  // Starts at -1 so that a refused send (0) can be told from a thread that never stored a result.
  std::atomic<int> send_result = -1;
  std::jthread producer([&, tx = tx] { send_result = tx.send(2) ? 1 : 0; });
  std::this_thread::sleep_for(10ms);
  // The producer holds its own copy of the sender, so this shows that close acts on the queue as a
  // whole and not on one handle.
  tx.close();
  producer.join();
  EXPECT_EQ(send_result, 0);
  EXPECT_TRUE(tx.is_closed());
  EXPECT_EQ(tx.try_send(3), SendStatus::kClosed);
  // What was queued before the close is still delivered.
  EXPECT_EQ(rx.receive(), 1);
  std::optional<int> out;
  EXPECT_EQ(rx.receive_for(1s, out), ReceiveStatus::kClosed);
}

TEST(BoundedQueue, DroppedReceiverClosesForSenders) {
  auto [tx, rx] = make_bounded_queue<int>(1);
  { auto gone = std::move(rx); }
  // The queue has a free place, so the refusal comes from the missing receiver and not from a lack
  // of room.
  EXPECT_FALSE(tx.send(1));
  EXPECT_TRUE(tx.is_closed());
}

TEST(BoundedQueue, ManyProducersOneConsumerReceiveEveryItemOnce) {
  auto [tx, rx] = make_bounded_queue<int>(8);
  constexpr int kProducers = 4, kEach = 2000;
  std::set<int> seen;
  // The receiver lives inside the lambda, which must be mutable because captured copies are const
  // otherwise. The loop ends at nullopt, once the senders are gone and the queue is drained.
  std::jthread consumer([&, rx = std::move(rx)]() mutable {
    while (auto item = rx.receive()) seen.insert(*item);
  });
  {
    std::vector<std::jthread> producers;
    for (int p = 0; p < kProducers; ++p) {
      producers.emplace_back([p, tx = tx] {
        // Each producer gets a range of its own: with 2000 items each, producer 1 sends 2000 to
        // 3999. All 8000 numbers differ, so a lost one leaves the set too small.
        for (int i = 0; i < kEach; ++i) tx.send(p * kEach + i);
      });
    }
    // Without this move the outer sender would live to the end of the test, and the join below
    // would wait forever. Locals die in reverse order, so the sender goes first and then the
    // vector joins the producers.
    auto drop = std::move(tx);
  }
  consumer.join();
  EXPECT_EQ(seen.size(), static_cast<size_t>(kProducers * kEach));
}

TEST(BoundedQueue, RefillBatchKeepsSendersWaitingUntilTheBatchIsFree) {
  // Capacity 4 with a refill batch of 2: a sender blocked on the full queue goes on only when two
  // places are free.
  auto [tx, rx] = make_bounded_queue<int>(4, 2);
  for (int i = 1; i <= 4; ++i) ASSERT_TRUE(tx.send(i));
  std::atomic<bool> fifth_sent = false;
  std::jthread producer([&, tx = tx] {
    tx.send(5);
    fifth_sent = true;
  });
  std::this_thread::sleep_for(20ms);  // the producer waits on the full queue
  ASSERT_FALSE(fifth_sent);
  // Uses a time limit in place of receive(), so an item that never comes yields nullopt and a
  // failed expectation.
  auto next = [&rx] {
    std::optional<int> item;
    rx.receive_for(10s, item);
    return item;
  };
  EXPECT_EQ(next(), 1);
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(fifth_sent) << "one free place is less than the batch";
  EXPECT_EQ(tx.try_send(6), SendStatus::kSent) << "try_send takes any free place";
  // The queue held 2, 3, 4, 6 and was full again. Taking 2 and 3 frees two places, a whole batch,
  // so the waiting 5 gets in behind 6; hence the final order 4, 6, 5.
  EXPECT_EQ(next(), 2);
  EXPECT_EQ(next(), 3);
  producer.join();
  EXPECT_TRUE(fifth_sent);
  for (int expected : {4, 6, 5}) EXPECT_EQ(next(), expected);
}

// Producers send numbered items through a small queue, `run` at a time
// (send_many for more than one), while `drain` empties it on another thread,
// passing each item to `take`: a lost wake-up of a sender hangs the test,
// and every item must arrive once, each producer's in order.
void expect_every_item_once_in_order(
    std::size_t capacity, std::size_t refill_batch, int producers, int each,
    const std::function<void(Receiver<int>&, const std::function<void(int)>&)>& drain,
    int run = 1) {
  SCOPED_TRACE("refill batch " + std::to_string(refill_batch) + ", runs of " + std::to_string(run));
  auto [tx, rx] = make_bounded_queue<int>(capacity, refill_batch);
  // Holds, for each producer, the position expected next. Only the consumer thread touches it and
  // in_order until the join, so neither needs a lock.
  std::vector<int> next(static_cast<std::size_t>(producers), 0);
  bool in_order = true;
  std::jthread consumer([&, rx = std::move(rx)]() mutable {
    drain(rx, [&](int item) {
      // Undoes the numbering p * each + i: with each = 2000, item 4003 is position 3 of producer
      // 2.
      const auto producer = static_cast<std::size_t>(item / each);
      // Once false it stays false, so a single gap, repeat or swap is still seen at the end.
      in_order = in_order && item % each == next[producer];
      ++next[producer];
    });
  });
  {
    std::vector<std::jthread> senders;
    for (int p = 0; p < producers; ++p) {
      senders.emplace_back([p, each, run, tx = tx] {
        std::vector<int> items;
        for (int i = 0; i < each; i += run) {
          items.clear();
          // The last run may be shorter: 2000 items in runs of 3 end with 1998 and 1999 alone.
          for (int j = i; j < std::min(each, i + run); ++j) items.push_back(p * each + j);
          if (run == 1) {
            tx.send(items.front());
          } else {
            tx.send_many(items);
          }
        }
      });
    }
    // Lets go of the outer sender before the producers are joined, so the consumer's drain can see
    // the end of the queue.
    auto drop = std::move(tx);
  }
  consumer.join();
  EXPECT_TRUE(in_order);
  // Every counter must have reached the full count; in_order alone would not notice items missing
  // from the tail.
  EXPECT_EQ(next, std::vector<int>(static_cast<std::size_t>(producers), each));
}

TEST(BoundedQueue, RefillBatchLosesNoWakeUpOfManyProducers) {
  // A batch of 100 is larger than the capacity of 8 and could never be free at once, yet waiting
  // senders must still get on.
  for (std::size_t batch : {1u, 3u, 8u, 100u}) {
    expect_every_item_once_in_order(8, batch, 4, 2000, [](Receiver<int>& rx, const auto& take) {
      while (auto item = rx.receive()) take(*item);
    });
  }
}

TEST(BoundedQueue, TryReceiveManyTakesUpToMaxInOrder) {
  auto [tx, rx] = make_bounded_queue<int>(8);
  // The leading 0 shows that received items are appended and what the vector held is kept.
  std::vector<int> out{0};
  EXPECT_EQ(rx.try_receive_many(out, 4), ReceiveStatus::kTimeout) << "empty but open";
  for (int i = 1; i <= 5; ++i) ASSERT_TRUE(tx.send(i));
  // With a maximum of 0 nothing is taken and the status is kTimeout, even though five items are
  // queued.
  EXPECT_EQ(rx.try_receive_many(out, 0), ReceiveStatus::kTimeout);
  EXPECT_EQ(rx.try_receive_many(out, 3), ReceiveStatus::kItem);
  EXPECT_EQ(out, (std::vector<int>{0, 1, 2, 3})) << "appended, oldest first";
  EXPECT_EQ(rx.try_receive_many(out, 10), ReceiveStatus::kItem);
  EXPECT_EQ(out, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  ASSERT_TRUE(tx.send(6));
  { auto drop = std::move(tx); }
  EXPECT_EQ(rx.try_receive_many(out, 10), ReceiveStatus::kItem) << "queued items outlive senders";
  EXPECT_EQ(rx.try_receive_many(out, 10), ReceiveStatus::kClosed);
  EXPECT_EQ(out.back(), 6);
}

TEST(BoundedQueue, TryReceiveManyWakesEverySenderWaitingForRoom) {
  for (std::size_t batch : {1u, 4u}) {
    // One call can free up to three places at once, so more than one of the three blocked senders
    // may have to wake.
    expect_every_item_once_in_order(4, batch, 3, 3000, [](Receiver<int>& rx, const auto& take) {
      std::vector<int> taken;
      for (;;) {
        taken.clear();
        const auto status = rx.try_receive_many(taken, 3);
        // Leaves without looking at taken, which relies on kClosed being reported only when no
        // item was taken.
        if (status == ReceiveStatus::kClosed) return;
        if (status == ReceiveStatus::kTimeout) std::this_thread::yield();
        for (int item : taken) take(item);
      }
    });
  }
}

TEST(BoundedQueue, SendManyLosesNoWakeUpOfManyProducers) {
  for (std::size_t batch : {1u, 4u}) {
    // The queue holds 8, so a run of 20 can never fit whole and send_many has to wait partway
    // through it.
    for (int run : {3, 5, 20}) {
      expect_every_item_once_in_order(
          8, batch, 6, 2000,
          [](Receiver<int>& rx, const auto& take) {
            std::vector<int> taken;
            while (auto item = rx.receive()) {
              // Restarts the list with the item from the blocking receive; up to three more are
              // appended behind it, which keeps the order.
              taken.assign(1, *item);
              (void)rx.try_receive_many(taken, 3);
              for (int one : taken) take(one);
            }
          },
          run);
    }
  }
}

TEST(BoundedQueue, TrySendManySendsWhatFitsInOrderAndCountsTheRest) {
  struct Case {
    std::size_t capacity;
    std::vector<int> queued;
    std::vector<int> items;
    std::size_t sent;
    std::uint64_t refused;
  };
  // In the second case two of four places are taken, so 1 and 2 go in and 3 is refused: sent 2,
  // refused 1. The last case checks that an empty list counts nothing.
  for (const auto& c : std::vector<Case>{{4, {}, {1, 2, 3}, 3, 0},
                                         {4, {0, 0}, {1, 2, 3}, 2, 1},
                                         {2, {0, 0}, {1, 2}, 0, 2},
                                         {4, {}, {}, 0, 0}}) {
    auto [tx, rx] = make_bounded_queue<int>(c.capacity);
    for (int item : c.queued) ASSERT_EQ(tx.try_send(item), SendStatus::kSent);
    std::vector<int> items = c.items;
    EXPECT_EQ(tx.try_send_many(items), c.sent);
    EXPECT_EQ(rx.refused(), c.refused) << "each item left out counts as a refused send";
    std::vector<int> out;
    (void)rx.try_receive_many(out, 100);
    std::vector<int> expected = c.queued;
    expected.insert(expected.end(), c.items.begin(),
                    c.items.begin() + static_cast<std::ptrdiff_t>(c.sent));
    EXPECT_EQ(out, expected);
  }
}

TEST(BoundedQueue, SendManyWaitsForRoomAndWakesTheReceiverOncePerRun) {
  auto [tx, rx] = make_bounded_queue<int>(3);
  std::atomic<int> wakes = 0;
  rx.set_wake_hook([&] { ++wakes; });
  std::vector<int> first{1, 2};
  ASSERT_TRUE(tx.send_many(first));
  EXPECT_EQ(wakes, 1) << "one run that fits is one wake-up";
  std::atomic<bool> done = false;
  std::jthread producer([&, tx = tx] {
    // Two of three places are taken and four items follow, so this call must wait for room at
    // least once.
    std::vector<int> items{3, 4, 5, 6};
    EXPECT_TRUE(tx.send_many(items));
    done = true;
  });
  std::vector<int> out;
  while (out.size() < 6) {
    if (rx.try_receive_many(out, 1) != ReceiveStatus::kItem) std::this_thread::yield();
  }
  producer.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(out, (std::vector<int>{1, 2, 3, 4, 5, 6})) << "every item, in order";

  std::vector<int> refused{7, 8};
  // The queue is empty by now, so the refusal below can only come from the close.
  rx.close();
  EXPECT_FALSE(tx.send_many(refused)) << "a closed queue takes nothing";
}

TEST(BoundedQueue, SendManyReturnsWhenTheQueueClosesWhileItWaits) {
  auto [tx, rx] = make_bounded_queue<int>(1);
  std::vector<int> items{1, 2, 3};
  std::jthread closer([&] {
    // Leaves time for send_many to queue 1 and block on 2. A close before that would leave nothing
    // for the receive below to find.
    std::this_thread::sleep_for(20ms);
    rx.close();
  });
  EXPECT_FALSE(tx.send_many(items));
  std::optional<int> first;
  EXPECT_EQ(rx.try_receive(first), ReceiveStatus::kItem) << "what was sent before stays queued";
  EXPECT_EQ(first, 1);
}

TEST(BoundedQueue, WakeHookFiresOnSendAndClose) {
  auto [tx, rx] = make_bounded_queue<int>(2);
  std::atomic<int> wakes = 0;
  rx.set_wake_hook([&] { ++wakes; });
  tx.send(1);
  EXPECT_EQ(wakes, 1);
  tx.try_send(2);
  EXPECT_EQ(wakes, 2);
  // The close fires the hook as well, so a receiver that relies on it also learns of the end.
  tx.close();
  EXPECT_EQ(wakes, 3);
}

}  // namespace
}  // namespace kelm::util
