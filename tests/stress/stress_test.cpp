// The concurrency stress as a test: a few seconds of the mixed workload on
// eight threads.  `./qm stress` runs it longer, and under helgrind.
#include <gtest/gtest.h>

#include "stress/workload.h"

namespace {

TEST(Stress, EightThreadsAgreeWithOneAndLeaveTheHostAsFound) {
  const qmstress::Report report = qmstress::run(3.0, 8);
  for (const std::string& failure : report.failures) ADD_FAILURE() << failure;
  // Every thread ran rounds and went to the shared folder.
  EXPECT_GE(report.rounds, 8u);
  EXPECT_GE(report.sharedOpens, 4 * report.rounds);
}

}  // namespace
