// Locks (mutual exclusion, refused misuse) and lists (ordered items, keys,
// the item-destroy callback at Destroy).
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "qmhost/host.hpp"

namespace {

const uint32_t kNoAttributes[3] = {};

// Provides one lock per test. There is no TearDown: the tests destroy the lock themselves, because
// the result of Destroy and the counts after it are part of what they check. The third argument of
// Acquire chooses between waiting (1) and a try that returns at once (0).
class LockTest : public testing::Test {
 protected:
  void SetUp() override {
    QMKernel* kernel = host.kernel();
    lock = kernel->CreateLock(kernel, kNoAttributes, 0, "test lock");
    // A fatal failure in SetUp keeps the test body from running, so the tests can use lock
    // unchecked.
    ASSERT_NE(lock, nullptr);
  }
  qmhost::Host host;
  QMLock* lock = nullptr;
};

// The counter is a plain long, read and written in two steps, so two threads inside at once could
// lose an increment. Two threads of 20000 rounds must give exactly 40000.
TEST_F(LockTest, ExcludesOtherThreads) {
  long counter = 0;
  auto work = [&] {
    for (int i = 0; i < 20000; ++i) {
      ASSERT_EQ(lock->Acquire(lock, 1, 1), QM_OK);
      long seen = counter;
      counter = seen + 1;
      ASSERT_EQ(lock->Release(lock), QM_OK);
    }
  };
  std::thread first(work), second(work);
  first.join();
  second.join();
  EXPECT_EQ(counter, 40000);
  EXPECT_EQ(lock->Destroy(lock), QM_OK);
  EXPECT_EQ(host.accounting().census().locks, 0u);
}

TEST_F(LockTest, HeldLockRefusesATryFromAnotherThread) {
  ASSERT_EQ(lock->Acquire(lock, 1, 1), QM_OK);
  // std::launch::async forces a thread of its own, without which the try would come from the
  // holder. get() waits for its end, so the lock is still held during the whole try.
  QMStatus tried = std::async(std::launch::async, [&] { return lock->Acquire(lock, 1, 0); }).get();
  EXPECT_NE(tried, QM_OK);
  EXPECT_EQ(lock->Release(lock), QM_OK);
  EXPECT_EQ(lock->Destroy(lock), QM_OK);
  EXPECT_EQ(host.accounting().census().misuses, 0u);
}

// Releasing a free lock and waiting for a lock one holds oneself, which would otherwise never end,
// are the two misuses. The refused second Acquire does not add a level: one Release frees the
// lock. A repeated Destroy goes into a count of its own.
TEST_F(LockTest, MisuseIsRefusedAndCounted) {
  EXPECT_NE(lock->Release(lock), QM_OK);  // not held
  ASSERT_EQ(lock->Acquire(lock, 1, 1), QM_OK);
  EXPECT_NE(lock->Acquire(lock, 1, 1), QM_OK);  // held by this thread already
  EXPECT_EQ(lock->Release(lock), QM_OK);
  EXPECT_EQ(host.accounting().census().misuses, 2u);
  EXPECT_EQ(lock->Destroy(lock), QM_OK);
  EXPECT_NE(lock->Destroy(lock), QM_OK);
  EXPECT_EQ(host.accounting().census().doubleDestroys, 1u);
}

TEST_F(LockTest, TryByTheHolderIsBusyAndDestroyOfAHeldLockIsAMisuse) {
  ASSERT_EQ(lock->Acquire(lock, 1, 1), QM_OK);
  EXPECT_NE(lock->Acquire(lock, 1, 0), QM_OK);
  EXPECT_EQ(host.accounting().census().misuses, 0u) << "a try is no misuse, as pthread_mutex_trylock's EBUSY";
  // Destroying a held lock reports an error but still removes it from the census, and using it
  // afterwards is refused as the second misuse.
  EXPECT_NE(lock->Destroy(lock), QM_OK);
  EXPECT_EQ(host.accounting().census().misuses, 1u);
  EXPECT_EQ(host.accounting().census().locks, 0u) << "the lock is gone either way";
  EXPECT_NE(lock->Acquire(lock, 1, 1), QM_OK);
  EXPECT_EQ(host.accounting().census().misuses, 2u);
}

// A waiter sleeps until the holder releases, and then gets the lock.
TEST_F(LockTest, WaiterGetsTheLockOnceReleased) {
  ASSERT_EQ(lock->Acquire(lock, 1, 1), QM_OK);
  std::atomic<bool> acquired = false;
  std::thread waiter([&] {
    ASSERT_EQ(lock->Acquire(lock, 1, 1), QM_OK);
    acquired = true;
    EXPECT_EQ(lock->Release(lock), QM_OK);
  });
  // True whatever the scheduling: this thread has held the lock since before the waiter began, so
  // the flag cannot be set whether or not the waiter has reached its Acquire.
  EXPECT_FALSE(acquired.load());
  EXPECT_NE(std::async(std::launch::async, [&] { return lock->Release(lock); }).get(), QM_OK)
      << "only the holder releases";
  // Must come before join(), as the waiter cannot finish while the lock is held. The refused
  // release above is the one misuse counted.
  EXPECT_EQ(lock->Release(lock), QM_OK);
  waiter.join();
  EXPECT_TRUE(acquired.load());
  EXPECT_EQ(host.accounting().census().misuses, 1u);
  EXPECT_EQ(lock->Destroy(lock), QM_OK);
}

// A global, since the callback receives just the item and has no parameter for a test's own
// context.
std::vector<void*> destroyedData;
QMStatus recordDestroy(QMListItem* item) {
  destroyedData.push_back(item->data);
  return QM_OK;
}

// Covers a list's whole life: attributes and name kept, items in the order added, then one
// callback per item in that same order. The addresses of three local ints serve as data, so
// identity and order can be compared without the ints being used.
TEST(List, DestroyHandsEveryItemToTheCallbackInOrder) {
  qmhost::Host host;
  QMKernel* kernel = host.kernel();
  const uint32_t attributes[6] = {0, 0, 1, 0x20000000, 0, 0};
  QMList* list = kernel->CreateList(kernel, attributes, 0, "QMIOE Info");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(qmhost::listName(list), "QMIOE Info");
  EXPECT_EQ(qmhost::listAttributes(list), (std::array<uint32_t, 6>{0, 0, 1, 0x20000000, 0, 0}));
  list->SetItemDestroy(list, 0, recordDestroy);

  int records[3] = {};
  // A zero byte in the middle shows that keys go by their length: the stored key has 3 bytes,
  // where a C string would end after the first.
  const char key[] = {'K', 0, 'y'};
  QMListItem* item = nullptr;
  EXPECT_NE(list->AddItem(list, 0, 0, &records[0], &item, key, sizeof key, 0), 0u);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->data, &records[0]);
  // The pointer that receives the new item is optional, and so is the key; an item without a key
  // reads back as an empty one.
  EXPECT_NE(list->AddItem(list, 0, 0, &records[1], nullptr, nullptr, 0, 0), 0u);
  EXPECT_NE(list->AddItem(list, 0, 0, &records[2], &item, nullptr, 0, 0), 0u);

