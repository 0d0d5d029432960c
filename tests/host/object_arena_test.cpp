// The arena that keeps the host's records of pools, locks, lists and
// transcoders: every object value-initialised in memory of its own, all of
// them kept and visited in creation order across slabs of every size, the
// large slabs mapped either way (as a huge page and as small pages); retired
// records left untouched while the arena keeps them, then made anew, oldest
// first, and an address found as its record.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <vector>

#include "../../host/object_arena.h"
#include "support/address_limit.h"

namespace {

// 4 KiB: four to the first slab, 512 to a large one.
struct Record {
  uint32_t words[1024];
};

bool holds(const Record& record, uint32_t value) {
  return std::all_of(std::begin(record.words), std::end(record.words), [&](uint32_t word) { return word == value; });
}

TEST(ObjectArenaTest, ObjectsAreFreshSeparateAndKeptInOrderAcrossEverySlab) {
  // The small slabs (16 KiB doubling to 1 MiB) hold 508 records; ten large
  // ones follow, and every eighth large slab is mapped the way not chosen
  // for the others, so both ways are taken.
  constexpr uint32_t kRecords = 508 + 10 * 512;
  qmhost::detail::ObjectArena<Record> arena;
  std::vector<Record*> made;
  for (uint32_t i = 1; i <= kRecords; ++i) {
    Record* record = arena.make();
    ASSERT_NE(record, nullptr) << i;
    ASSERT_TRUE(holds(*record, 0)) << "record " << i << " is not value-initialised";
    std::fill(std::begin(record->words), std::end(record->words), i);
    made.push_back(record);
  }
  // The last one unmade and made again: its place, fresh.
  arena.dropLast();
  Record* again = arena.make();
  ASSERT_EQ(again, made.back());
  EXPECT_TRUE(holds(*again, 0));
  std::fill(std::begin(again->words), std::end(again->words), kRecords);

  EXPECT_EQ(arena.size(), static_cast<size_t>(kRecords));
  uint32_t visited = 0;
  for (Record* record : arena) {
    ASSERT_LT(visited, kRecords);
    EXPECT_EQ(record, made[visited]) << visited;
    ++visited;
    EXPECT_TRUE(holds(*record, visited)) << "record " << visited << " was written over";
  }
  EXPECT_EQ(visited, kRecords);
}

// A huge page is mapped aligned, which asks for twice its size of address
// space; where only the slab itself fits, the slab is made of small pages.
TEST(ObjectArenaTest, ALargeSlabWithoutRoomForAHugePageIsMadeOfSmallPages) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory leaves no address-space limit to set";
#else
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    qmhost::detail::ObjectArena<Record> arena;
    for (int i = 0; i < 508; ++i)  // the small slabs, full
      if (arena.make() == nullptr) _exit(2);
    // Room for the next slab and a little more, not for twice it.
    const rlimit limit{qmtest::mappedBytes() + 3 * 1024 * 1024, RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    Record* record = arena.make();
    _exit(record != nullptr && holds(*record, 0) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no record; 2, 3: the set-up failed";
#endif
}

// With two retired records kept, a third retired lets make take the oldest,
// made anew; the two younger stay as they were.  A reused record unmade
// waits again as the oldest; the arena holds no more records than it made.
TEST(ObjectArenaTest, RetiredRecordsStayUntilMoreThanTheKeptShareWaitThenTheOldestIsMadeAnew) {
  qmhost::detail::ObjectArena<uint32_t> arena(2);
  uint32_t* made[4];
  for (uint32_t i = 0; i < 4; ++i) {
    made[i] = arena.make();
    ASSERT_NE(made[i], nullptr);
    *made[i] = 10 + i;
  }
  arena.retire(made[0]);
  arena.retire(made[1]);
  uint32_t* fifth = arena.make();
  EXPECT_NE(fifth, made[0]) << "only two wait: none is reused";
  arena.retire(made[2]);
  uint32_t* reused = arena.make();
  EXPECT_EQ(reused, made[0]);
  EXPECT_EQ(*reused, 0u) << "made anew";
  EXPECT_EQ(*made[1], 11u);
  EXPECT_EQ(*made[2], 12u);
  arena.dropLast();
  EXPECT_EQ(arena.make(), made[0]) << "the unmade one is the oldest again";
  EXPECT_EQ(arena.size(), 5u);

  EXPECT_EQ(arena.find(made[3]), made[3]);
  EXPECT_EQ(arena.find(fifth), fifth);
  EXPECT_EQ(arena.find(reinterpret_cast<char*>(made[3]) + 1), nullptr) << "inside a record";
  EXPECT_EQ(arena.find(fifth + 1), nullptr) << "past the records made";
  uint32_t elsewhere = 0;
  EXPECT_EQ(arena.find(&elsewhere), nullptr);
}

}  // namespace
