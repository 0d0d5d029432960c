// Test controls: each kind of event counted and failed, once or from the
// n-th on, with or without a name filter.
#include <gtest/gtest.h>

#include <functional>

#include "qmhost/host.hpp"

namespace {

using qmhost::Event;
using qmhost::FaultMode;

// Three zero words passed as the attributes wherever these tests create a pool or a lock;
// CreateList gets null instead.
const uint32_t kNoAttributes[3] = {};

// One event of the kind; true when it succeeded.  Whatever it made is
// released at once.
bool attempt(qmhost::Host& host, Event kind, QMPool* pool, QMList* list, QMTranscoder* transcoder) {
  // The interfaces are C-style tables of function pointers, so each call names its object twice:
  // once to find the function and once as the first argument.
  QMKernel* kernel = host.kernel();
  QMExtensionHost* extensionHost = host.extensionHost();
  QMNls* nls = host.nls();
  switch (kind) {
    case Event::Alloc: {
      // The block is compared with null after Free, which reads just the pointer's value and not
      // the memory.
      void* block = pool->Alloc(pool, 4, 0);
      pool->Free(pool, block);
      return block != nullptr;
    }
    case Event::CreatePool: {
      QMPool* made = extensionHost->CreatePool(extensionHost, kNoAttributes, 0, "made");
      if (made != nullptr) made->Destroy(made);
      return made != nullptr;
    }
    case Event::CreateLock: {
      QMLock* made = kernel->CreateLock(kernel, kNoAttributes, 0, "made");
      if (made != nullptr) made->Destroy(made);
      return made != nullptr;
    }
    case Event::CreateList: {
      QMList* made = kernel->CreateList(kernel, nullptr, 0, "made");
      if (made != nullptr) made->Destroy(made);
      return made != nullptr;
    }
    case Event::CreateTranscoder: {
      QMTranscoder* made = nls->CreateDecoder(nls, QM_ENC_UTF8, 0, 0);
      // A transcoder is destroyed through the service it points to, not through a function of its
      // own as pools, locks and lists are.
      if (made != nullptr) made->nls->DestroyTranscoder(made);
      return made != nullptr;
    }
    // The exception to releasing at once: the item stays in the fixture's list until TearDown
    // destroys that list. AddItem reports success as a nonzero value, not as a QMStatus.
    case Event::AddItem:
      return list->AddItem(list, 0, 0, nullptr, nullptr, nullptr, 0, 0) != 0;
    case Event::Transcode: {
      // One source byte becomes one QMChar, so the capacity of 4 bytes is an exact fit and a
      // failure here comes from the fault, not from lack of room.
      QMChar out;
      return transcoder->Transcode(transcoder, "a", 1, &out, 4, nullptr, 0) == QM_OK;
    }
    case Event::LoadExtension: {
      QMExtensionObject* made = host.loadExtension("qmhostprobe");
      if (made != nullptr) made->Release(made);
      return made != nullptr;
    }
    case Event::GetOption: {
      // The length 15 is that of "host.process_id" without its terminator, and size tells the call
      // how many bytes value can take.
      uint32_t value, size = 4;
      return kernel->GetOption(kernel, "host.process_id", 15, 3, &value, &size) == QM_OK;
    }
  }
  // Reached just for a value without a case above; a new kind needs its case here, or it reads as
  // an event that fails.
  return false;
}

// Runs each test once per event kind. SetUp makes the pool, list and transcoder before a fault is
// armed, so they exist even when the kind under test is the creation of one of them. The tests
// then arm host.faults() and read the pattern of successes that five() returns.
class FaultsTest : public testing::TestWithParam<Event> {
 protected:
  void SetUp() override {
    QMExtensionHost* extensionHost = host.extensionHost();
    pool = extensionHost->CreatePool(extensionHost, kNoAttributes, 0, "pool");
    list = host.kernel()->CreateList(host.kernel(), nullptr, 0, "list");
    transcoder = host.nls()->CreateDecoder(host.nls(), QM_ENC_OS, 0, 0);
  }
  void TearDown() override {
    // Runs before the members are destroyed, so the three objects are given back while the host
    // still lives.
    pool->Destroy(pool);
    list->Destroy(list);
    transcoder->nls->DestroyTranscoder(transcoder);
  }
  // The results of five attempts.
  std::vector<bool> five() {
    std::vector<bool> results;
    for (int i = 0; i < 5; ++i) results.push_back(attempt(host, GetParam(), pool, list, transcoder));
    return results;
  }
  qmhost::Host host;
  QMPool* pool = nullptr;
  QMList* list = nullptr;
  QMTranscoder* transcoder = nullptr;
};

// The count for n starts at the call of fail(), not at the host's creation: SetUp has already made
// one pool, yet with n = 2 it is the second of the five attempts that fails. The failed attempt is
// counted as an event too, hence before + 5.
TEST_P(FaultsTest, OnceFailsOnlyTheNthEvent) {
  uint64_t before = host.faults().count(GetParam());
  host.faults().fail(GetParam(), 2);
  EXPECT_EQ(five(), (std::vector<bool>{true, false, true, true, true}));
  EXPECT_EQ(host.faults().fired(GetParam()), 1u);
  EXPECT_EQ(host.faults().count(GetParam()), before + 5);
}

// With n = 3, attempts 3, 4 and 5 fail, which makes fired() 3. After clear() the same five
// attempts succeed, so a persistent fault lasts until it is cleared.
TEST_P(FaultsTest, PersistentFailsFromTheNthOn) {
  host.faults().fail(GetParam(), 3, FaultMode::Persistent);
  EXPECT_EQ(five(), (std::vector<bool>{true, true, false, false, false}));
  EXPECT_EQ(host.faults().fired(GetParam()), 3u);
  host.faults().clear(GetParam());
  EXPECT_EQ(five(), std::vector<bool>(5, true));
}

// The filter is armed with n = 1 and Persistent, the setting that would fail all five attempts if
// the name were ignored.
TEST_P(FaultsTest, OffByDefaultAndNameFilterMatchesNothingElse) {
  EXPECT_EQ(five(), std::vector<bool>(5, true));
  host.faults().fail(GetParam(), 1, FaultMode::Persistent, "some other name");
  EXPECT_EQ(five(), std::vector<bool>(5, true));
  EXPECT_EQ(host.faults().fired(GetParam()), 0u);
}

// The kinds are listed by hand, so a new one must be added here as well as in attempt(). The last
// argument turns the kind into the test's name suffix, which must be unique and fit for a
// googletest name.
INSTANTIATE_TEST_SUITE_P(EveryKind, FaultsTest,
                         testing::Values(Event::Alloc, Event::CreatePool, Event::CreateLock, Event::CreateList,
                                         Event::CreateTranscoder, Event::AddItem, Event::Transcode,
                                         Event::LoadExtension, Event::GetOption),
                         [](const testing::TestParamInfo<Event>& param) { return qmhost::eventName(param.param); });

// Allocations from the other pool must not advance the count. They are interleaved to show it: if
// they counted, the first allocation from the chosen pool would be number 2 and fail. Instead its
// second one fails, and its third succeeds because the mode is Once.
TEST(Faults, AllocFilterSelectsOnePool) {
  qmhost::Host host;
  QMExtensionHost* extensionHost = host.extensionHost();
  QMPool* chosen = extensionHost->CreatePool(extensionHost, kNoAttributes, 0, "qmioe1");
  QMPool* other = extensionHost->CreatePool(extensionHost, kNoAttributes, 0, "qmioe pool");
  host.faults().fail(Event::Alloc, 2, FaultMode::Once, "qmioe1");
  EXPECT_NE(other->Alloc(other, 1, 0), nullptr);
  EXPECT_NE(chosen->Alloc(chosen, 1, 0), nullptr);
  EXPECT_NE(other->Alloc(other, 1, 0), nullptr);
  EXPECT_EQ(chosen->Alloc(chosen, 1, 0), nullptr);
  EXPECT_NE(chosen->Alloc(chosen, 1, 0), nullptr);
  chosen->Destroy(chosen);
  other->Destroy(other);
}

// The counterpart of the filter that matches nothing: here the name is the requested one, so both
// loads fail and both are counted as fired.
TEST(Faults, LoadOfOneNamedExtensionFails) {
  qmhost::Host host;
  host.faults().fail(Event::LoadExtension, 1, FaultMode::Persistent, "qmhostprobe");
  EXPECT_EQ(host.loadExtension("qmhostprobe"), nullptr);
  EXPECT_EQ(host.loadExtension("qmhostprobe"), nullptr);
  EXPECT_EQ(host.faults().fired(Event::LoadExtension), 2u);
}

}  // namespace
