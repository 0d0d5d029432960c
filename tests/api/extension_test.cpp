// The extension entry through the reference host: building the extension
// object, its versions, and releasing everything it acquired.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/extension_fixture.h"
#include "support/failure_sweep.h"
#include "support/qmtext.h"
#include "qmioe/dir.h"
#include "qmioe/file.h"
#include "qmioe/fs.h"
#include "qmioe/paths.h"

namespace {

using qmhost::Event;
using qmtest::ExtensionTest;

class Extension : public ExtensionTest {};

TEST_F(Extension, IsBuiltWithItsHostResources) {
  IoeExtension* e = ext();
  // The four bytes are compared as they lie in memory, so the check is on their stored order and
  // not on an integer's value.
  EXPECT_EQ(std::memcmp(&e->eyecatcher, "nevo", 4), 0);
  EXPECT_EQ(e->host, host().extensionHost());
  EXPECT_EQ(e->host2, host().extensionHost());
  EXPECT_EQ(e->nls, host().nls());
  ASSERT_NE(e->pool, nullptr);
  EXPECT_EQ(e->pool2, e->pool);
  EXPECT_EQ(host().accounting().pool(e->pool).name, "qmioe pool");
  EXPECT_EQ(host().accounting().pool(e->pool).liveBlocks, 1u);  // the extension object itself
  EXPECT_NE(e->fio, nullptr);
  EXPECT_NE(e->warden, nullptr);
  EXPECT_NE(e->osEncoder, nullptr);
  EXPECT_NE(e->osDecoder, nullptr);
  EXPECT_EQ(e->journal, nullptr);
  EXPECT_EQ(e->nameCounter, 0);
  EXPECT_EQ(e->getReqVersion, qmioegetreqversion);
  EXPECT_EQ(e->getVersion, qmioegetversion);
  EXPECT_EQ(e->destroy, qmioedestroy);
  EXPECT_EQ(e->open, qmioeopen);
  EXPECT_EQ(e->buildPath, bkioebuildpath);
  EXPECT_EQ(e->buildPathDestroy, bkioebuildpathdestroy);
  EXPECT_EQ(e->splitPath, bkioesplitpath);
  EXPECT_EQ(e->splitPathDestroy, bkioesplitpathdestroy);
  EXPECT_EQ(e->createName, qmioecreatename);
  // Created names share the release function of built paths; there is no separate one for them.
  EXPECT_EQ(e->createNameDestroy, bkioebuildpathdestroy);
  EXPECT_EQ(e->exist, bkioeexist);
  EXPECT_EQ(e->makeDirectory, bkioemakedirectory);
  EXPECT_EQ(e->remove, bkioeremove);
  EXPECT_EQ(e->rename, bkioerename);
  EXPECT_EQ(e->info, qmioeinfo);
  EXPECT_EQ(e->fsInfo, qmioefsinfo);
  EXPECT_EQ(e->directoryOpen, qmioedirectoryopen);
  EXPECT_EQ(e->copy, bkioecopy);
  EXPECT_EQ(e->directoryList, qmioedirectorylist);
  EXPECT_EQ(host().accounting().releases("qmlink"), 1u);  // asked once, then let go

  // The buffer is zeroed and its last byte withheld from gethostname, because a truncated name
  // need not be terminated; strlen below therefore stays inside the array.
  char name[256] = {};
  ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
  // At most 30 characters of the host name are kept: a name of 40 is expected as its first 30, a
  // name of 12 whole.
  std::string expected(name, std::min<size_t>(std::strlen(name), 30));
  EXPECT_EQ(qmtest::utf8(e->hostName, e->hostNameLength), expected);
}

TEST(ExtensionVersions, AreFixedWhateverTheExtensionPointer) {
  uint32_t major = 0, minor = 0, patch = 0;
  EXPECT_EQ(qmioegetreqversion(nullptr, &major, &minor, &patch), QM_OK);
  EXPECT_EQ(std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch), "3.1.1");
  // Reading through this address would fault, so a normal return shows that the query takes its
  // numbers without looking at the extension.
  auto* bogus = reinterpret_cast<IoeExtension*>(0x10);
  EXPECT_EQ(qmioegetversion(bogus, &major, &minor, &patch), QM_OK);
  EXPECT_EQ(std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch), "3.2.1");
}

