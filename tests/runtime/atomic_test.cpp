// Atomic words and the lock-free stack, alone and under contention.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "qmioe/runtime.h"

namespace {

// Starting from 99 shows that init overwrites rather than adds: the word must hold -12, not 87.
// Destroy stores 0, so the last value does not survive it.
TEST(Atomic, InitAndDestroyStorePlainly) {
  volatile int32_t word = 99;
  EXPECT_EQ(qmAtomicInit(&word, -12), 0);
  EXPECT_EQ(static_cast<int32_t>(word), -12);
  EXPECT_EQ(qmAtomicDestroy(&word), 0);
  EXPECT_EQ(static_cast<int32_t>(word), 0);
}

TEST(Atomic, SetReplacesOnlyTheExpectedValue) {
  struct Case {
    int32_t held, expected, value, result, after;
  };
  // A result of 1 means the word held the expected value and now holds the new one. A result of 0
  // means it was left alone: held 5 against expected 6 stays 5.
  for (const Case& c : {Case{5, 5, 7, 1, 7}, Case{5, 6, 7, 0, 5}, Case{-1, -1, 0, 1, 0}}) {
    volatile int32_t word = c.held;
    EXPECT_EQ(qmAtomicSet(&word, c.expected, c.value), c.result) << c.held << " " << c.expected;
    EXPECT_EQ(static_cast<int32_t>(word), c.after);
  }
}

TEST(Atomic, ReadModifyWritesReturnTheNewValue) {
  using Op = int32_t (*)(volatile int32_t*, int32_t);
  struct Case {
    Op op;
    uint32_t held, operand, result;
  };
  // The values are unsigned so that wrapping can be written plainly: 0x7FFFFFFF + 1 becomes
  // 0x80000000, and 0xFFFFFFFD acts as -3, so 10 becomes 7.
  const Case cases[] = {
      {qmAtomicAdd, 0, 0xFFFFFFFF, 0xFFFFFFFF}, {qmAtomicAdd, 0x7FFFFFFF, 1, 0x80000000},
      {qmAtomicAdd, 0xFFFFFFFF, 1, 0},          {qmAtomicAdd, 10, 0xFFFFFFFD, 7},
      {qmAtomicAnd, 0x3C, 0x0F, 0x0C},          {qmAtomicAnd, 0xFFFFFFFF, 0x80000001, 0x80000001},
      {qmAtomicOr, 0x0C, 0x01, 0x0D},           {qmAtomicOr, 0x80000000, 0x00000001, 0x80000001},
  };
  for (const Case& c : cases) {
    volatile int32_t word = static_cast<int32_t>(c.held);
    // The result is the value after the operation, so it must equal what the next line reads back
    // from the word.
    EXPECT_EQ(static_cast<uint32_t>(c.op(&word, static_cast<int32_t>(c.operand))), c.result) << std::hex << c.held;
    EXPECT_EQ(static_cast<uint32_t>(word), c.result);
  }
}

// Each thread counts up the shared word and flips a bit of its own with Or
// and And: a lost update shows as a wrong total or as a thread's bit cleared
// by another thread.
TEST(Atomic, ConcurrentUpdatesAreNotLost) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 50000;
  volatile int32_t counter = 0;
  volatile int32_t bits = 0;
  std::atomic<int> strayBits{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Each thread owns one bit (1, 2, 4 or 8), so only its own operations may change that bit.
      const int32_t mine = 1 << t;
      for (int i = 0; i < kRounds; ++i) {
        qmAtomicAdd(&counter, 1);
        // Or returns the new word, so a missing own bit here means the update did not take effect.
        if ((qmAtomicOr(&bits, mine) & mine) == 0) ++strayBits;
        // The separate load looks at the word between the thread's own two operations. Another
        // thread's And that wrote back a stale word would have cleared the bit by now.
        if ((__atomic_load_n(&bits, __ATOMIC_SEQ_CST) & mine) == 0) ++strayBits;
        if ((qmAtomicAnd(&bits, ~mine) & mine) != 0) ++strayBits;
      }
    });
  // The plain reads below are valid only after every thread has been joined.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(static_cast<int32_t>(counter), kThreads * kRounds);
  EXPECT_EQ(static_cast<int32_t>(bits), 0);
  EXPECT_EQ(strayBits.load(), 0);
}

// A node whose link word stands 8 bytes in.
struct Node {
  // Two 4-byte words put the link at its natural alignment without padding, so a node can be
  // compared byte for byte.
  uint32_t before[2];
  void* link;
  uint32_t after[2];
};
constexpr uint32_t kLink = offsetof(Node, link);
static_assert(kLink == 8);

