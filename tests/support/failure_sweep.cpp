/*
 * Repeats an operation with a fault set on its k-th event, raising k until a run ends with the
 * fault unused. Each run lies between two censuses of the host, and their differences show leaks,
 * double destroys and misuse. The caller's check gets the status of a run before the censuses are
 * compared.
 */
#include "support/failure_sweep.h"

#include <gtest/gtest.h>

namespace qmtest {
namespace {

constexpr uint64_t kLongestSweep = 100000;  // an operation that never stops reaching k is a fault

}  // namespace

uint64_t sweepOne(qmhost::Host& host, qmhost::Event kind, SweepMode mode, const SweepOperation& operation,
                  const SweepCheck& check, const SweepRules& rules) {
  auto faultMode = mode == SweepMode::Once ? qmhost::FaultMode::Once : qmhost::FaultMode::Persistent;
  for (uint64_t k = 1; k <= kLongestSweep; ++k) {
    SCOPED_TRACE(testing::Message() << "sweep of " << qmhost::eventName(kind)
                                    << (mode == SweepMode::Once ? " (once)" : " (persistent)") << ", k = " << k);
    bool failedBefore = testing::Test::HasFailure();
    qmhost::Census before = host.accounting().census();
    host.faults().fail(kind, k, faultMode);
    QMStatus status = operation();
    bool injected = host.faults().fired(kind) != 0;
    // Cleared after fired is read, but before the second census and the check, so that neither
    // runs with the fault set.
    host.faults().clear(kind);
    qmhost::Census after = host.accounting().census();

    if (check) check({kind, mode, k, status, injected});
    EXPECT_TRUE(after.sameLive(before)) << "left alive after the run\n  before: " << qmhost::describe(before)
                                        << "\n  after:  " << qmhost::describe(after);
    EXPECT_EQ(after.doubleDestroys, before.doubleDestroys) << "an object was destroyed twice";
    EXPECT_EQ(after.misuses, before.misuses) << "a host object was misused (bad Free, use after Destroy)";
    EXPECT_LE(after.blocksAtDestroy - before.blocksAtDestroy, rules.blocksLeftAtDestroy)
        << "a pool was destroyed with blocks still allocated (a Free is missing)";
    // With three events of the kind, runs 1 to 3 are injected, run 4 ends untouched and the result
    // is 3.
    if (!injected) return k - 1;
    // A failure older than this run does not stop the sweep.
    if (!failedBefore && testing::Test::HasFailure()) return k;  // one report per sweep is enough
  }
  ADD_FAILURE() << "the operation still reached the failing " << qmhost::eventName(kind) << " after "
                << kLongestSweep << " runs";
  return kLongestSweep;
}

}  // namespace qmtest
