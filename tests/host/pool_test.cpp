// Pools: accounting, zero fill, size 0, Destroy freeing everything, and the
// reports of a second Destroy and of a foreign Free.
#include <gtest/gtest.h>

#include <algorithm>

#include "qmhost/host.hpp"

namespace {

const uint32_t kNoAttributes[3] = {};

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

TEST_F(PoolTest, ZeroFillOnlyWhenAsked) {
  QMPool* pool = createPool("fill");
  auto* zeroed = static_cast<unsigned char*>(pool->Alloc(pool, 256, QM_ALLOC_ZERO));
  auto* plain = static_cast<unsigned char*>(pool->Alloc(pool, 256, 0));
  ASSERT_TRUE(zeroed && plain);
  EXPECT_TRUE(std::all_of(zeroed, zeroed + 256, [](unsigned char c) { return c == 0; }));
  // A block not asked to be zeroed is not: code relying on zeros shows it.
  EXPECT_FALSE(std::all_of(plain, plain + 256, [](unsigned char c) { return c == 0; }));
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

}  // namespace
