// Runs part of a test as an unprivileged user, so that permission errors are
// real although the tests run as root.
#pragma once

#include <sys/types.h>

#include <functional>

namespace qmtest {

inline constexpr uid_t kUnprivilegedUid = 65534;
inline constexpr gid_t kUnprivilegedGid = 65534;

// Runs body in a forked child that has dropped every supplementary group and
// taken uid and gid 65534.  The child's failures (EXPECT_* and ASSERT_*, an
// exception, a crash, a failed drop of privileges) become failures of the
// current test in the parent, fatal ones fatal, so that
// ASSERT_NO_FATAL_FAILURE(runUnprivileged(...)) stops the test.  The child
// ends with _exit and runs no destructors of the parent's objects.
void runUnprivileged(const std::function<void()>& body);

}  // namespace qmtest
