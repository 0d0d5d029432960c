// qmfio's locks: each request against a second open of the same file, the
// wait flag, locks that need an access the open lacks, and the release at
// close.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "fio_fixture.h"
#include "support/unprivileged.h"

namespace fiotest {
namespace {

constexpr uint32_t kNone = QMFIO_LOCK_NONE, kShared = QMFIO_LOCK_SHARED, kExclusive = QMFIO_LOCK_EXCLUSIVE,
                   kWait = QMFIO_LOCK_WAIT;

// The access the library pairs with each lock request.
int flagsFor(uint32_t lock) { return (lock & ~kWait) == kExclusive ? O_WRONLY | O_CREAT : O_RDONLY; }

TEST_F(FioTest, EachLockRequestAgainstASecondOpen) {
  struct Case {
    uint32_t first, second;
    QMStatus status;
  } const cases[] = {
      {kShared, kShared, 0},
      {kShared, kExclusive, QMFIO_E_LOCKED},
      {kExclusive, kShared, QMFIO_E_LOCKED},
      {kExclusive, kExclusive, QMFIO_E_LOCKED},
      {kNone, kExclusive, 0},
      {kExclusive, kNone, 0},
      {kShared, kNone, 0},
      {kNone, kNone, 0},
  };
  qmtest::writeFile(path("file"), "content");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "first " << c.first << " second " << c.second);
    Opened first = open(path("file"), flagsFor(c.first), c.first);
    ASSERT_EQ(first.status, 0u);
    TextJournal journal;
    Opened second = open(path("file"), flagsFor(c.second), c.second, journal.get());
    EXPECT_EQ(second.status, c.status);
    if (c.status != 0) {
      EXPECT_EQ(second.file, nullptr);
      ASSERT_EQ(journal.entries().size(), 1u);
      EXPECT_EQ(journal.entries()[0].status, c.status);
      EXPECT_EQ(journal.entries()[0].text, systemText(EAGAIN));
    } else {
      close(second.file);
    }
    // Closing the first releases its lock: the second request is granted.
    close(first.file);
    Opened again = open(path("file"), flagsFor(c.second), c.second);
    EXPECT_EQ(again.status, 0u);
    if (again.file != nullptr) close(again.file);
    EXPECT_EQ(qmtest::readFile(path("file")), "content");
  }
}

// A shared lock on a file opened for writing only, and an exclusive one on a
// file opened for reading only, are real locks all the same.
TEST_F(FioTest, ALockNeedingAnotherAccessIsHeldAllTheSame) {
  struct Case {
    int flags;
    uint32_t lock;
    uint32_t conflicting;
  } const cases[] = {
      {O_WRONLY, kShared, kExclusive},
      {O_WRONLY | O_APPEND, kShared, kExclusive},
      {O_RDONLY, kExclusive, kShared},
  };
  qmtest::writeFile(path("file"), "content");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << " lock " << c.lock);
    Opened holder = open(path("file"), c.flags, c.lock);
    ASSERT_EQ(holder.status, 0u);
    EXPECT_EQ(fcntl(fd(holder.file), F_GETFL) & (O_ACCMODE | O_APPEND), c.flags);
    EXPECT_EQ(open(path("file"), flagsFor(c.conflicting), c.conflicting).status, QMFIO_E_LOCKED);
    close(holder.file);
    Opened after = open(path("file"), flagsFor(c.conflicting), c.conflicting);
    EXPECT_EQ(after.status, 0u);
    if (after.file != nullptr) close(after.file);
  }
}

// An exclusive lock on a file the opener may read but not write needs write
// access: without it the open is refused as access denied.
TEST_F(FioTest, AnExclusiveLockNeedsWriteAccess) {
  qmtest::writeFile(path("file"), "content");
  ASSERT_EQ(chmod(path("file").c_str(), 0644), 0);
  qmtest::runUnprivileged([&] {
    EXPECT_EQ(open(path("file"), O_RDONLY, kExclusive).status, QMFIO_E_ACCESS);
    Opened shared = open(path("file"), O_RDONLY, kShared);
    EXPECT_EQ(shared.status, 0u);
    if (shared.file != nullptr) close(shared.file);
  });
}

// Output to a file someone else has locked is refused before anything is cut.
TEST_F(FioTest, ARefusedOpenLeavesTheLockedFileWhole) {
  for (uint32_t holderLock : {kShared, kExclusive}) {
    SCOPED_TRACE(holderLock);
    qmtest::writeFile(path("file"), "precious");
    Opened holder = open(path("file"), flagsFor(holderLock), holderLock);
    ASSERT_EQ(holder.status, 0u);
    for (uint32_t lock : {kShared, kExclusive}) {
      if (holderLock == kShared && lock == kShared) continue;
      EXPECT_EQ(open(path("file"), O_RDWR | O_CREAT | O_TRUNC, lock).status, QMFIO_E_LOCKED);
    }
    EXPECT_EQ(qmtest::readFile(path("file")), "precious");
    close(holder.file);
  }
}

// True once the kernel lists a blocked lock request on the inode; false when
// the request ended first or after ten seconds without one.
bool lockRequestBlocks(ino_t inode, const std::atomic<bool>& ended) {
  std::string mark = ":";
  mark.append(std::to_string(inode)).append(" ");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);)
      if (line.find("->") != std::string::npos && line.find(mark) != std::string::npos) return true;
    std::this_thread::yield();
  }
  return false;
}

TEST_F(FioTest, TheWaitFlagWaitsForTheLock) {
  struct Case {
    uint32_t holder, waiter;
  } const cases[] = {{kExclusive, kExclusive}, {kExclusive, kShared}, {kShared, kExclusive}};
  qmtest::writeFile(path("file"), "content");
  struct stat st;
  ASSERT_EQ(stat(path("file").c_str(), &st), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "holder " << c.holder << " waiter " << c.waiter);
    Opened holder = open(path("file"), flagsFor(c.holder), c.holder);
    ASSERT_EQ(holder.status, 0u);
    // Without the flag the request is refused at once.
    EXPECT_EQ(open(path("file"), flagsFor(c.waiter), c.waiter).status, QMFIO_E_LOCKED);

    std::atomic<bool> done{false};
    Opened waited;
    std::thread waiter([&] {
      waited = open(path("file"), flagsFor(c.waiter), c.waiter | kWait);
      done = true;
    });
    const bool blocked = lockRequestBlocks(st.st_ino, done);
    const bool doneWhileHeld = done.load();
    close(holder.file);
    waiter.join();
    EXPECT_TRUE(blocked) << "no waiting lock request appeared";
    EXPECT_FALSE(doneWhileHeld);
    EXPECT_EQ(waited.status, 0u);
    if (waited.file != nullptr) close(waited.file);
  }
  // A shared lock does not wait behind another shared lock.
  Opened holder = open(path("file"), O_RDONLY, kShared);
  Opened second = open(path("file"), O_RDONLY, kShared | kWait);
  EXPECT_EQ(second.status, 0u);
  close(second.file);
  close(holder.file);
}

}  // namespace
}  // namespace fiotest
