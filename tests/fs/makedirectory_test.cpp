// Making a directory: the last component only, an existing directory is
// success, every error row of mkdir, and the mode the creation mask narrows.
#include <sys/stat.h>

#include "fs/fs_fixture.h"
#include "support/syscall_fault.h"

namespace qmtest {
namespace {

class MakeDirectoryTest : public FsTest {};

TEST_F(MakeDirectoryTest, MakesOneDirectoryAndAcceptsAnExistingOne) {
  writeFile(at("f"), "");
  makeLink(at("f"), at("linkToFile"));
  makeDir(at("d"));
  makeLink(at("d"), at("linkToDir"));
  const struct {
    const char* name;
    QMStatus status;
  } cases[] = {
      {"new", QM_OK},         {"d", QM_OK},          {"linkToDir", QM_OK},      {"f", IOE_E_EXISTS},
      {"linkToFile", IOE_E_EXISTS}, {"a/b", IOE_E_PATHNOTFOUND}, {"f/x", IOE_E_PATHNOTFOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(statusName(makeDirectory(at(c.name))), statusName(c.status));
  }
  struct stat st;
  ASSERT_EQ(stat(at("new").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_FALSE(exists(at("a")));
  EXPECT_TRUE(journaled().empty());
}

TEST_F(MakeDirectoryTest, TheCreationMaskNarrowsMode0777) {
  // Under 002 the group may write: 0777 and 0755 differ there.
  const struct {
    mode_t mask;
    mode_t mode;
  } cases[] = {{027, 0750}, {002, 0775}, {0, 0777}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    const std::string name = at("m" + std::to_string(c.mask));
    const mode_t old = umask(c.mask);
    EXPECT_EQ(makeDirectory(name), QM_OK);
    umask(old);
    struct stat st;
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
  }
}

TEST_F(MakeDirectoryTest, Arguments) {
  const std::u32string name = qm(at("x"));
  EXPECT_EQ(bkioemakedirectory(nullptr, units(name), length(name)), IOE_E_BADHANDLE);
  EXPECT_EQ(bkioemakedirectory(ext(), nullptr, 3), IOE_E_BADARG);
  EXPECT_EQ(bkioemakedirectory(ext(), units(name), 0), IOE_E_BADARG);
  EXPECT_FALSE(exists(at("x")));
}

TEST_F(MakeDirectoryTest, EveryErrorRowOfMkdir) {
  const struct {
    int error;
    QMStatus status;
  } rows[] = {
      {EPERM, IOE_E_ACCESS},         {EACCES, IOE_E_ACCESS},   {EROFS, IOE_E_ACCESS},  {ENOENT, IOE_E_PATHNOTFOUND},
      {ENOTDIR, IOE_E_PATHNOTFOUND}, {ETXTBSY, IOE_E_INUSE},   {ENOSPC, IOE_E_NOSPACE}, {EIO, IOE_E_SYSTEM},
      {EMLINK, IOE_E_SYSTEM},        {EEXIST, IOE_E_EXISTS},  // reported for a name that is not there
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.error);
    expectFault("mkdir", {.error = row.error}, [&] { return makeDirectory(at("x")); }, row.status,
                row.status == IOE_E_SYSTEM);
    EXPECT_FALSE(exists(at("x")));
  }
  // EEXIST whose directory test fails for a system error: nothing is known
  // of what holds the name, so the test's failure is the status, journaled.
  SyscallFault mkdirFault("mkdir", {.error = EEXIST});
  SyscallFault statFault("stat64", {.error = EIO});
  EXPECT_EQ(statusName(makeDirectory(at("x"))), statusName(IOE_E_SYSTEM));
  expectJournaled(EIO);
}

}  // namespace
}  // namespace qmtest
