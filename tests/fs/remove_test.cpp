// Removing files, directories and trees: unlink or rmdir by the directory
// test, a tree only on request, links never followed out of the tree, names
// removed exactly as listed, and the first failing member ends the removal.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "fs/fs_fixture.h"
#include "support/open_descriptors.h"
#include "support/syscall_fault.h"

namespace qmtest {
namespace {

class RemoveTest : public FsTest {
 protected:
  // Makes the folders of a path of exactly length characters in the
  // temporary folder (components of at most 200) and returns it.
  std::string longPath(size_t length) {
    std::string path = temp_.path();
    while (length - path.size() > 202) {
      path.append("/").append(200, 'p');
      makeDir(path);
    }
    const size_t last = length - path.size() - 1;
    path.append("/").append(last, 'q');
    makeDir(path);
    return path;
  }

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

// Names without a folder to look them up in: one the expansion leaves
// relative (an unknown user's "~") is looked up in the current folder, and
// the root, which has no last component, is tried whole (and refused by
// the system as busy).
TEST_F(RemoveTest, ARelativeNameAndTheRoot) {
  ScopedCwd cwd(temp_.path());
  writeFile(at("~qmnosuchuser"), "");
  makeDir(at("~qmnosuchuser2"));
  writeFile(at("~qmnosuchuser2/x"), "");
  EXPECT_EQ(statusName(remove("~qmnosuchuser2/x")), statusName(QM_OK));
  EXPECT_EQ(statusName(remove("~qmnosuchuser")), statusName(QM_OK));
  EXPECT_FALSE(exists(at("~qmnosuchuser2/x")));
  EXPECT_FALSE(exists(at("~qmnosuchuser")));
  EXPECT_EQ(statusName(remove("/")), statusName(IOE_E_SYSTEM));
  expectJournaled(EBUSY);
}

// A name whose last component is "." or ".." stands for the folder it is
// in, or for that folder's parent: it is refused before anything is looked
// up or removed, with or without a tree, however it is spelled.  The check
// is on the expanded name, so a leading ".." that the expansion resolves
// names a folder by its own path and is not refused.
TEST_F(RemoveTest, ANameEndingInADotComponentIsRefused) {
  makeDir(at("p"));
  makeDir(at("p/dir"));
  writeFile(at("p/dir/f"), "f");
  writeFile(at("p/keep"), "k");
  makeLink(at("p/dir"), at("p/link"));
  for (const char* name : {"..x", "...", ".x"}) writeFile(at("p/") + name, "");
  ScopedEnv env;
  env.set("V", at("p/dir") + "/..");
  ScopedCwd cwd(at("p/dir"));
  const std::string refused[] = {
      at("p/dir/.."), at("p/dir/../"), at("p/dir/."), at("p/dir/.//"), at("p/link/.."), at("p/dir//.."),
      "f/..",         "$V",
  };
  for (const std::string& name : refused) {
    for (uint32_t flags : {0u, IOE_REMOVE_TREE}) {
      SCOPED_TRACE(name + " flags " + std::to_string(flags));
      SyscallFault opens("open64", {.nth = 0});
      SyscallFault removals("unlinkat", {.nth = 0});
      EXPECT_EQ(statusName(remove(name, flags)), statusName(IOE_E_BADARG));
      EXPECT_EQ(opens.calls() + removals.calls(), 0u) << "nothing is looked up or removed";
    }
  }
  for (const char* name : {"p/dir/f", "p/keep", "p/link"}) EXPECT_TRUE(exists(at(name))) << name;
  // A leading ".." is resolved by the expansion: the name is p by its own
  // path, tried like any folder.
  EXPECT_EQ(statusName(remove("..")), statusName(IOE_E_NOTEMPTY));
  // Names that only begin with dots are names like any other.
  for (const char* name : {"..x", "...", ".x"}) {
    EXPECT_EQ(statusName(remove(at("p/") + name)), statusName(QM_OK)) << name;
    EXPECT_FALSE(exists(at("p/") + name)) << name;
  }
  EXPECT_TRUE(journaled().empty());
}

TEST_F(RemoveTest, MemberNamesAreRemovedExactlyAsListed) {
  ScopedEnv env;
  env.set("HOME", at("home"));
  makeDir(at("home"));
  writeFile(at("home/keep"), "k");
  makeDir(at("t"));
  const std::vector<std::string> names = {"$HOME", "~", "~root", " lead", "trail ", "a b", "new\nline",
                                          "\xE9t\xE9", "$HOME.x", "..x", ".hidden", "-"};
  for (const std::string& name : names) writeFile(at("t/") + name, "x");
  makeLink(at("home/keep"), at("t/link to a file"));  // the link goes, its target stays
  makeDir(at("t/$HOME dir"));
  writeFile(at("t/$HOME dir/~"), "x");
  EXPECT_EQ(remove(at("t"), IOE_REMOVE_TREE), QM_OK);
  EXPECT_FALSE(exists(at("t")));
  EXPECT_TRUE(exists(at("home/keep")));
}

TEST_F(RemoveTest, TheFirstFailingMemberEndsTheRemoval) {
  makeDir(at("t"));
  for (const char* name : {"x1", "x2", "x3", "x4", "x5"}) writeFile(at("t/") + name, "");
  // The fourth unlinkat fails (the first is the folder's own rmdir): two
  // members are gone, three stay.
  {
    SyscallFault fault("unlinkat", {.nth = 4, .error = EBUSY});
    EXPECT_EQ(remove(at("t"), IOE_REMOVE_TREE), IOE_E_SYSTEM);
    EXPECT_EQ(fault.calls(), 4u);
  }
  expectJournaled(EBUSY);
  int left = 0;
  for (const char* name : {"x1", "x2", "x3", "x4", "x5"}) left += exists(at("t/") + name) ? 1 : 0;
  EXPECT_EQ(left, 3);
  EXPECT_EQ(remove(at("t"), IOE_REMOVE_TREE), QM_OK);
  EXPECT_FALSE(exists(at("t")));
}


struct Row {
  const char* call;  // the shim's name of the call that fails
  unsigned nth;      // its failing call, counted from 1
  int error;
  QMStatus status;
  bool journaled;    // the error's system text goes to the journal
};

TEST_F(RemoveTest, EveryErrorRowOfTheNamedPath) {
  const Row rows[] = {
      // The directory test: the open of the folder that holds the name, then
      // the status of the name in it.  Any failure is "not found", a system
      // error journaled first.
      {"open64", 1, ENOENT, IOE_E_NOTFOUND, false},
      {"open64", 1, EACCES, IOE_E_NOTFOUND, false},
      {"open64", 1, EIO, IOE_E_NOTFOUND, true},
      {"fstatat64", 1, ENOENT, IOE_E_NOTFOUND, false},
      {"fstatat64", 1, EACCES, IOE_E_NOTFOUND, false},
      {"fstatat64", 1, EIO, IOE_E_NOTFOUND, true},
      // unlink of a file, rmdir of a directory.
      {"unlinkat", 1, EPERM, IOE_E_ACCESS, false},
      {"unlinkat", 1, EACCES, IOE_E_ACCESS, false},
      {"unlinkat", 1, EROFS, IOE_E_ACCESS, false},
      {"unlinkat", 1, ENOENT, IOE_E_NOTFOUND, false},
      {"unlinkat", 1, ENOTDIR, IOE_E_NOTFOUND, false},
      {"unlinkat", 1, ETXTBSY, IOE_E_INUSE, false},
      {"unlinkat", 1, ENOTEMPTY, IOE_E_NOTEMPTY, false},
      {"unlinkat", 1, EBUSY, IOE_E_SYSTEM, true},
      {"unlinkat", 1, EIO, IOE_E_SYSTEM, true},
  };
  writeFile(at("f"), "");
  makeDir(at("d"));
  for (const std::string& name : {at("f"), at("d")}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(name + ": " + row.call + " " + std::to_string(row.error));
      expectFault(row.call, {.nth = row.nth, .error = row.error}, [&] { return remove(name); }, row.status,
                  row.journaled);
      EXPECT_TRUE(exists(name));
    }
  }
}

TEST_F(RemoveTest, EveryErrorRowOfTheTreeWalk) {
  const Row rows[] = {
      // Opening a directory of the tree: the named one (1), a member (2).
      {"openat64", 1, EACCES, IOE_E_ACCESS, false},
      {"openat64", 2, ENOENT, IOE_E_NOTFOUND, false},
      {"openat64", 2, ENOTDIR, IOE_E_NOTFOUND, false},
      {"openat64", 1, ENAMETOOLONG, IOE_E_NAMETOOLONG, false},
      {"openat64", 2, ELOOP, IOE_E_SYSTEM, true},  // an error the table does not name
      {"openat64", 1, EMFILE, IOE_E_SYSTEM, true},
      {"fdopendir", 2, ENOMEM, IOE_E_SYSTEM, true},
      // Reading: the first read, and one after members were removed.
      {"readdir64", 1, EIO, IOE_E_SYSTEM, true},
      {"readdir64", 4, EIO, IOE_E_SYSTEM, true},
      // Whether the named directory opened is the one tested.
      {"fstat64", 1, EIO, IOE_E_SYSTEM, true},
      {"fstat64", 1, ENOENT, IOE_E_SYSTEM, true},
      // The directory test of a member that is a symbolic link (the only
      // kind the listing leaves open; the first test is the named one's).
      {"fstatat64", 2, ENOENT, IOE_E_NOTFOUND, false},
      {"fstatat64", 2, EACCES, IOE_E_NOTFOUND, false},
      {"fstatat64", 2, EIO, IOE_E_NOTFOUND, true},
      // A member's removal (after the rmdir of t and of d), and the named
      // directory's last rmdir (t, d, three members, d).
      {"unlinkat", 3, EPERM, IOE_E_ACCESS, false},
      {"unlinkat", 3, EROFS, IOE_E_ACCESS, false},
      {"unlinkat", 3, ENOENT, IOE_E_NOTFOUND, false},
      {"unlinkat", 3, ETXTBSY, IOE_E_INUSE, false},
      {"unlinkat", 3, EIO, IOE_E_SYSTEM, true},
      {"unlinkat", 7, EACCES, IOE_E_ACCESS, false},
      {"unlinkat", 7, EBUSY, IOE_E_SYSTEM, true},
  };
  writeFile(at("target"), "");
  const size_t descriptors = openDescriptors();
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.call) + " " + std::to_string(row.nth) + " " + std::to_string(row.error));
    removeTree(at("t"));
    makeDir(at("t"));
    makeDir(at("t/d"));
    writeFile(at("t/d/f"), "");
    writeFile(at("t/d/g"), "");
    makeLink(at("target"), at("t/d/l"));
    expectFault(row.call, {.nth = row.nth, .error = row.error}, [&] { return remove(at("t"), IOE_REMOVE_TREE); },
                row.status, row.journaled);
    EXPECT_TRUE(exists(at("t")));
    EXPECT_TRUE(exists(at("target")));
    EXPECT_EQ(openDescriptors(), descriptors);
  }
}

TEST_F(RemoveTest, MemberPathsUpTo1024CharactersAreRemoved) {
  // A tree whose own path of 823 characters leaves 200 for a member name.
  const std::string tree = longPath(823);
  const size_t longest = 1024 - tree.size() - 1;
  ASSERT_EQ(longest, 200u);
  writeFile(tree + "/" + std::string(longest, 'a'), "");
  EXPECT_EQ(remove(tree, IOE_REMOVE_TREE), QM_OK);
  EXPECT_FALSE(exists(tree));
  makeDir(tree);
  writeFile(tree + "/" + std::string(longest + 1, 'b'), "");
  EXPECT_EQ(remove(tree, IOE_REMOVE_TREE), IOE_E_NAMETOOLONG);
  EXPECT_TRUE(exists(tree + "/" + std::string(longest + 1, 'b')));
}

}  // namespace
}  // namespace qmtest