TEST(AtomicStack, PopsInReverseOrderOfPushes) {
  Node a{}, b{};
  void* volatile head = nullptr;
  // A push returns the former head, null for an empty stack, and a pop returns the node it
  // removed, or null when nothing is left.
  EXPECT_EQ(qmAStackPush(&head, &a, kLink), nullptr);
  EXPECT_EQ(qmAStackPush(&head, &b, kLink), &a);
  EXPECT_EQ(static_cast<void*>(head), &b);
  EXPECT_EQ(qmAStackPop(&head, kLink), &b);
  EXPECT_EQ(qmAStackPop(&head, kLink), &a);
  EXPECT_EQ(qmAStackPop(&head, kLink), nullptr);
  EXPECT_EQ(static_cast<void*>(head), nullptr);
}

TEST(AtomicStack, PushWritesOnlyTheLinkWord) {
  Node below{};
  Node node;
  // The pattern marks every byte of the node, so a push that touched a word beside the link would
  // show in the comparison.
  std::memset(&node, 0xA5, sizeof node);
  Node expected = node;
  expected.link = &below;
  void* volatile head = nullptr;
  qmAStackPush(&head, &below, kLink);
  EXPECT_EQ(qmAStackPush(&head, &node, kLink), &below);
  EXPECT_EQ(std::memcmp(&node, &expected, sizeof node), 0);
}

TEST(AtomicStack, LinkAtOffsetZero) {
  std::array<void*, 3> nodes{};
  void* volatile head = nullptr;
  // Each node is a bare pointer that serves as its own link. After three pushes nodes[2] points to
  // nodes[1], nodes[1] to nodes[0], and nodes[0] holds null as the bottom.
  for (auto& node : nodes) qmAStackPush(&head, &node, 0);
  EXPECT_EQ(nodes[2], &nodes[1]);
  EXPECT_EQ(nodes[0], nullptr);
  for (int i = 2; i >= 0; --i) EXPECT_EQ(qmAStackPop(&head, 0), &nodes[i]);
  EXPECT_EQ(qmAStackPop(&head, 0), nullptr);
}

// Threads pop and push back the nodes of one shared set.  A node must never
// be held by two threads at once, and at the end every node is on the stack
// exactly once.
TEST(AtomicStack, ConcurrentPushAndPopKeepEveryNodeOnce) {
  // The held flag is 1 while a thread owns the node. Nodes go straight back on the stack, so the
  // same address can leave and return while another thread is in the middle of a pop.
  struct SharedNode {
    std::atomic<int> held{0};
    uint32_t padding = 0;
    void* link = nullptr;
  };
  constexpr uint32_t kNodeLink = offsetof(SharedNode, link);
  constexpr int kNodes = 8;
  constexpr int kThreads = 8;
  constexpr int kRounds = 50000;
  constexpr int kMaxHeld = 3;
  std::array<SharedNode, kNodes> nodes;
  void* volatile head = nullptr;
  for (auto& node : nodes) qmAStackPush(&head, &node, kNodeLink);

  std::atomic<int> doublyHeld{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      SharedNode* mine[kMaxHeld];
      for (int round = 0; round < kRounds; ++round) {
        // The number wanted runs through 1, 2 and 3, shifted by thread: thread 1 starts with 2.
        // Eight threads wanting up to 3 each can ask for more than the 8 nodes.
        int want = 1 + (round + t) % kMaxHeld;
        int count = 0;
        while (count < want) {
          auto* node = static_cast<SharedNode*>(qmAStackPop(&head, kNodeLink));
          // An empty stack is normal here. The thread goes on with what it has, since waiting
          // while holding nodes could leave all threads waiting for each other.
          if (node == nullptr) break;
          if (node->held.exchange(1) != 0) ++doublyHeld;
          mine[count++] = node;
        }
        while (count > 0) {
          SharedNode* node = mine[--count];
          // The flag is cleared before the push. Once the node is on the stack another thread may
          // pop it and set the flag, and a later store would wipe that out.
          node->held.store(0);
          qmAStackPush(&head, node, kNodeLink);
        }
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(doublyHeld.load(), 0);

  std::array<int, kNodes> seen{};
  // Nine pops at most: eight nodes and the null that ends them. The bound keeps a list that links
  // back into itself from looping forever.
  for (int i = 0; i <= kNodes; ++i) {
    auto* node = static_cast<SharedNode*>(qmAStackPop(&head, kNodeLink));
    if (node == nullptr) break;
    // The address is checked before it is turned into an index, so a stray pointer ends the test
    // instead of writing outside the array.
    ASSERT_TRUE(node >= nodes.data() && node < nodes.data() + kNodes);
    ++seen[node - nodes.data()];
  }
  EXPECT_EQ(static_cast<void*>(head), nullptr);
  for (int i = 0; i < kNodes; ++i) {
    EXPECT_EQ(seen[i], 1) << "node " << i;
    EXPECT_EQ(nodes[i].held.load(), 0) << "node " << i;
  }
}

}  // namespace