// Each test gets a fresh host with no extension loaded yet, so it can take a baseline, arm a
// failure or remove a service before the load, and the host's counters start with that test.
class ExtensionLifecycle : public ::testing::Test {
 protected:
  qmhost::Host host_;
};

TEST_F(ExtensionLifecycle, DestroyReleasesEverythingOnce) {
  // The census must be taken before the load; taken later, it would count what the load acquired
  // as part of the baseline.
  auto baseline = host_.accounting().census();
  IoeExtension* e = qmtest::loadQmioe(host_);
  ASSERT_NE(e, nullptr);
  // The pointer is saved because the extension object lives in this pool and is gone after
  // destroy. It then serves only as a key into the accounting, which still answers for a destroyed
  // pool.
  QMPool* pool = e->pool;
  EXPECT_EQ(e->destroy(e), QM_OK);
  // The extension object goes with its pool, and nothing else was left in it.
  EXPECT_EQ(host_.accounting().pool(pool).blocksAtDestroy, 1u);
  // One block of exactly this size identifies the remaining block as the extension object and not
  // some other leftover.
  EXPECT_EQ(host_.accounting().pool(pool).bytesAtDestroy, sizeof(IoeExtension));
  EXPECT_EQ(host_.accounting().poolsCreated("qmioe pool"), 1u);
  EXPECT_EQ(host_.accounting().poolsDestroyed("qmioe pool"), 1u);
  EXPECT_EQ(host_.accounting().releases("qmfio"), 1u);
  EXPECT_EQ(host_.accounting().releases("qmwarden"), 1u);
  auto census = host_.accounting().census();
  EXPECT_TRUE(census.sameLive(baseline)) << qmhost::describe(census);
  // A second destroy of the same thing is counted apart from what is live, so it needs its own
  // check.
  EXPECT_EQ(census.doubleDestroys, 0u);
}

// The flags given to qmioe go to the pool it creates and to the extensions it
// loads through the host; qmfio is loaded through the kernel with 0.
TEST_F(ExtensionLifecycle, FlagsReachThePoolAndTheLoads) {
  // No bits, a mixed pattern and all bits: flags that were masked, merged with others or replaced
  // by a constant would differ in at least one round.
  for (uint32_t flags : {0u, 0x5A5A0001u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(flags);
    // The request list grows over the whole life of the host, so each round compares only the
    // entries added after this index.
    const size_t before = host_.accounting().loadRequests().size();
    IoeExtension* e = qmtest::loadQmioe(host_, flags);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(host_.accounting().pool(e->pool).flags, flags);
    std::vector<std::pair<std::string, uint32_t>> loads;
    const std::vector<qmhost::LoadRequest> requests = host_.accounting().loadRequests();
    for (size_t i = before; i < requests.size(); ++i) loads.emplace_back(requests[i].name, requests[i].flags);
    const std::vector<std::pair<std::string, uint32_t>> expected = {
        {"qmioe", flags}, {"qmfio", 0}, {"qmwarden", flags}, {"qmlink", flags}};
    // Vectors compare element by element, so this fixes the order and the number of the loads as
    // well as their flags.
    EXPECT_EQ(loads, expected);
    EXPECT_EQ(e->destroy(e), QM_OK);
  }
}

TEST_F(ExtensionLifecycle, DestroyOfNullIsABadHandle) { EXPECT_EQ(qmioedestroy(nullptr), IOE_E_BADHANDLE); }

// The pool is created before the missing service ends the build, as its one destruction shows, so
// this failure has something to give back.
TEST_F(ExtensionLifecycle, WithoutNlsNothingIsLeft) {
  auto baseline = host_.accounting().census();
  host_.setNls(nullptr);
  EXPECT_EQ(qmtest::loadQmioe(host_), nullptr);
  EXPECT_EQ(host_.accounting().poolsDestroyed("qmioe pool"), 1u);
  EXPECT_TRUE(host_.accounting().census().sameLive(baseline));
}

TEST_F(ExtensionLifecycle, WithoutQmlinkTheHostNameIsEmpty) {
  // The failure is armed for this name only; the other loads go through.
  host_.faults().failNext(Event::LoadExtension, "qmlink");
  IoeExtension* e = qmtest::loadQmioe(host_);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->hostNameLength, 0u);
  // Both forms of empty are kept: a length of 0 and a terminator in the first unit, for readers
  // that use either.
  EXPECT_EQ(e->hostName[0], 0u);
  e->destroy(e);
}

