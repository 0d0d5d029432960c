// What the host keeps of the objects a file's open and close make and
// destroy (a pool, a lock, transcoders): once as many of each kind as it
// keeps destroyed have gone, more opens and closes leave it holding no more
// records and, in the plain build, no more than 64 bytes of malloc'd memory
// per open.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "qmioe/file.h"
#include "support/address_sanitizer.h"
#include "support/extension_fixture.h"
#include "support/temp_dir.h"

namespace {

constexpr uint64_t kMostBytesPerOpen = 64;

struct OpenKind {
  const char* what;
  uint32_t access, recordFormat, lockMode, fileEncoding;
};

class ObjectRecordsTest : public qmtest::ExtensionTest {
 protected:
  // Opens the file and closes it: input, so that no close waits for the
  // device.
  void cycle(const OpenKind& kind) {
    IoeOpenParams params{};
    params.access = kind.access;
    params.buffered = 1;
    params.recordLength = 256;
    params.recordFormat = kind.recordFormat;
    params.lockMode = kind.lockMode;
    params.fileEncoding = kind.fileEncoding;
    QMStatus status = QM_OK;
    IoeFile* file = ext()->open(ext(), reinterpret_cast<const QMChar*>(path_.data()),
                                static_cast<int32_t>(path_.size()), &params, 0, 0, nullptr, &status);
    ASSERT_NE(file, nullptr) << ioe_status_name(status);
    ASSERT_EQ(file->close(file), QM_OK);
  }
  void cycles(const OpenKind& kind, uint64_t count) {
    for (uint64_t i = 0; i < count && !HasFatalFailure(); ++i) cycle(kind);
  }

  qmtest::TempDir temp_;
  std::u32string path_ = [this] {
    const std::string name = temp_ / "file";
    qmtest::writeFile(name, "a line\n");
    return std::u32string(name.begin(), name.end());
  }();
};

TEST_F(ObjectRecordsTest, OpensAndClosesLeaveTheHostNoLargerOnceItKeepsItsShare) {
  const OpenKind kinds[] = {
      {"binary, no lock", IOE_ACCESS_INPUT, IOE_RECFM_BINARY, IOE_LOCK_NONE, 0},
      {"variable in UTF-8, shared lock", IOE_ACCESS_INPUT, IOE_RECFM_VARIABLE, IOE_LOCK_SHARED, QM_ENC_UTF8},
      {"stream through iconv, exclusive lock", IOE_ACCESS_INPUT, IOE_RECFM_STREAM, IOE_LOCK_EXCLUSIVE, 21},
  };
  for (const OpenKind& kind : kinds) {
    SCOPED_TRACE(kind.what);
    // Each open destroys one pool at least: after this many the host
    // keeps its share of destroyed records of every kind.
    cycles(kind, qmhost::kDestroyedRecordsKept + 100);
    const qmhost::ObjectRecords warm = host().accounting().objectRecords();
    const size_t warmBytes = mallinfo2().uordblks;
    cycles(kind, 1000);
    const qmhost::ObjectRecords after1000 = host().accounting().objectRecords();
    const size_t bytes1000 = mallinfo2().uordblks;
    cycles(kind, 2000);
    const qmhost::ObjectRecords after3000 = host().accounting().objectRecords();
    const size_t bytes3000 = mallinfo2().uordblks;
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_EQ(after1000.objects, warm.objects);
    EXPECT_EQ(after3000.objects, warm.objects);
    EXPECT_EQ(after1000.bytes, warm.bytes);
    EXPECT_EQ(after3000.bytes, warm.bytes);
    if (!qmtest::kAddressSanitizer) {  // whose allocator malloc's statistics do not see
      EXPECT_LE(bytes1000, warmBytes + 1000 * kMostBytesPerOpen);
      EXPECT_LE(bytes3000, bytes1000 + 2000 * kMostBytesPerOpen);
    }
  }
  // Every open's objects were made and destroyed once: counted, not recorded.
  const qmhost::Census census = host().accounting().census();
  EXPECT_EQ(census.doubleDestroys, 0u);
  EXPECT_EQ(census.misuses, 0u);
  EXPECT_EQ(host().accounting().poolsCreated("qmioe%d"), host().accounting().poolsDestroyed("qmioe%d"));
  EXPECT_EQ(host().accounting().poolsCreated("qmioe%d"), 3 * (qmhost::kDestroyedRecordsKept + 3100));
}

// Threads that make and destroy pools, locks, lists and transcoders at
// once, each many more times than the host keeps destroyed records, leave
// it holding no more records than its share of destroyed ones and those
// alive at once, with every object destroyed once, nothing misused and
// every count exact: by name (each thread's own and one they share), by
// event and in the census, which never sees more alive than there are
// threads while they run.  With more threads than thread slots, some share
// their slot's counters and recent names.
TEST(ObjectRecords, ThreadsMakingAndDestroyingAtOnceLeaveTheRecordsBounded) {
  using qmhost::Event;
  constexpr uint64_t kRounds = 3 * qmhost::kDestroyedRecordsKept;
  for (const unsigned kThreads : {8u, 24u}) {
    SCOPED_TRACE(kThreads);
    qmhost::Host host;
    const qmhost::ObjectRecords before = host.accounting().objectRecords();
    const Event kinds[] = {Event::CreatePool, Event::CreateLock, Event::CreateList, Event::CreateTranscoder,
                           Event::Alloc};
    std::vector<uint64_t> eventsBefore;
    for (Event kind : kinds) eventsBefore.push_back(host.faults().count(kind));
    std::atomic<unsigned> running = kThreads;
    std::atomic<unsigned> failures = 0;
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        QMExtensionHost* extensionHost = host.extensionHost();
        QMKernel* kernel = host.kernel();
        QMNls* nls = host.nls();
        const std::string own = "thread " + std::to_string(t);
        auto rounds = [&] {
          for (uint64_t i = 0; i < kRounds; ++i) {
            const char* name = i % 2 == 0 ? own.c_str() : "threaded";
            QMPool* pool = extensionHost->CreatePool(extensionHost, nullptr, 0, name);
            QMLock* lock = kernel->CreateLock(kernel, nullptr, 0, name);
            QMList* list = kernel->CreateList(kernel, nullptr, 0, name);
            QMTranscoder* decoder = nls->CreateDecoder(nls, QM_ENC_UTF8, 0, 0);
            if (pool == nullptr || lock == nullptr || list == nullptr || decoder == nullptr) return false;
            void* block = pool->Alloc(pool, 16, 0);
            if (block == nullptr || lock->Acquire(lock, 1, 1) != QM_OK || lock->Release(lock) != QM_OK ||
                list->AddItem(list, 0, 0, block, nullptr, name, 4, 0) == 0)
              return false;
            nls->DestroyTranscoder(decoder);
            list->Destroy(list);
            lock->Destroy(lock);
            pool->Destroy(pool);  // with its block
          }
          return true;
        };
        if (!rounds()) ++failures;
        --running;
      });
    // A census taken while they work sees no more alive than there are threads.
    while (running.load() != 0) {
      const qmhost::Census census = host.accounting().census();
      EXPECT_LE(census.pools, kThreads);
      EXPECT_LE(census.locks, kThreads);
      EXPECT_LE(census.lists, kThreads);
      EXPECT_LE(census.transcoders, kThreads);
      EXPECT_LE(census.blocks, kThreads);
      if (census.pools > kThreads || census.blocks > kThreads) break;
    }
    for (std::thread& thread : threads) thread.join();
    ASSERT_EQ(failures.load(), 0u);

