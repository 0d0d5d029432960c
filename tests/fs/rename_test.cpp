// Renaming: within one file system, the argument checks before anything is
// expanded, and every error row of rename.
#include <cstdio>

#include "fs/fs_fixture.h"
#include "support/syscall_fault.h"

namespace qmtest {
namespace {

// Checks renaming through the fixture's rename() with real files, then bkioerename directly for
// bad arguments, and last with injected errors. The real cases compare the names on disk before
// and after, while the failing ones also check that the source is still there.
class RenameTest : public FsTest {};

TEST_F(RenameTest, RenamesFilesAndDirectories) {
  writeFile(at("a"), "data");
  makeDir(at("d"));
  EXPECT_EQ(rename(at("a"), at("b")), QM_OK);
  EXPECT_EQ(rename(at("d"), at("e")), QM_OK);
  EXPECT_EQ(readFile(at("b")), "data");
  EXPECT_FALSE(exists(at("a")));
  EXPECT_TRUE(exists(at("e")));
  EXPECT_FALSE(exists(at("d")));
  EXPECT_TRUE(journaled().empty());
}

TEST_F(RenameTest, ArgumentsAreCheckedBeforeAnyExpansion) {
  const std::u32string a = qm(at("a")), b = qm(at("b"));
  // Read after both names are built, so conversions made by qm() do not count. An unchanged number
  // at the end shows that the refused calls converted nothing.
  const uint64_t transcodes = host().faults().count(qmhost::Event::Transcode);
  EXPECT_EQ(bkioerename(nullptr, units(a), length(a), units(b), length(b)), IOE_E_BADHANDLE);
  EXPECT_EQ(bkioerename(ext(), units(a), length(a), units(b), 0), IOE_E_BADARG);
  EXPECT_EQ(bkioerename(ext(), units(a), 0, units(b), length(b)), IOE_E_BADARG);
  EXPECT_EQ(bkioerename(ext(), nullptr, 1, units(b), length(b)), IOE_E_BADARG);
  EXPECT_EQ(bkioerename(ext(), units(a), length(a), nullptr, 1), IOE_E_BADARG);
  EXPECT_EQ(host().faults().count(qmhost::Event::Transcode), transcodes);
}

TEST_F(RenameTest, AnotherFileSystemAndAMissingNameAreSystemErrors) {
  writeFile(at("a"), "");
  const std::string other = "/dev/shm/qmioe-rename-test";
  struct stat here, there;
  ASSERT_EQ(stat(temp_.path().c_str(), &here), 0);
  // Runs only where /dev/shm exists on another device than the temporary folder; otherwise EXDEV
  // could not arise.
  if (stat("/dev/shm", &there) == 0 && there.st_dev != here.st_dev) {
    EXPECT_EQ(rename(at("a"), other), IOE_E_SYSTEM);
    expectJournaled(EXDEV);
    EXPECT_TRUE(exists(at("a")));
    EXPECT_FALSE(exists(other));
  }
  // Unlike the information calls, a missing source has no status of its own here and is journaled
  // as a system error.
  EXPECT_EQ(rename(at("missing"), at("b")), IOE_E_SYSTEM);
  expectJournaled(ENOENT);
}

TEST_F(RenameTest, EveryErrorRowOfRename) {
  writeFile(at("a"), "");
  const struct {
    int error;
    QMStatus status;
  } rows[] = {
      {EPERM, IOE_E_ACCESS},  {EACCES, IOE_E_ACCESS},  {EROFS, IOE_E_ACCESS},     {ENOMEM, QM_E_NOMEM},
      {ENOSPC, IOE_E_NOSPACE}, {ENOENT, IOE_E_SYSTEM}, {EXDEV, IOE_E_SYSTEM},     {EISDIR, IOE_E_SYSTEM},
      {ENOTEMPTY, IOE_E_SYSTEM}, {EBUSY, IOE_E_SYSTEM},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.error);
    expectFault("rename", {.error = row.error}, [&] { return rename(at("a"), at("b")); }, row.status,
                row.status == IOE_E_SYSTEM);
    // A failed rename leaves the source in place, so one file serves for all rows.
    EXPECT_TRUE(exists(at("a")));
  }
  // Comes last because the repeated call succeeds and moves the file away.
  SyscallFault fault("rename", {.error = EINTR});
  EXPECT_EQ(rename(at("a"), at("b")), QM_OK);
  EXPECT_EQ(fault.calls(), 2u);
}

}  // namespace
}  // namespace qmtest
