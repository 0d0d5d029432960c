// Pools: accounting, zero fill and the test fill, size 0, Destroy freeing
// everything, the reports of a second Destroy and of a foreign Free, freed
// blocks served again (within a pool and to a pool made after one was
// destroyed) with the accounting exact, and under AddressSanitizer never
// served again and their use reported, names kept as given, and one pool
// shared by several threads, which free one another's blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "qmhost/host.hpp"
#include "support/address_sanitizer.h"

namespace {

using qmtest::kAddressSanitizer;

const uint32_t kNoAttributes[3] = {};

// Where pools keep freed blocks, the ones freed serve the next Allocs of
// their class; under AddressSanitizer none of them is handed out again
// (malloc's quarantine holds it), so a use through a stale pointer shows.
void expectServedAgain(const std::set<void*>& freed, const std::set<void*>& served) {
  if (!kAddressSanitizer) {
    EXPECT_EQ(served, freed);
    return;
  }
  for (void* block : served) EXPECT_EQ(freed.count(block), 0u) << "a freed block was handed out again";
}

class PoolTest : public testing::Test {
 protected:
  QMPool* createPool(const char* name) {
    QMExtensionHost* extensionHost = host.extensionHost();
    return extensionHost->CreatePool(extensionHost, kNoAttributes, 0, name);
  }
  qmhost::Host host;
};

TEST_F(PoolTest, AccountingFollowsAllocFreeAndDestroy) {
  QMPool* pool = createPool("accounted");
  ASSERT_NE(pool, nullptr);
  void* a = pool->Alloc(pool, 10, 0);
  void* b = pool->Alloc(pool, 0, 0);
  void* c = pool->Alloc(pool, 100, QM_ALLOC_ZERO);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(host.accounting().liveBlocks(pool), 3u);
  EXPECT_EQ(host.accounting().liveBytes(pool), 110u);
  pool->Free(pool, a);
  qmhost::Census census = host.accounting().census();
  EXPECT_EQ(census.pools, 1u);
  EXPECT_EQ(census.blocks, 2u);
  EXPECT_EQ(census.bytes, 100u);

  EXPECT_EQ(pool->Destroy(pool), QM_OK);  // frees b and c
  census = host.accounting().census();
  EXPECT_EQ(census.pools, 0u);
  EXPECT_EQ(census.blocks, 0u);
  EXPECT_EQ(census.bytes, 0u);
  EXPECT_EQ(host.accounting().poolsCreated("accounted"), 1u);
  EXPECT_EQ(host.accounting().poolsDestroyed("accounted"), 1u);
  EXPECT_EQ(census.doubleDestroys, 0u);
  EXPECT_EQ(census.misuses, 0u);
}

// Zeros when asked for; else 0xA5 while the fill is on (code relying on
// zeros shows it), and where it is off a block served again keeps what its
// last user left (no pass over its bytes at all) past its first words,
// where a pool links the blocks it keeps.
TEST_F(PoolTest, ZeroFillWhenAskedAndTheTestFillWhenOn) {
  for (bool fill : {true, false}) {
    SCOPED_TRACE(fill ? "fill on" : "fill off");
    host.setFillBlocks(fill);
    QMPool* pool = createPool("fill");
    auto* zeroed = static_cast<unsigned char*>(pool->Alloc(pool, 256, QM_ALLOC_ZERO));
    auto* plain = static_cast<unsigned char*>(pool->Alloc(pool, 256, 0));
    ASSERT_TRUE(zeroed && plain);
    EXPECT_TRUE(std::all_of(zeroed, zeroed + 256, [](unsigned char c) { return c == 0; }));
    if (fill) {
      EXPECT_TRUE(std::all_of(plain, plain + 256, [](unsigned char c) { return c == 0xA5; }));
    }
    std::memset(plain, 0x5A, 256);
    ASSERT_EQ(pool->Free(pool, plain), QM_OK);
    auto* again = static_cast<unsigned char*>(pool->Alloc(pool, 256, 0));
    ASSERT_NE(again, nullptr);
    const unsigned char left = fill ? 0xA5 : 0x5A;
    if (fill || !kAddressSanitizer) {
      EXPECT_TRUE(std::all_of(again + 8, again + 256, [&](unsigned char c) { return c == left; }));
    }
    pool->Destroy(pool);
  }
}

TEST_F(PoolTest, FillIsOnByDefaultUnderAddressSanitizerOnly) {
  QMPool* pool = createPool("default fill");
  auto* block = static_cast<unsigned char*>(pool->Alloc(pool, 64, 0));
  ASSERT_NE(block, nullptr);
  const bool filled = std::all_of(block, block + 64, [](unsigned char c) { return c == 0xA5; });
  if (kAddressSanitizer) {
    EXPECT_TRUE(filled);
  }
  pool->Destroy(pool);
  if (kAddressSanitizer) return;
  // Outside the sanitizer build a served-again block is not filled anew.
  pool = createPool("default fill");
  block = static_cast<unsigned char*>(pool->Alloc(pool, 64, 0));
  std::memset(block, 0x5A, 64);
  ASSERT_EQ(pool->Free(pool, block), QM_OK);
  block = static_cast<unsigned char*>(pool->Alloc(pool, 64, 0));
  EXPECT_TRUE(std::all_of(block + 8, block + 64, [](unsigned char c) { return c == 0x5A; }));
  pool->Destroy(pool);
}

TEST_F(PoolTest, SizeZeroGivesDistinctValidBlocks) {
  QMPool* pool = createPool("empty blocks");
  void* first = pool->Alloc(pool, 0, 0);
  void* second = pool->Alloc(pool, 0, QM_ALLOC_ZERO);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  pool->Free(pool, first);
  pool->Free(pool, second);
  EXPECT_EQ(host.accounting().census().misuses, 0u);
  pool->Destroy(pool);
}

TEST_F(PoolTest, OversizedRequestFails) {
  QMPool* pool = createPool("huge");
  EXPECT_EQ(pool->Alloc(pool, 0xFFFFFFF0u, 0), nullptr);
  EXPECT_EQ(host.accounting().liveBlocks(pool), 0u);
  pool->Destroy(pool);
}

TEST_F(PoolTest, SecondDestroyIsReportedNotCrashedOn) {
  QMPool* pool = createPool("twice");
  pool->Alloc(pool, 8, 0);
  EXPECT_EQ(pool->Destroy(pool), QM_OK);
  EXPECT_NE(pool->Destroy(pool), QM_OK);
  EXPECT_EQ(host.accounting().census().doubleDestroys, 1u);
  EXPECT_EQ(host.accounting().pool(pool).destroyCalls, 2u);
  EXPECT_EQ(host.accounting().poolsDestroyed("twice"), 1u);
  // Using the destroyed pool is a misuse too, and yields nothing.
  EXPECT_EQ(pool->Alloc(pool, 8, 0), nullptr);
  EXPECT_EQ(host.accounting().census().misuses, 1u);
}

TEST_F(PoolTest, DestroyReportsTheBlocksStillAllocated) {
  QMPool* tidy = createPool("tidy");
  QMPool* careless = createPool("careless");
  void* freed = tidy->Alloc(tidy, 24, 0);
  ASSERT_EQ(tidy->Free(tidy, freed), QM_OK);
  careless->Alloc(careless, 8, 0);
  careless->Alloc(careless, 100, 0);
  void* returned = careless->Alloc(careless, 5, 0);
  ASSERT_EQ(careless->Free(careless, returned), QM_OK);
  EXPECT_EQ(host.accounting().blocksAtDestroy(careless), 0u) << "nothing is reported while the pool lives";
  tidy->Destroy(tidy);
  careless->Destroy(careless);
  EXPECT_EQ(host.accounting().blocksAtDestroy(tidy), 0u);
  const qmhost::PoolInfo info = host.accounting().pool(careless);
  EXPECT_EQ(info.blocksAtDestroy, 2u);
  EXPECT_EQ(info.bytesAtDestroy, 108u);
  EXPECT_EQ(info.liveBlocks, 0u) << "Destroy freed them";
  EXPECT_EQ(host.accounting().census().blocksAtDestroy, 2u);
  // A second Destroy finds nothing and changes nothing.
  careless->Destroy(careless);
  EXPECT_EQ(host.accounting().blocksAtDestroy(careless), 2u);
  EXPECT_EQ(host.accounting().census().blocksAtDestroy, 2u);
}

TEST_F(PoolTest, FreeOfAnotherPoolsBlockIsCountedAndIgnored) {
  QMPool* owner = createPool("owner");
  QMPool* other = createPool("other");
  void* block = owner->Alloc(owner, 16, 0);
  EXPECT_NE(other->Free(other, block), QM_OK);
  EXPECT_EQ(host.accounting().census().misuses, 1u);
  EXPECT_EQ(host.accounting().liveBlocks(owner), 1u);
  EXPECT_EQ(owner->Free(owner, block), QM_OK);
  EXPECT_EQ(host.accounting().liveBlocks(owner), 0u);
  owner->Destroy(owner);
  other->Destroy(other);
}

TEST_F(PoolTest, FreeOfAnyBlockThePoolDoesNotHoldIsCountedAndIgnored) {
  QMPool* pool = createPool("holder");
  auto* kept = static_cast<char*>(pool->Alloc(pool, 32, 0));
  void* freed = pool->Alloc(pool, 32, 0);
  ASSERT_EQ(pool->Free(pool, freed), QM_OK);
  int onStack = 0;
  // Within a block its header may be copied: the address is still no block's.
  std::memcpy(kept + 16, kept - 16, 16);
  const void* foreigns[] = {freed, kept + 16, kept + 1, kept + 8, &onStack};
  for (const void* foreign : foreigns) EXPECT_EQ(pool->Free(pool, const_cast<void*>(foreign)), QM_E_BADPARM);
  EXPECT_EQ(host.accounting().census().misuses, std::size(foreigns));
  EXPECT_EQ(host.accounting().liveBlocks(pool), 1u);
  EXPECT_EQ(host.accounting().liveBytes(pool), 32u);
  EXPECT_EQ(pool->Free(pool, kept), QM_OK);
  pool->Destroy(pool);
}

TEST_F(PoolTest, ManyBlocksFreedInAnyOrderAreAccountedExactly) {
  QMPool* pool = createPool("many");
  std::vector<std::pair<void*, uint32_t>> blocks;
  uint64_t bytes = 0;
  for (uint32_t i = 0; i < 5000; ++i) {
    const uint32_t size = i % 97;
    blocks.emplace_back(pool->Alloc(pool, size, 0), size);
    ASSERT_NE(blocks.back().first, nullptr);
    bytes += size;
  }
  std::shuffle(blocks.begin(), blocks.end(), std::mt19937(7));
  const size_t half = blocks.size() / 2;
  for (size_t i = 0; i < half; ++i) {
    ASSERT_EQ(pool->Free(pool, blocks[i].first), QM_OK) << i;
    bytes -= blocks[i].second;
  }
  EXPECT_EQ(host.accounting().liveBlocks(pool), blocks.size() - half);
  EXPECT_EQ(host.accounting().liveBytes(pool), bytes);
  for (size_t i = 0; i < half; ++i) EXPECT_NE(pool->Free(pool, blocks[i].first), QM_OK);
  EXPECT_EQ(host.accounting().census().misuses, half);
  for (size_t i = half; i < blocks.size(); ++i) ASSERT_EQ(pool->Free(pool, blocks[i].first), QM_OK) << i;
  EXPECT_EQ(host.accounting().census().blocks, 0u);
  EXPECT_EQ(host.accounting().census().bytes, 0u);
  pool->Destroy(pool);
}

// A freed block serves the pool's next Alloc of its size class; the one it
// serves is a new block to the accounting, and the freed handle is refused
// until it is handed out again.
TEST_F(PoolTest, FreedBlockIsServedAgainWithExactAccounting) {
  QMPool* pool = createPool("reuse");
  void* first = pool->Alloc(pool, 24, 0);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(pool->Free(pool, first), QM_OK);
  EXPECT_EQ(pool->Free(pool, first), QM_E_BADPARM) << "a freed block kept for reuse is still freed";
  EXPECT_EQ(host.accounting().census().misuses, 1u);
  EXPECT_EQ(host.accounting().liveBlocks(pool), 0u);

  void* again = pool->Alloc(pool, 30, 0);  // the same class as 24 bytes
  expectServedAgain({first}, {again});
  qmhost::PoolInfo info = host.accounting().pool(pool);
  EXPECT_EQ(info.liveBlocks, 1u);
  EXPECT_EQ(info.liveBytes, 30u);
  EXPECT_EQ(info.allocations, 2u);
  ASSERT_EQ(pool->Free(pool, again), QM_OK);
  EXPECT_EQ(pool->Free(pool, again), QM_E_BADPARM);
  EXPECT_EQ(host.accounting().census().misuses, 2u);

  // Blocks kept and blocks allocated at Destroy: only the latter are reported.
  void* held = pool->Alloc(pool, 24, 0);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(pool->Destroy(pool), QM_OK);
  info = host.accounting().pool(pool);
  EXPECT_EQ(info.blocksAtDestroy, 1u);
  EXPECT_EQ(info.bytesAtDestroy, 24u);
  EXPECT_EQ(pool->Free(pool, held), QM_E_BADPARM);
}

// Every size is filled whole on every Alloc, a block served again as much
// as a new one: 0xA5 unless zeros are asked for.  The sizes cross the small
// blocks' fill pieces and the kept classes' bounds.
TEST_F(PoolTest, ServedAgainBlocksAreFilledAsNewOnes) {
  host.setFillBlocks(true);
  QMPool* pool = createPool("refill");
  const uint32_t sizes[] = {1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 100, 129, 257, 4780, 8192, 8193};
  for (uint32_t size : sizes) {
    for (uint32_t flags : {0u, uint32_t{QM_ALLOC_ZERO}}) {
      const unsigned char expected = flags != 0 ? 0 : 0xA5;
      auto* block = static_cast<unsigned char*>(pool->Alloc(pool, size, flags));
      ASSERT_NE(block, nullptr) << size;
      std::memset(block, 0x5A, size);
      ASSERT_EQ(pool->Free(pool, block), QM_OK);
      auto* again = static_cast<unsigned char*>(pool->Alloc(pool, size, flags));
      ASSERT_NE(again, nullptr) << size;
      EXPECT_TRUE(std::all_of(again, again + size, [&](unsigned char c) { return c == expected; }))
          << size << " bytes, flags " << flags;
      ASSERT_EQ(pool->Free(pool, again), QM_OK);
    }
  }
  EXPECT_EQ(host.accounting().census().misuses, 0u);
  EXPECT_EQ(host.accounting().liveBlocks(pool), 0u);
  pool->Destroy(pool);
}

// A destroyed pool's storage serves a pool made later, but the two keep
// their own accounts and the old handle stays refused.
TEST_F(PoolTest, PoolMadeAfterADestroyKeepsItsOwnAccount) {
  QMPool* old = createPool("old");
  void* freed = old->Alloc(old, 40, 0);
  ASSERT_EQ(old->Free(old, freed), QM_OK);
  old->Alloc(old, 40, 0);  // left for Destroy
  old->Alloc(old, 40, 0);
  ASSERT_EQ(old->Destroy(old), QM_OK);

  QMPool* fresh = createPool("fresh");
  ASSERT_NE(fresh, old);
  void* block = fresh->Alloc(fresh, 40, 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(old->Free(old, block), QM_E_BADPARM);
  EXPECT_EQ(old->Alloc(old, 40, 0), nullptr);
  EXPECT_EQ(host.accounting().census().misuses, 2u);

  const qmhost::PoolInfo oldInfo = host.accounting().pool(old);
  EXPECT_EQ(oldInfo.liveBlocks, 0u);
  EXPECT_EQ(oldInfo.allocations, 3u);
  EXPECT_EQ(oldInfo.blocksAtDestroy, 2u);
  const qmhost::PoolInfo freshInfo = host.accounting().pool(fresh);
  EXPECT_EQ(freshInfo.liveBlocks, 1u);
  EXPECT_EQ(freshInfo.allocations, 1u);
  EXPECT_EQ(freshInfo.blocksAtDestroy, 0u);
  EXPECT_EQ(host.accounting().census().blocks, 1u);
  // Alloc events: the old pool's three and the fresh one's, each once (the
  // refused Alloc on the destroyed pool is a misuse, not an event).
  EXPECT_EQ(host.faults().count(qmhost::Event::Alloc), 4u);
  EXPECT_EQ(fresh->Free(fresh, block), QM_OK);
  EXPECT_EQ(fresh->Destroy(fresh), QM_OK);
  EXPECT_EQ(host.faults().count(qmhost::Event::Alloc), 4u);
  EXPECT_EQ(old->Destroy(old), QM_E_BADPARM);
  EXPECT_EQ(host.accounting().census().doubleDestroys, 1u);
  EXPECT_EQ(host.accounting().census().blocksAtDestroy, 2u);
}

// Kept blocks stay in the pool's table while it grows, while other blocks
// are taken out around them and while Destroy empties it; each is served
// again exactly once, and the accounting stays exact throughout.
TEST_F(PoolTest, KeptBlocksSurviveTheTableMovingThem) {
  QMPool* pool = createPool("moving");
  std::set<void*> kept;
  std::vector<std::pair<void*, uint32_t>> others;
  for (int i = 0; i < 64; ++i) kept.insert(pool->Alloc(pool, 24, 0));
  for (void* block : kept) ASSERT_EQ(pool->Free(pool, block), QM_OK);
  for (uint32_t i = 0; i < 6000; ++i) {  // grows the table around the kept blocks
    const uint32_t size = 100 + i % 2000;
    others.emplace_back(pool->Alloc(pool, size, 0), size);
  }
  std::shuffle(others.begin(), others.end(), std::mt19937(11));
  const size_t half = others.size() / 2;
  uint64_t heldBytes = 0;
  for (size_t i = 0; i < others.size(); ++i) {
    if (i < half)
      ASSERT_EQ(pool->Free(pool, others[i].first), QM_OK);  // taken out around the kept ones
    else
      heldBytes += others[i].second;
  }
  for (void* block : kept) EXPECT_EQ(pool->Free(pool, block), QM_E_BADPARM) << "kept is not held";
  EXPECT_EQ(host.accounting().census().misuses, 64u);

  std::set<void*> served;
  for (int i = 0; i < 64; ++i) served.insert(pool->Alloc(pool, 20, 0));
  EXPECT_EQ(served.size(), 64u);
  expectServedAgain(kept, served);
  EXPECT_EQ(host.accounting().liveBlocks(pool), 64 + others.size() - half);
  EXPECT_EQ(host.accounting().liveBytes(pool), 64 * 20 + heldBytes);
  for (void* block : served) ASSERT_EQ(pool->Free(pool, block), QM_OK);
  EXPECT_EQ(host.accounting().liveBytes(pool), heldBytes);
  ASSERT_EQ(pool->Destroy(pool), QM_OK);  // frees the held half; the kept blocks go to the next pool
  EXPECT_EQ(host.accounting().blocksAtDestroy(pool), others.size() - half);

  QMPool* next = createPool("next");
  std::set<void*> again;
  for (int i = 0; i < 64; ++i) again.insert(next->Alloc(next, 24, 0));
  EXPECT_EQ(again.size(), 64u);
  EXPECT_EQ(host.accounting().liveBlocks(next), 64u);
  EXPECT_EQ(host.accounting().liveBytes(next), 64u * 24);
  for (void* block : again) ASSERT_EQ(next->Free(next, block), QM_OK);
  for (void* block : again) EXPECT_EQ(next->Free(next, block), QM_E_BADPARM);
  EXPECT_EQ(host.accounting().census().misuses, 128u);
  EXPECT_EQ(host.accounting().census().blocks, 0u);
  next->Destroy(next);
}

// Under AddressSanitizer a write to a block after its Free, or after the
// Destroy that freed it, is reported: no pool keeps the block to hide it.
TEST_F(PoolTest, UseOfAFreedBlockIsReportedUnderAddressSanitizer) {
  if (!kAddressSanitizer)
    GTEST_SKIP() << "outside the AddressSanitizer build pools keep freed blocks and nothing reports their use";
  struct Case {
    const char* freedBy;
    uint32_t size;
  };
  const Case cases[] = {{"Free", 24}, {"Free", 8192}, {"Free", 8193}, {"Destroy", 24}, {"Destroy", 8193}};
  for (const Case& c : cases) {
    QMPool* pool = createPool("stale");
    auto* block = static_cast<unsigned char*>(pool->Alloc(pool, c.size, 0));
    ASSERT_NE(block, nullptr);
    const bool byDestroy = std::strcmp(c.freedBy, "Destroy") == 0;
    ASSERT_EQ(byDestroy ? pool->Destroy(pool) : pool->Free(pool, block), QM_OK);
    volatile unsigned char* stale = block;
    EXPECT_DEATH(stale[c.size - 1] = 0x5A, "heap-use-after-free") << c.size << " bytes freed by " << c.freedBy;
    if (!byDestroy) pool->Destroy(pool);
  }
}

// Names are the caller's bytes at the time of the call, however often the
// caller's buffer is reused.  The records listed, in creation order, are the
// live pools' and the last kDestroyedRecordsKept destroyed ones'; the
// earlier destroyed pools' records serve pools made later, and the counts
// by name and the census cover every pool.
TEST_F(PoolTest, NamesAndRecordsAreKeptAsMade) {
  constexpr uint64_t kKept = qmhost::kDestroyedRecordsKept;
  constexpr uint64_t kPools = 2 * kKept + 300;  // more than one slab of records
  char name[16];
  std::vector<QMPool*> made;
  for (uint64_t i = 0; i < kPools; ++i) {
    std::snprintf(name, sizeof name, "pool %d", static_cast<int>(i % 7));
    made.push_back(createPool(name));
    ASSERT_NE(made.back(), nullptr);
    if (i % 2 == 0) made.back()->Destroy(made.back());
  }
  std::strcpy(name, "changed");
  // The live ones (odd) and the last kKept destroyed (even, from the end).
  std::vector<uint64_t> listed;
  for (uint64_t i = 0; i < kPools; ++i)
    if (i % 2 == 1 || i >= kPools - 2 * kKept) listed.push_back(i);
  const std::vector<qmhost::PoolInfo> pools = host.accounting().pools();
  ASSERT_EQ(pools.size(), listed.size());
  for (size_t j = 0; j < listed.size(); ++j) {
    const uint64_t i = listed[j];
    EXPECT_EQ(pools[j].pool, made[i]) << i;
    EXPECT_EQ(pools[j].name, "pool " + std::to_string(i % 7)) << i;
    EXPECT_EQ(pools[j].destroyCalls, i % 2 == 0 ? 1u : 0u) << i;
  }
  // The first destroyed pool's record now holds a pool made after it.
  const qmhost::PoolInfo first = host.accounting().pool(made[0]);
  EXPECT_EQ(first.destroyCalls, 0u);
  EXPECT_NE(first.name, "pool 0");
  // The oldest destroyed pool still kept refuses a second Destroy.
  QMPool* oldestKept = made[kPools - 2 * kKept];
  EXPECT_EQ(oldestKept->Destroy(oldestKept), QM_E_BADPARM);
  EXPECT_EQ(host.accounting().census().doubleDestroys, 1u);
  EXPECT_EQ(host.accounting().pool(oldestKept).destroyCalls, 2u);

  uint64_t ofPool3 = 0, destroyedOfPool3 = 0;
  for (uint64_t i = 0; i < kPools; ++i) {
    ofPool3 += i % 7 == 3;
    destroyedOfPool3 += i % 7 == 3 && i % 2 == 0;
  }
  EXPECT_EQ(host.accounting().poolsCreated("pool 3"), ofPool3);
  EXPECT_EQ(host.accounting().poolsDestroyed("pool 3"), destroyedOfPool3);
  EXPECT_EQ(host.accounting().poolsCreated("changed"), 0u);
  EXPECT_EQ(host.accounting().census().pools, kPools / 2);
  EXPECT_EQ(host.faults().count(qmhost::Event::CreatePool), kPools);
}

// Each thread keeps every other block it allocates and hands a quarter of
// them to the next thread, which frees them: nothing may be lost, and the
// accounting summed over the pool's shards is exact, with a shard each and
// with more threads than shards.
TEST_F(PoolTest, SeveralThreadsShareOnePool) {
  for (uint32_t threadCount : {4u, 24u}) {
    SCOPED_TRACE(threadCount);
    QMPool* pool = createPool("shared");
    constexpr uint32_t kBlocksEach = 4000;
    const uint64_t allocsBefore = host.faults().count(qmhost::Event::Alloc);
    const uint64_t misusesBefore = host.accounting().census().misuses;
    uint64_t sizes = 0;  // the sizes of the threads' blocks, one each
    for (uint32_t t = 1; t <= threadCount; ++t) sizes += t;
    std::vector<std::vector<void*>> handed(threadCount);
    auto work = [&](uint32_t size) {
      for (uint32_t i = 0; i < kBlocksEach; ++i) {
        void* block = pool->Alloc(pool, size, 0);
        ASSERT_NE(block, nullptr);
        if (i % 2 != 0) {
          ASSERT_EQ(pool->Free(pool, block), QM_OK);
        } else if (i % 4 == 0) {
          handed[size - 1].push_back(block);
        }
      }
    };
    std::vector<std::thread> threads;
    for (uint32_t t = 1; t <= threadCount; ++t) threads.emplace_back(work, t);
    for (std::thread& thread : threads) thread.join();

    qmhost::PoolInfo info = host.accounting().pool(pool);
    EXPECT_EQ(info.allocations, threadCount * kBlocksEach);
    EXPECT_EQ(info.liveBlocks, threadCount * kBlocksEach / 2);
    EXPECT_EQ(info.liveBytes, sizes * kBlocksEach / 2);
    EXPECT_EQ(host.faults().count(qmhost::Event::Alloc), allocsBefore + threadCount * kBlocksEach);

    threads.clear();
    for (uint32_t t = 0; t < threadCount; ++t)
      threads.emplace_back([&, t] {
        for (void* block : handed[(t + 1) % threadCount]) ASSERT_EQ(pool->Free(pool, block), QM_OK);
        for (void* block : handed[(t + 1) % threadCount]) ASSERT_EQ(pool->Free(pool, block), QM_E_BADPARM);
      });
    for (std::thread& thread : threads) thread.join();
    info = host.accounting().pool(pool);
    EXPECT_EQ(info.liveBlocks, threadCount * kBlocksEach / 4);
    EXPECT_EQ(info.liveBytes, sizes * kBlocksEach / 4);
    EXPECT_EQ(host.accounting().census().misuses, misusesBefore + threadCount * kBlocksEach / 4);
    EXPECT_EQ(pool->Destroy(pool), QM_OK);
    EXPECT_EQ(host.accounting().pool(pool).blocksAtDestroy, threadCount * kBlocksEach / 4);
    EXPECT_EQ(host.accounting().census().blocks, 0u);
  }
}

}  // namespace