    for (unsigned t = 0; t < kThreads; ++t) {
      EXPECT_EQ(host.accounting().poolsCreated("thread " + std::to_string(t)), kRounds / 2) << t;
      EXPECT_EQ(host.accounting().poolsDestroyed("thread " + std::to_string(t)), kRounds / 2) << t;
    }
    EXPECT_EQ(host.accounting().poolsCreated("threaded"), kThreads * kRounds / 2);
    EXPECT_EQ(host.accounting().poolsDestroyed("threaded"), kThreads * kRounds / 2);
    for (size_t k = 0; k < std::size(kinds); ++k)
      EXPECT_EQ(host.faults().count(kinds[k]), eventsBefore[k] + kThreads * kRounds) << qmhost::eventName(kinds[k]);
    const qmhost::Census census = host.accounting().census();
    EXPECT_EQ(census.pools, 0u);
    EXPECT_EQ(census.blocks, 0u);
    EXPECT_EQ(census.locks, 0u);
    EXPECT_EQ(census.lists, 0u);
    EXPECT_EQ(census.transcoders, 0u);
    EXPECT_EQ(census.doubleDestroys, 0u);
    EXPECT_EQ(census.misuses, 0u);
    EXPECT_EQ(census.blocksAtDestroy, kThreads * kRounds);
    // The pools listed are destroyed ones, each once with its block, at
    // least the last kDestroyedRecordsKept.
    const std::vector<qmhost::PoolInfo> pools = host.accounting().pools();
    EXPECT_GE(pools.size(), qmhost::kDestroyedRecordsKept);
    for (const qmhost::PoolInfo& pool : pools) {
      EXPECT_EQ(pool.destroyCalls, 1u) << pool.name;
      EXPECT_EQ(pool.blocksAtDestroy, 1u) << pool.name;
    }
    // Of each of the four kinds, the kept destroyed ones and at most one
    // alive per thread.
    EXPECT_LE(host.accounting().objectRecords().objects,
              before.objects + 4 * (qmhost::kDestroyedRecordsKept + kThreads));
  }
}

}  // namespace