  auto items = qmhost::listItems(list);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].key, std::string(key, sizeof key));
  EXPECT_EQ(items[1].key, "");
  EXPECT_EQ(items[2].data, &records[2]);
  EXPECT_EQ(host.accounting().census().lists, 1u);

  // The vector outlives a single test run, so it is emptied before the callbacks are counted.
  destroyedData.clear();
  list->Destroy(list);
  EXPECT_EQ(destroyedData, (std::vector<void*>{&records[0], &records[1], &records[2]}));
  EXPECT_EQ(host.accounting().census().lists, 0u);
  list->Destroy(list);  // reported, callbacks not run again
  EXPECT_EQ(destroyedData.size(), 3u);
  EXPECT_EQ(host.accounting().census().doubleDestroys, 1u);
}

// Once the host keeps its share of destroyed lists, each list made takes the
// record of the oldest, fresh: no more records are kept, and the new list
// has its own name and none of the old one's items.
TEST(List, ADestroyedListsRecordServesANewOneOnceTheKeptShareIsFull) {
  qmhost::Host host;
  QMKernel* kernel = host.kernel();
  int data = 0;
  auto makeAndDestroy = [&](const char* name) {
    QMList* list = kernel->CreateList(kernel, nullptr, 0, name);
    EXPECT_NE(list, nullptr);
    if (list == nullptr) return list;
    EXPECT_NE(list->AddItem(list, 0, 0, &data, nullptr, "key", 3, 0), 0u);
    list->Destroy(list);
    return list;
  };
  QMList* first = makeAndDestroy("first");
  for (uint64_t i = 0; i < qmhost::kDestroyedRecordsKept; ++i) makeAndDestroy("kept");
  const qmhost::ObjectRecords kept = host.accounting().objectRecords();

  QMList* fresh = kernel->CreateList(kernel, nullptr, 0, "fresh");
  EXPECT_EQ(fresh, first);
  EXPECT_EQ(qmhost::listName(fresh), "fresh");
  EXPECT_TRUE(qmhost::listItems(fresh).empty());
  fresh->Destroy(fresh);
  for (int i = 0; i < 100; ++i) makeAndDestroy("more");
  EXPECT_EQ(host.accounting().objectRecords().objects, kept.objects);
  EXPECT_EQ(host.accounting().objectRecords().bytes, kept.bytes);
  EXPECT_EQ(host.accounting().census().lists, 0u);
  EXPECT_EQ(host.accounting().census().doubleDestroys, 0u);
}

}  // namespace
