// Tree removal at its limits: the deepest tree the member path allows on a
// thread with a small stack, and a tree whose directory keeps being
// replaced by a symbolic link out of it while the removal runs (raced for
// real, and at the one moment that matters).
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "fs/fs_fixture.h"
#include "support/deep_tree.h"
#include "support/syscall_fault.h"

namespace qmtest {
namespace {

class TreeTest : public FsTest {
 protected:
  // Runs the removal on a thread with a stack of 256 KiB.
  QMStatus removeOnSmallStack(const std::string& path) {
    QMStatus status = 0xFFFFFFFF;
    runOnStack(256 * 1024, [&] { status = remove(path, IOE_REMOVE_TREE); });
    return status;
  }
};

TEST_F(TreeTest, TheDeepestTreeTheMemberPathAllowsGoesOnASmallStack) {
  // Every member path up to "/f" fits 1024 characters.
  const std::string root = at("r");
  makeDir(root);
  const int levels = static_cast<int>((1024 - root.size() - 2) / 2);
  ASSERT_GT(levels, 480);
  ASSERT_NO_FATAL_FAILURE(makeDeepTree(root, levels));
  EXPECT_LE(deepFile(root, levels).size(), 1024u);
  EXPECT_EQ(statusName(removeOnSmallStack(root)), statusName(QM_OK));
  EXPECT_FALSE(exists(root));

  // One level more and the deepest member path is too long: refused there,
  // with the levels above it left in place.
  makeDir(root);
  ASSERT_NO_FATAL_FAILURE(makeDeepTree(root, levels + 1));
  EXPECT_EQ(statusName(removeOnSmallStack(root)), statusName(IOE_E_NAMETOOLONG));
  EXPECT_TRUE(exists(root + "/d"));
}

TEST_F(TreeTest, ADirectorySwappedForALinkNeverLeadsOutOfTheTree) {
  const std::string outside = at("outside");
  makeDir(outside);
  writeFile(outside + "/canary", "still here");
  const std::string tree = at("t");
  const std::string victim = tree + "/v";
  const std::string link = tree + "/link";
  int refused = 0;
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    makeDir(tree);
    makeDir(victim);
    for (int i = 0; i < 8; ++i) writeFile(victim + "/m" + std::to_string(i), "");
    makeLink(outside, link);
    std::atomic<bool> stop{false};
    std::atomic<int> exchanges{0};
    std::thread swapper([&] {
      // Keeps exchanging the victim folder and a link to the outside folder,
      // each exchange atomic: the name "v" is one or the other at any time.
      while (!stop.load())
        if (renameat2(AT_FDCWD, victim.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0) ++exchanges;
    });
    while (exchanges.load() < 2) std::this_thread::yield();
    const QMStatus status = remove(tree, IOE_REMOVE_TREE);
    stop = true;
    swapper.join();
    if (status == IOE_E_SYSTEM) ++refused;
    ASSERT_TRUE(exists(outside + "/canary")) << statusName(status);
    ASSERT_EQ(readFile(outside + "/canary"), "still here");
    journaled();
    removeTree(tree);
  }
  // How often a swapped folder was refused by its open, for the record.
  RecordProperty("refused", refused);
}

// The moment the race above rarely hits, made certain: the member's rmdir
// reports "not empty" as the folder it was would, and by the open the name
// is a link to the outside.  The open refuses the link as no directory
// (ENOTDIR) and nothing outside is touched.
TEST_F(TreeTest, AFolderThatIsALinkByItsOpenIsNotEntered) {
  makeDir(at("outside"));
  writeFile(at("outside/canary"), "still here");
  makeDir(at("t"));
  makeLink(at("outside"), at("t/v"));
  {
    SyscallFault rmdirOfMember("unlinkat", {.error = ENOTEMPTY});
    EXPECT_EQ(statusName(remove(at("t"), IOE_REMOVE_TREE)), statusName(IOE_E_NOTFOUND));
    EXPECT_EQ(rmdirOfMember.injected(), 1u);
  }
  expectJournaled(0);
  EXPECT_EQ(readFile(at("outside/canary")), "still here");
  EXPECT_TRUE(exists(at("t/v")));
}

// The named folder is the one its test saw.  At the open of the named
// folder (the walk's first openat), a folder is exchanged with a decoy that
// holds a canary: a folder above the named one, or the named one itself.
// The walk never enters the decoy: it goes on in the folder it looked the
// name up in, or refuses a folder that is not the one it tested.
TEST_F(TreeTest, TheNamedFolderIsTheOneItsTestSaw) {
  struct Case {
    const char* swapped;
    const char* with;
    QMStatus status;
    std::vector<std::string> left;  // after the exchange and the removal
    const char* gone;
  };
  const Case cases[] = {
      // The removal stays in the p it opened, which is now named q.
      {"p", "q", QM_OK, {"p/t/canary", "q/u/canary"}, "q/t"},
      // What is named t by the open is not what was tested: not entered.
      {"p/t", "p/u", IOE_E_NOTFOUND, {"p/t/canary", "p/u/m0", "p/u/m3"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.swapped);
    removeTree(at("p"));
    removeTree(at("q"));
    for (const char* folder : {"p", "p/t", "p/u", "q", "q/t"}) makeDir(at(folder));
    for (const char* file : {"p/t/m0", "p/t/m1", "p/t/m2", "p/t/m3", "p/u/canary", "q/t/canary"})
      writeFile(at(file), "");
    const std::string a = at(c.swapped), b = at(c.with);
    {
      SyscallFault swap("openat64", {.before = [&] {
                          ASSERT_EQ(renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0);
                        }});
      EXPECT_EQ(statusName(remove(at("p/t"), IOE_REMOVE_TREE)), statusName(c.status));
      EXPECT_EQ(swap.injected(), 1u);
    }
    for (const std::string& file : c.left) EXPECT_TRUE(exists(at(file))) << file;
    if (c.gone != nullptr) {
      EXPECT_FALSE(exists(at(c.gone)));
    }
    EXPECT_TRUE(journaled().empty());
  }
}

}  // namespace
}  // namespace qmtest
