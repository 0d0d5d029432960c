// Removing files, directories and trees: unlink or rmdir by the directory
// test, a tree only on request, links never followed out of the tree, names
// removed exactly as listed, and the first failing member ends the removal.
#include <fcntl.h>
#include <sys/stat.h>

#include "fs/fs_fixture.h"
#include "support/syscall_fault.h"

namespace qmtest {
namespace {

class RemoveTest : public FsTest {
 protected:
  // A small tree: t/{a, b/{c, d/{e}}, empty/}.
  void makeTree(const std::string& root) {
    makeDir(root);
    writeFile(root + "/a", "a");
    makeDir(root + "/b");
    writeFile(root + "/b/c", "c");
    makeDir(root + "/b/d");
    writeFile(root + "/b/d/e", "e");
    makeDir(root + "/empty");
  }
};

TEST_F(RemoveTest, FilesAndEmptyDirectoriesGoAtOnce) {
  writeFile(at("f"), "x");
  makeDir(at("d"));
  EXPECT_EQ(remove(at("f")), QM_OK);
  EXPECT_EQ(remove(at("d")), QM_OK);
  EXPECT_FALSE(exists(at("f")));
  EXPECT_FALSE(exists(at("d")));
  EXPECT_TRUE(journaled().empty());
}

TEST_F(RemoveTest, ATreeGoesOnlyOnRequest) {
  makeTree(at("t"));
  EXPECT_EQ(remove(at("t")), IOE_E_NOTEMPTY);
  EXPECT_TRUE(exists(at("t/b/d/e")));
  EXPECT_EQ(remove(at("t"), 0xFFFFFFFE), IOE_E_NOTEMPTY);  // other bits are ignored
  EXPECT_EQ(remove(at("t"), IOE_REMOVE_TREE), QM_OK);
  EXPECT_FALSE(exists(at("t")));
  EXPECT_TRUE(journaled().empty());
}

TEST_F(RemoveTest, MissingAndLinkedNames) {
  makeDir(at("target"));
  writeFile(at("target/keep"), "k");
  makeLink(at("target"), at("linkToDir"));
  makeLink(at("nowhere"), at("dangling"));
  for (const char* name : {"missing", "linkToDir", "dangling"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(statusName(remove(at(name), IOE_REMOVE_TREE)), statusName(IOE_E_NOTFOUND));
  }
  EXPECT_TRUE(exists(at("target/keep")));
  EXPECT_TRUE(exists(at("linkToDir")));
  EXPECT_TRUE(journaled().empty());
}

TEST_F(RemoveTest, ALinkInsideATreeIsRefusedAndItsTargetKept) {
  makeDir(at("outside"));
  writeFile(at("outside/canary"), "c");
  makeDir(at("t"));
  writeFile(at("t/0"), "");
  makeLink(at("outside"), at("t/link"));
  // The link tests as a directory, and rmdir refuses it with ENOTDIR.
  EXPECT_EQ(remove(at("t"), IOE_REMOVE_TREE), IOE_E_NOTFOUND);
  EXPECT_TRUE(exists(at("outside/canary")));
  EXPECT_TRUE(exists(at("t/link")));
}

TEST_F(RemoveTest, MemberNamesAreRemovedExactlyAsListed) {
  ScopedEnv env;
  env.set("HOME", at("home"));
  makeDir(at("home"));
  writeFile(at("home/keep"), "k");
  makeDir(at("t"));
  const std::vector<std::string> names = {"$HOME", "~", "~root", " lead", "trail ", "a b", "new\nline",
                                          "\xE9t\xE9", "$HOME.x", "..x", "-"};
  for (const std::string& name : names) writeFile(at("t/") + name, "x");
  makeDir(at("t/$HOME dir"));
  writeFile(at("t/$HOME dir/~"), "x");
  EXPECT_EQ(remove(at("t"), IOE_REMOVE_TREE), QM_OK);
  EXPECT_FALSE(exists(at("t")));
  EXPECT_TRUE(exists(at("home/keep")));
}

TEST_F(RemoveTest, TheFirstFailingMemberEndsTheRemoval) {
  makeDir(at("t"));
  for (const char* name : {"x1", "x2", "x3", "x4", "x5"}) writeFile(at("t/") + name, "");
  // The third unlinkat of the walk fails: two members are gone, three stay.
  {
    SyscallFault fault("unlinkat", {.nth = 3, .error = EBUSY});
    EXPECT_EQ(remove(at("t"), IOE_REMOVE_TREE), IOE_E_SYSTEM);
    EXPECT_EQ(fault.calls(), 3u);
  }
  EXPECT_EQ(journaled(), std::vector<std::string>{systemText(EBUSY)});
  int left = 0;
  for (const char* name : {"x1", "x2", "x3", "x4", "x5"}) left += exists(at("t/") + name) ? 1 : 0;
  EXPECT_EQ(left, 3);
  EXPECT_EQ(remove(at("t"), IOE_REMOVE_TREE), QM_OK);
  EXPECT_FALSE(exists(at("t")));
}

}  // namespace
}  // namespace qmtest