TEST_F(ExtensionLifecycle, WithoutQmwardenEverythingAcquiredIsReleased) {
  auto baseline = host_.accounting().census();
  host_.faults().failNext(Event::LoadExtension, "qmwarden");
  EXPECT_EQ(qmtest::loadQmioe(host_), nullptr);
  // qmfio is loaded before qmwarden, so by the time this load fails it is already held and has to
  // be released along with the pool.
  EXPECT_EQ(host_.accounting().releases("qmfio"), 1u);
  EXPECT_EQ(host_.accounting().poolsDestroyed("qmioe pool"), 1u);
  auto census = host_.accounting().census();
  EXPECT_TRUE(census.sameLive(baseline)) << qmhost::describe(census);
}

TEST_F(ExtensionLifecycle, WithoutQmfioTheExtensionStillBuilds) {
  host_.faults().failNext(Event::LoadExtension, "qmfio");
  IoeExtension* e = qmtest::loadQmioe(host_);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->fio, nullptr);
  // destroy has to cope with the null file service that this build leaves in the object.
  EXPECT_EQ(e->destroy(e), QM_OK);
}

}  // namespace

namespace {

// Every failure point of qmioe: the status is the extension's absence, and the
// sweep helper checks that nothing acquired is left behind.  The extension
// object goes with its pool, and nothing else does.
TEST(ExtensionSweep, EveryFailureReleasesWhatWasAcquired) {
  qmhost::Host host;
  // One block may still be in the pool when it is destroyed, namely the extension object; the rule
  // tells the sweep to accept that one.
  const qmtest::SweepRules objectGoesWithPool{.blocksLeftAtDestroy = 1};
  // One complete life of an extension, repeated by the sweep for each failure point. The load
  // reports failure only as null, which is turned into IOE_E_FAILED here; a successful build is
  // destroyed at once, so that no step starts with an earlier extension alive.
  auto build = [&]() -> QMStatus {
    IoeExtension* e = qmtest::loadQmioe(host);
    if (e == nullptr) return IOE_E_FAILED;
    return e->destroy(e);
  };
  for (Event kind : {Event::Alloc, Event::CreatePool}) {
    uint64_t runs = qmtest::sweep(host, kind, build, [](const qmtest::SweepStep& step) {
      EXPECT_EQ(step.status, step.injected ? IOE_E_FAILED : QM_OK) << "k=" << step.k;
    }, objectGoesWithPool);
    // A sweep that met no such event would pass without testing anything.
    EXPECT_GT(runs, 0u);
  }
  // The decoder and the encoder are required; a later transcoder belongs to
  // qmfio, whose absence the extension tolerates.
  qmtest::sweep(host, Event::CreateTranscoder, build, [](const qmtest::SweepStep& step) {
    // An injected failure at k=2 stops the build, while one at k=3 is expected to give QM_OK.
    EXPECT_EQ(step.status, step.injected && step.k <= 2 ? IOE_E_FAILED : QM_OK) << "k=" << step.k;
  }, objectGoesWithPool);
  // Loads in order: qmioe itself, qmfio, qmwarden, qmlink.  Only qmioe and
  // qmwarden are required.
  qmtest::sweepOne(host, Event::LoadExtension, qmtest::SweepMode::Once, build, [](const qmtest::SweepStep& step) {
    // With a single failure per run, k=1 and k=3 are fatal; at k=2 or k=4 the next loads succeed
    // and the build completes.
    bool required = step.k == 1 || step.k == 3;
    EXPECT_EQ(step.status, step.injected && required ? IOE_E_FAILED : QM_OK) << "k=" << step.k;
  }, objectGoesWithPool);
  qmtest::sweepOne(host, Event::LoadExtension, qmtest::SweepMode::Persistent, build,
                   [](const qmtest::SweepStep& step) {
                     // Here the failure lasts from load k onwards, which moves the limit: at k=2
                     // the loss of qmfio is tolerated, but qmwarden then fails too and ends the
                     // build. At k=4 only qmlink is lost, so the build succeeds.
                     EXPECT_EQ(step.status, step.injected && step.k <= 3 ? IOE_E_FAILED : QM_OK) << "k=" << step.k;
                   },
                   objectGoesWithPool);
}

}  // namespace
