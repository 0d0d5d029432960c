// Refusals for real: an unprivileged user where permissions forbid, and a
// file system remounted read-only.
#include <sys/mount.h>
#include <sys/stat.h>

#include "fs/fs_fixture.h"
#include "support/unprivileged.h"

namespace qmtest {
namespace {

class AccessTest : public FsTest {};

TEST_F(AccessTest, PermissionsRefuseAnUnprivilegedUser) {
  // closed/ cannot be searched; fixed/ can be read but not changed.
  makeDir(at("closed"));
  writeFile(at("closed/f"), "");
  ASSERT_EQ(chmod(at("closed").c_str(), 0700), 0);
  makeDir(at("fixed"));
  writeFile(at("fixed/f"), "");
  makeDir(at("fixed/d"));
  ASSERT_EQ(chmod(at("fixed").c_str(), 0755), 0);
  // A tree whose read-only sub-folder holds a file.
  makeDir(at("t"));
  makeDir(at("t/ro"));
  writeFile(at("t/ro/kept"), "");
  ASSERT_EQ(chown(at("t").c_str(), kUnprivilegedUid, kUnprivilegedGid), 0);
  ASSERT_EQ(chmod(at("t/ro").c_str(), 0555), 0);
  ASSERT_NO_FATAL_FAILURE(runUnprivileged([&] {
    EXPECT_EQ(statusName(exist(at("closed/f"))), statusName(IOE_E_ACCESS));
    QMStatus status = 0;
    const std::u32string name = qm(at("closed/f"));
    QMList* list = qmioeinfo(ext(), ext()->pool, units(name), length(name), &status);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(statusName(status), statusName(IOE_E_ACCESS));
    list = qmioefsinfo(ext(), units(name), length(name), &status);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(statusName(status), statusName(IOE_E_ACCESS));
    // The directory test fails for lack of access: "not found".
    EXPECT_EQ(statusName(remove(at("closed/f"))), statusName(IOE_E_NOTFOUND));
    EXPECT_EQ(statusName(remove(at("fixed/f"))), statusName(IOE_E_ACCESS));
    EXPECT_EQ(statusName(remove(at("fixed/d"))), statusName(IOE_E_ACCESS));
    EXPECT_EQ(statusName(makeDirectory(at("fixed/new"))), statusName(IOE_E_ACCESS));
    EXPECT_EQ(statusName(rename(at("fixed/f"), at("fixed/g"))), statusName(IOE_E_ACCESS));
    // The tree: the file in the read-only folder ends the removal.
    EXPECT_EQ(statusName(remove(at("t"), IOE_REMOVE_TREE)), statusName(IOE_E_ACCESS));
    EXPECT_TRUE(journaled().empty());
  }));
  EXPECT_TRUE(exists(at("fixed/f")));
  EXPECT_TRUE(exists(at("fixed/d")));
  EXPECT_FALSE(exists(at("fixed/new")));
  EXPECT_TRUE(exists(at("t/ro/kept")));
}

// A small tmpfs in the test's folder, unmounted at the end.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(const std::string& where) : where_(where) {
    ::mkdir(where.c_str(), 0700);
    mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", 0, "size=64k") == 0;
    error_ = errno;
  }
  ~SmallTmpfs() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  int error() const { return error_; }
  bool remountReadOnly() {
    return ::mount("tmpfs", where_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k") == 0;
  }

 private:
  std::string where_;
  bool mounted_ = false;
  int error_ = 0;
};

TEST_F(AccessTest, AReadOnlyFileSystemRefusesEveryChange) {
  SmallTmpfs tmpfs(at("ro"));
  if (!tmpfs.mounted()) GTEST_SKIP() << "mount refused: " << std::strerror(tmpfs.error());
  writeFile(at("ro/f"), "");
  makeDir(at("ro/d"));
  makeDir(at("ro/t"));
  writeFile(at("ro/t/m"), "");
  ASSERT_TRUE(tmpfs.remountReadOnly()) << std::strerror(errno);
  EXPECT_EQ(statusName(remove(at("ro/f"))), statusName(IOE_E_ACCESS));
  EXPECT_EQ(statusName(remove(at("ro/d"))), statusName(IOE_E_ACCESS));
  EXPECT_EQ(statusName(remove(at("ro/t"), IOE_REMOVE_TREE)), statusName(IOE_E_ACCESS));
  EXPECT_EQ(statusName(makeDirectory(at("ro/new"))), statusName(IOE_E_ACCESS));
  EXPECT_EQ(statusName(makeDirectory(at("ro/d"))), statusName(QM_OK));  // exists already
  EXPECT_EQ(statusName(rename(at("ro/f"), at("ro/g"))), statusName(IOE_E_ACCESS));
  EXPECT_EQ(exist(at("ro/f")), QM_OK);
  EXPECT_TRUE(exists(at("ro/t/m")));
  EXPECT_TRUE(journaled().empty());
}

}  // namespace
}  // namespace qmtest
