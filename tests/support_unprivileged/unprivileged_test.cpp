// The unprivileged runner: the child really lacks root's rights, and what
// goes wrong in it fails the test in the parent.
#include <fcntl.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

TEST(Unprivileged, TheChildRunsAsNobodyWithoutGroups) {
  // Dropping to another user id needs root, so the test stops here before any child is started.
  ASSERT_EQ(geteuid(), 0u) << "the runner drops root's rights: run the tests as root";
  bool ran = false;
  qmtest::runUnprivileged([&] {
    ran = true;
    EXPECT_EQ(getuid(), qmtest::kUnprivilegedUid);
    EXPECT_EQ(geteuid(), qmtest::kUnprivilegedUid);
    EXPECT_EQ(getgid(), qmtest::kUnprivilegedGid);
    EXPECT_EQ(getegid(), qmtest::kUnprivilegedGid);
    // With size 0, getgroups only returns the number of supplementary groups, so the null list is
    // never written.
    EXPECT_EQ(getgroups(0, nullptr), 0);
  });
  // The body ran in the child, not here.
  EXPECT_FALSE(ran);
  // The drop must stay in the child: the parent still needs root to start the next one.
  EXPECT_EQ(geteuid(), 0u);
}

TEST(Unprivileged, ARootOnlyFolderIsClosedToTheChildOnly) {
  qmtest::TempDir temp;
  const std::string folder = temp / "private";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string inside = folder + "/file";
  qmtest::runUnprivileged([&] {
    // Mode 0700 denies others search permission on the folder, so the open fails before a file can
    // be created.
    EXPECT_EQ(open(inside.c_str(), O_WRONLY | O_CREAT, 0600), -1);
    EXPECT_EQ(errno, EACCES);
  });
  // The same open succeeding here shows that the child's identity caused the refusal, not the
  // path.
  const int fd = open(inside.c_str(), O_WRONLY | O_CREAT, 0600);
  EXPECT_GE(fd, 0);
  if (fd >= 0) close(fd);
}

TEST(Unprivileged, TheChildsFailuresFailTheParent) {
  // The macro demands exactly one non-fatal failure containing the text, so a duplicate report
  // would fail too.
  EXPECT_NONFATAL_FAILURE(qmtest::runUnprivileged([] { EXPECT_EQ(1, 2) << "expected in the child"; }),
                          "expected in the child");
  // A fatal failure must arrive as fatal, not be downgraded.
  EXPECT_FATAL_FAILURE(qmtest::runUnprivileged([] { FAIL() << "fatal in the child"; }), "fatal in the child");
  EXPECT_NONFATAL_FAILURE(qmtest::runUnprivileged([] { throw std::runtime_error("thrown in the child"); }),
                          "thrown in the child");
  EXPECT_NONFATAL_FAILURE(qmtest::runUnprivileged([] { std::abort(); }), "killed by signal");
  // _exit skips exit handlers, leaving only the status 3 to tell the parent.
  EXPECT_NONFATAL_FAILURE(qmtest::runUnprivileged([] { _exit(3); }), "exited with 3");
}

TEST(Unprivileged, APassingChildLeavesNoFailure) {
  qmtest::runUnprivileged([] { EXPECT_TRUE(true); });
  EXPECT_FALSE(HasFailure());
}

}  // namespace
