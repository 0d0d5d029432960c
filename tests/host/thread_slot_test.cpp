// Thread slots: the threads alive at once have slots of their own while
// there are enough, a thread that ends gives its slot back, and threads
// beyond the slots share them.
#include <gtest/gtest.h>

#include <barrier>
#include <set>
#include <thread>
#include <vector>

#include "../../host/event_counter.h"
#include "../../host/thread_slot.h"

namespace {

using qmhost::detail::EventCounter;
using qmhost::detail::kThreadSlots;
using qmhost::detail::threadSlot;

// The slots of `count` threads alive at once (each asks, then all wait
// until every one has asked).
std::vector<unsigned> slotsOfThreadsAtOnce(unsigned count) {
  std::vector<unsigned> slots(count);
  std::barrier<> asked(count);
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < count; ++i)
    threads.emplace_back([&, i] {
      slots[i] = threadSlot();
      asked.arrive_and_wait();
    });
  for (std::thread& thread : threads) thread.join();
  return slots;
}

TEST(ThreadSlot, ThreadsAliveAtOnceHaveTheirOwnAndGiveThemBackWhenTheyEnd) {
  const unsigned mine = threadSlot();
  EXPECT_EQ(threadSlot(), mine) << "a thread keeps its slot";
  // The slots the other threads of the test program hold stay taken, so
  // each batch is no larger than what is left when it starts.
  for (int batch = 0; batch < 3; ++batch) {
    SCOPED_TRACE(batch);
    const std::vector<unsigned> slots = slotsOfThreadsAtOnce(kThreadSlots / 2);
    std::set<unsigned> distinct(slots.begin(), slots.end());
    distinct.insert(mine);
    EXPECT_EQ(distinct.size(), slots.size() + 1) << "a slot was shared while free ones were left";
    for (unsigned slot : slots) EXPECT_LT(slot, kThreadSlots);
  }
}

TEST(ThreadSlot, ThreadsBeyondTheSlotsShareThem) {
  const std::vector<unsigned> slots = slotsOfThreadsAtOnce(2 * kThreadSlots);
  std::set<unsigned> distinct(slots.begin(), slots.end());
  for (unsigned slot : slots) EXPECT_LT(slot, kThreadSlots);
  EXPECT_LE(distinct.size(), kThreadSlots);
  EXPECT_GE(distinct.size(), kThreadSlots / 2) << "the threads spread over the slots";
}

// A counter loses no event, whether its threads hold their slots alone
// (and count with plain stores) or share them, being more than the slots.
TEST(ThreadSlot, AnEventCounterCountsEveryAddOfThreadsThatHoldOrShareSlots) {
  constexpr unsigned kThreads = 2 * kThreadSlots;
  constexpr uint64_t kAdds = 500000;
  EventCounter counter;
  std::barrier<> alive(kThreads);
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < kThreads; ++i)
    threads.emplace_back([&] {
      alive.arrive_and_wait();  // all have their slots before any counts
      for (uint64_t n = 0; n < kAdds; ++n) counter.add();
    });
  for (std::thread& thread : threads) thread.join();
  counter.add();
  EXPECT_EQ(counter.load(), kThreads * kAdds + 1);
}

}  // namespace
