// Copying files and trees: the bytes, the names exactly as listed, the
// modes of files and folders, the refusals, real and injected system
// failures, sources and target folders changed while the copy runs, and the
// deepest tree on a small stack.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <thread>

#include "dir/dir_fixture.h"
#include "support/deep_tree.h"
#include "support/small_tmpfs.h"
#include "support/syscall_fault.h"
#include "support/unprivileged.h"

namespace qmtest {
namespace {

// What a tree holds, links followed as the copy follows them: each path
// below the top, "/" for a directory or the bytes of a file.  Links in the
// tree itself are reported, so that a copy that kept a link is told apart.
void describeTree(const std::string& top, const std::string& below, std::map<std::string, std::string>& out,
                  bool* hasLinks) {
  DIR* stream = ::opendir((top + below).c_str());
  ASSERT_NE(stream, nullptr) << top + below;
  while (dirent* entry = ::readdir(stream)) {
    const std::string name = entry->d_name;
    // Following these two entries would make the recursion revisit the same directory or climb
    // above the top.
    if (name == "." || name == "..") continue;
    // Keys are relative to the top, so trees at different places give equal maps when their
    // contents are equal, for example "/sub/$HOME/deep" in both.
    const std::string relative = below + "/" + name;
    // Two looks at each entry: stat follows a link and decides whether to descend, lstat sees the
    // link itself. A link to a directory is therefore both reported in hasLinks and walked like a
    // directory.
    struct stat followed {}, own {};
    ASSERT_EQ(::stat((top + relative).c_str(), &followed), 0) << relative;
    ASSERT_EQ(::lstat((top + relative).c_str(), &own), 0) << relative;
    if (S_ISLNK(own.st_mode) && hasLinks != nullptr) *hasLinks = true;
    if (S_ISDIR(followed.st_mode)) {
      out[relative] = "/";
      describeTree(top, relative, out, hasLinks);
    } else {
      out[relative] = readFile(top + relative);
    }
  }
  ::closedir(stream);
}

// Value form of describeTree, which fills a reference because GoogleTest's ASSERT macros return
// without a value and so need a void function.
std::map<std::string, std::string> tree(const std::string& top, bool* hasLinks = nullptr) {
  std::map<std::string, std::string> out;
  describeTree(top, "", out, hasLinks);
  return out;
}

// The mask drops the file type and keeps the permission, set-ID and sticky bits. A path that
// cannot be examined gives 0.
mode_t modeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// lstat does not follow links, so a dangling link counts as existing. The tests rely on this to
// see anything at all that was left at a path.
bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// The preferred transfer size reported for the path, or 4096 when it cannot be examined.
uint32_t blockSizeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<uint32_t>(info.st_blksize) : 4096;
}

// Sets the file-creation mask and restores it.
class ScopedUmask {
 public:
  // umask returns the mask it replaces, which is the value to restore. The mask belongs to the
  // whole process, so without the restore it would leak into later tests.
  explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(saved_); }

 private:
  mode_t saved_;
};

// Keeps exchanging two names (RENAME_EXCHANGE, atomic: each name is always
// one of the two files) on a thread of its own, from its making to its end.
// An exchange fails while either name is missing.
class Exchanger {
 public:
  Exchanger(const std::string& a, const std::string& b)
      : thread_([this, a, b] {
          while (!stop_.load())
            if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) ++exchanges_;
        }) {}
  ~Exchanger() {
    stop_ = true;
    thread_.join();
  }
  int exchanges() const { return exchanges_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> exchanges_{0};
  std::thread thread_;
};

class CopyTest : public DirTest {
 protected:
  // A source tree with awkward names, empty files, a file of one and a half
  // blocks, hidden names, and links to a file and to a directory.
  void makeSourceTree(const std::string& top) {
    makeDirectory(top);
    // Asked of the new directory itself, because the size depends on the file system that holds
    // it. With 4096 the file "half" below gets 4096 + 2048 = 6144 bytes.
    blockSize_ = blockSizeOf(top);
    // This name and the next look like the home directory to path expansion; as members of a tree
    // they are plain names.
    writeFile(top + "/$HOME", "not the home directory");
    writeFile(top + "/~x", "tilde");
    writeFile(top + "/a b ", "blanks");
    // The bytes 0xE9 0xFF are not valid UTF-8, so this name survives only if it is carried byte
    // for byte.
    writeFile(top + "/caf\xe9\xff", "high bytes");
    writeFile(top + "/.hidden", "dot");
    writeFile(top + "/empty", "");
    writeFile(top + "/half", std::string(blockSize_ + blockSize_ / 2, 'h'));
    makeDirectory(top + "/sub");
    makeDirectory(top + "/sub/$HOME");
    writeFile(top + "/sub/$HOME/deep", "deep");
    makeDirectory(top + "/sub/emptydir");
    // The link targets lie outside the tree, so their contents can reach the copy only by
    // following the links.
    TempDir& outside = outside_;
    makeDirectory(outside / "linked");
    writeFile(outside / "linked/in", "through a link");
    writeFile(outside / "file", "linked file");
    ASSERT_EQ(::symlink((outside / "linked").c_str(), (top + "/dirlink").c_str()), 0);
    ASSERT_EQ(::symlink((outside / "file").c_str(), (top + "/filelink").c_str()), 0);
  }

  // Lives as long as the fixture, so that the links in the source still resolve when a test
  // describes the tree after the copy.
  TempDir outside_;
  uint32_t blockSize_ = 4096;
};

TEST_F(CopyTest, ATreeIsCopiedByteForByteWithItsNamesExactly) {
  makeSourceTree(path("src"));
  ScopedEnv env;
  // HOME names a path that does not exist. If a member called $HOME were expanded, something would
  // be created there, and the check on path("home") below would see it.
  env.set("HOME", path("home"));
  ASSERT_EQ(statusName(copy(path("src"), path("dst"))), statusName(QM_OK));
  bool targetHasLinks = false;
  const auto source = tree(path("src"));
  EXPECT_EQ(tree(path("dst"), &targetHasLinks), source);
  EXPECT_FALSE(targetHasLinks) << "links are followed and copied as what they name";
  // Equal maps alone would also pass if both lacked the linked content, so the source's
  // description is checked to contain it.
  EXPECT_EQ(source.count("/dirlink/in"), 1u);
  EXPECT_EQ(source.at("/sub/$HOME/deep"), "deep");
  EXPECT_FALSE(exists(path("home"))) << "a member named $HOME is not the home directory";
  EXPECT_EQ(journaled(), 0u);
  expectBaseline();
}

TEST_F(CopyTest, AFileTakesOneReadPerBlockAndOneAtTheEnd) {
  // For a block of 4096 the file has 6144 bytes: one read of 4096, one of 2048 and one that
  // returns 0 make three reads, with a write after each of the first two.
  const uint32_t block = blockSizeOf(dir_.path());
  const std::string data(block + block / 2, 'z');
  writeFile(path("f"), data);
  unsigned reads = 0, writes = 0;
  {
    // With nth 0 no call is made to fail; the two objects serve as counters.
    SyscallFault countReads("read", {.nth = 0});
    SyscallFault countWrites("write", {.nth = 0});
    ASSERT_EQ(copy(path("f"), path("g")), QM_OK);
    // The counts are taken before the readFile below, which does reads of its own.
    reads = countReads.calls();
    writes = countWrites.calls();
  }
  EXPECT_EQ(reads, 3u);
  EXPECT_EQ(writes, 2u);
  EXPECT_EQ(readFile(path("g")), data);
  // An empty file causes no write, yet its target must still come into being.
  writeFile(path("empty"), "");
  ASSERT_EQ(copy(path("empty"), path("empty2")), QM_OK);
  EXPECT_TRUE(exists(path("empty2")));
  EXPECT_EQ(readFile(path("empty2")), "");
  expectBaseline();
}

TEST_F(CopyTest, TheTargetModeIsTheSourcesNarrowedByTheMask) {
  struct Case {
    mode_t source;
    mode_t mask;
    mode_t expected;
  };
  int n = 0;
  for (const Case& c : {Case{0600, 022, 0600}, Case{0640, 022, 0640}, Case{0755, 022, 0755}, Case{0777, 022, 0755},
                        Case{0644, 077, 0600}, Case{0444, 022, 0444}, Case{04755, 022, 0755}}) {
    const std::string from = path(numbered("m", n)), to = path(numbered("t", n));
    ++n;
    writeFile(from, "x");
    ASSERT_EQ(::chmod(from.c_str(), c.source), 0);
    ScopedUmask mask(c.mask);
    ASSERT_EQ(copy(from, to), QM_OK);
    EXPECT_EQ(modeOf(to), c.expected) << std::oct << c.source << " under " << c.mask;
  }
}

TEST_F(CopyTest, ACopiedDirectoryIsNoWiderThanItsSource) {
  // A folder and a member folder, each with its own mode, under each mask;
  // under 002 the wide modes 0777 and 0755 come out apart.
  struct Case {
    mode_t top, member, mask, expectedTop, expectedMember;
  };
  int n = 0;
  for (const Case& c : {Case{0700, 0755, 022, 0700, 0755}, Case{0777, 0750, 002, 0775, 0750},
                        Case{0775, 0777, 002, 0775, 0775}, Case{0755, 0711, 077, 0700, 0700},
                        Case{01777, 0500, 0, 0777, 0500}}) {
    const std::string from = path(numbered("d", n)), to = path(numbered("c", n));
    ++n;
    makeDirectory(from);
    makeDirectory(from + "/sub");
    writeFile(from + "/sub/f", "member");
    ASSERT_EQ(::chmod((from + "/sub/f").c_str(), 0644), 0);
    ASSERT_EQ(::chmod((from + "/sub").c_str(), c.member), 0);
    ASSERT_EQ(::chmod(from.c_str(), c.top), 0);
    ScopedUmask mask(c.mask);
    ASSERT_EQ(statusName(copy(from, to)), statusName(QM_OK));
    EXPECT_EQ(modeOf(to), c.expectedTop) << std::oct << c.top << " under " << c.mask;
    EXPECT_EQ(modeOf(to + "/sub"), c.expectedMember) << std::oct << c.member << " under " << c.mask;
    EXPECT_EQ(readFile(to + "/sub/f"), "member");
    EXPECT_EQ(modeOf(to + "/sub/f"), 0644u & ~c.mask);
  }
  // In a folder whose set-group-ID bit makes its members share its group,
  // a copied folder keeps the bit it was given.
  makeDirectory(path("shared"));
  ASSERT_EQ(::chmod(path("shared").c_str(), 02775), 0);
  ScopedUmask mask(022);
  ASSERT_EQ(copy(path("d0"), path("shared/c")), QM_OK);
  EXPECT_EQ(modeOf(path("shared/c")), 02700u);
  expectBaseline();
}

TEST_F(CopyTest, AnExistingTargetIsNeverTouched) {
  writeFile(path("src"), "new");
  writeFile(path("file"), "old");
  makeDirectory(path("dir"));
  for (const char* target : {"file", "dir"}) {
    EXPECT_EQ(statusName(copy(path("src"), path(target))), statusName(IOE_E_EXISTS)) << target;
  }
  EXPECT_EQ(readFile(path("file")), "old");
  EXPECT_TRUE(tree(path("dir")).empty());
  // A link planted at the target is not followed: nothing appears where it points.
  ASSERT_EQ(::symlink(path("elsewhere").c_str(), path("planted").c_str()), 0);
  // The link dangles, so a check that followed it would find no target and let the copy create
  // "elsewhere".
  EXPECT_EQ(statusName(copy(path("src"), path("planted"))), statusName(IOE_E_EXISTS));
  EXPECT_FALSE(exists(path("elsewhere")));
  // A dangling link in a tree is a member that cannot be found.
  makeDirectory(path("tree"));
  writeFile(path("tree/x"), "x");
  ASSERT_EQ(::symlink(path("elsewhere").c_str(), path("tree/y").c_str()), 0);
  // One member that cannot be found decides the status of the whole tree copy.
  EXPECT_EQ(statusName(copy(path("tree"), path("tree2"))), statusName(IOE_E_NOTFOUND));
  expectBaseline();
}

TEST_F(CopyTest, RefusalsAndMissingNames) {
  writeFile(path("src"), "x");
  struct Case {
    std::string from, to;
    QMStatus expected;
    size_t journal;
  };
  // In order: a source that is not there, a target whose parent directory is missing, and a source
  // path that runs through a regular file. Only the last two leave a journal entry.
  for (const Case& c : {Case{path("missing"), path("t1"), IOE_E_NOTFOUND, 0},
                        Case{path("src"), path("missing/x"), IOE_E_FAILED, 1},
                        Case{path("src/x"), path("t2"), IOE_E_SYSTEM, 1}}) {
    journal_->clear();
    EXPECT_EQ(statusName(copy(c.from, c.to)), statusName(c.expected)) << c.from << " -> " << c.to;
    EXPECT_EQ(journaled(), c.journal) << c.from << " -> " << c.to;
    EXPECT_FALSE(exists(c.to));
  }
  const std::u32string name = qm(path("src"));
  // From here each call spoils one argument and keeps the rest valid, so the status belongs to
  // that argument. A length of 0 is refused in the same way as a null name.
  EXPECT_EQ(bkioecopy(nullptr, units(name), length(name), units(name), length(name)), IOE_E_BADHANDLE);
  EXPECT_EQ(bkioecopy(ext(), nullptr, 1, units(name), length(name)), IOE_E_BADARG);
  EXPECT_EQ(bkioecopy(ext(), units(name), length(name), nullptr, 1), IOE_E_BADARG);
  EXPECT_EQ(bkioecopy(ext(), units(name), 0, units(name), length(name)), IOE_E_BADARG);
  EXPECT_EQ(bkioecopy(ext(), units(name), length(name), units(name), 0), IOE_E_BADARG);
  expectBaseline();
}

TEST_F(CopyTest, OnlyASourceKnownNotToBeADirectoryIsCopiedAsAFile) {
  makeDirectory(path("tree"));
  writeFile(path("tree/f"), "x");
  // The source's directory test, which fails (the target's existence test is a stat64).
  QMStatus status;
  {
    SyscallFault fault("fstatat64", {.nth = 1, .error = ENOMEM});
    status = copy(path("tree"), path("t"));
    EXPECT_EQ(fault.injected(), 1u);
  }
  EXPECT_EQ(statusName(status), statusName(IOE_E_SYSTEM));
  EXPECT_FALSE(exists(path("t"))) << "nothing is made for a source of unknown kind";
  EXPECT_EQ(journaled(), 1u);
  expectBaseline();
}

TEST_F(CopyTest, PipesAndDevicesAreNotCopied) {
  makeDirectory(path("tree"));
  ASSERT_EQ(::mkfifo(path("tree/pipe").c_str(), 0644), 0);
  // A copy that opened the pipe would wait for a writer for ever: the alarm
  // ends the test binary instead.
  ::alarm(20);
  EXPECT_EQ(statusName(copy(path("tree"), path("t1"))), statusName(IOE_E_NOTSUPPORTED)) << "no open that waits";
  ::alarm(0);
  EXPECT_FALSE(exists(path("t1/pipe")));
  // This device never reports an end of data, so it has to be refused by its kind and not by
  // reading it.
  EXPECT_EQ(statusName(copy("/dev/zero", path("t2"))), statusName(IOE_E_NOTSUPPORTED)) << "no copy without end";
  EXPECT_FALSE(exists(path("t2")));
  expectBaseline();
}

TEST_F(CopyTest, PermissionFailuresForReal) {
  writeFile(path("secret"), "x");
  ::chmod(path("secret").c_str(), 0600);
  makeDirectory(path("locked"));
  writeFile(path("locked/in"), "x");
  ::chmod(path("locked").c_str(), 0700);
  makeDirectory(path("readonly"));
  ::chmod(path("readonly").c_str(), 0555);
  writeFile(path("open"), "x");
  ::chmod(path("open").c_str(), 0644);
  makeDirectory(path("tree"));
  makeDirectory(path("tree/closed"));
  ::chmod(path("tree/closed").c_str(), 0000);
  ::chmod(path("tree").c_str(), 0755);
  // The superuser passes ordinary permission checks, so the copies run without privileges;
  // otherwise the modes set above would refuse nothing.
  ASSERT_NO_FATAL_FAILURE(runUnprivileged([&] {
    IoeExtension* extension = ext();
    auto run = [&](const std::string& from, const std::string& to) {
      const std::u32string source = qm(from), target = qm(to);
      return bkioecopy(extension, units(source), length(source), units(target), length(target));
    };
    EXPECT_EQ(statusName(run(path("secret"), path("t1"))), statusName(IOE_E_ACCESS));
    EXPECT_FALSE(exists(path("t1")));
    EXPECT_EQ(statusName(run(path("locked"), path("t2"))), statusName(IOE_E_ACCESS)) << "a directory that cannot be read";
    EXPECT_EQ(statusName(run(path("locked/in"), path("t3"))), statusName(IOE_E_ACCESS))
        << "a source whose directory cannot be searched is no file to copy";
    EXPECT_FALSE(exists(path("t3")));
    // Here the source is readable, and the refusal comes from the target's directory, which allows
    // no new entries; the next call repeats this with a tree.
    EXPECT_EQ(statusName(run(path("open"), path("readonly/t4"))), statusName(IOE_E_ACCESS));
    EXPECT_EQ(statusName(run(path("tree"), path("readonly/t5"))), statusName(IOE_E_ACCESS));
    EXPECT_EQ(statusName(run(path("tree"), path("t6"))), statusName(IOE_E_ACCESS)) << "a member that cannot be read";
    // The target's directory for "closed" is made before the attempt to read the source's fails,
    // and a failed tree copy does not remove what it made.
    EXPECT_TRUE(exists(path("t6/closed"))) << "what was made before the failure stays";
  }));
}

TEST_F(CopyTest, AFullDiskLeavesThePartialTarget) {
  SmallTmpfs small(path("small"), "64k");
  ASSERT_TRUE(small.mounted()) << std::strerror(small.error());
  // Four times the 64 KiB of the mounted file system, so the copy must run out of space part of
  // the way through.
  const std::string data(256 * 1024, 'q');
  writeFile(path("big"), data);
  EXPECT_EQ(statusName(copy(path("big"), path("small/big"))), statusName(IOE_E_NOSPACE));
  const std::string partial = readFile(path("small/big"));
  EXPECT_GT(partial.size(), 0u);
  EXPECT_LT(partial.size(), data.size());
  // What was written has to be an exact prefix of the source, with no gap or repeated block.
  EXPECT_EQ(partial, data.substr(0, partial.size()));
  EXPECT_EQ(journaled(), 0u);
  expectBaseline();
}

TEST_F(CopyTest, AReadOnlyFileSystemRefuses) {
  SmallTmpfs readOnly(path("ro"), "64k", MS_RDONLY);
  ASSERT_TRUE(readOnly.mounted()) << std::strerror(readOnly.error());
  writeFile(path("f"), "x");
  makeDirectory(path("d"));
  // A file is refused when its target is created, a tree when its top directory is made; both must
  // give the same status.
  EXPECT_EQ(statusName(copy(path("f"), path("ro/f"))), statusName(IOE_E_ACCESS));
  EXPECT_EQ(statusName(copy(path("d"), path("ro/d"))), statusName(IOE_E_ACCESS));
  expectBaseline();
}

TEST_F(CopyTest, ATreeThatReachesItselfEnds) {
  makeDirectory(path("loop"));
  writeFile(path("loop/f"), "x");
  ASSERT_EQ(::symlink(path("loop").c_str(), path("loop/again").c_str()), 0);
  const QMStatus throughLink = copy(path("loop"), path("copy"));
  // Each level adds "/again" to the path, so the copy ends either when the name grows too long or
  // when the system refuses a path with too many links. Which limit comes first is not fixed, so
  // both statuses pass.
  EXPECT_TRUE(throughLink == IOE_E_NAMETOOLONG || throughLink == IOE_E_SYSTEM) << statusName(throughLink);
  makeDirectory(path("self"));
  writeFile(path("self/f"), "x");
  // The target becomes a member of its own source, so each level finds another "inner" to copy. No
  // link is involved, which leaves the length of the name as the only limit.
  EXPECT_EQ(statusName(copy(path("self"), path("self/inner"))), statusName(IOE_E_NAMETOOLONG));
  expectBaseline();
}

TEST_F(CopyTest, FileErrorsMapByTheirNumber) {
  writeFile(path("src"), std::string(10000, 's'));
  struct Row {
    const char* call;
    unsigned nth;
    int error;
    QMStatus expected;
    bool journaled;
    bool targetMade;
    int shortCount = -1;  // at least 0: the call takes at most this many bytes instead of failing
  };
  int n = 0;
  for (const Row& row : {
           Row{"openat64", 1, EACCES, IOE_E_ACCESS, false, false},
           Row{"openat64", 1, EROFS, IOE_E_ACCESS, false, false},
           Row{"openat64", 1, ENOTDIR, IOE_E_PATHNOTFOUND, false, false},
           Row{"openat64", 1, ETXTBSY, IOE_E_INUSE, false, false},
           Row{"openat64", 1, ENOENT, IOE_E_FAILED, true, false},
           Row{"fstat64", 1, EIO, IOE_E_SYSTEM, true, false},
           Row{"openat64", 2, EEXIST, IOE_E_EXISTS, false, false},
           Row{"openat64", 2, EMFILE, IOE_E_FAILED, true, false},
           Row{"read", 1, EIO, IOE_E_FAILED, true, true},
           Row{"write", 1, ENXIO, IOE_E_NOTSUPPORTED, false, true},
           Row{"write", 1, ENOSPC, IOE_E_NOSPACE, false, true},
           Row{"write", 1, EDQUOT, IOE_E_NOSPACE, false, true},
           Row{"write", 1, EIO, IOE_E_FAILED, true, true},
           // A write that takes nothing would be repeated without end.
           Row{"write", 1, 0, IOE_E_NOSPACE, false, true, 0},
           Row{"close", 1, EIO, IOE_E_FAILED, true, true},
       }) {
    journal_->clear();
    const std::string target = path(numbered("t", n++));
    QMStatus status;
    {
      SyscallFault fault(row.call, {.nth = row.nth, .error = row.error, .shortCount = row.shortCount});
      status = copy(path("src"), target);
    }
    EXPECT_EQ(statusName(status), statusName(row.expected)) << row.call << " " << row.nth << " " << row.error;
    EXPECT_EQ(journaled(), row.journaled ? 1u : 0u) << row.call << " " << row.error;
    EXPECT_EQ(exists(target), row.targetMade) << row.call << " " << row.error;
    expectBaseline();
  }
}

TEST_F(CopyTest, InterruptedAndShortTransfersComplete) {
  const std::string data(20000, 'i');
  writeFile(path("src"), data);
  {
    SyscallFault interrupted("read", {.nth = 1, .error = EINTR});
    // Each write takes at most 1000 bytes, so the 20000 bytes need at least 20 writes, and each
    // must continue exactly where the one before stopped.
    SyscallFault shortWrites("write", {.persistent = true, .shortCount = 1000});
    ASSERT_EQ(copy(path("src"), path("dst")), QM_OK);
    // Confirms that the interruption happened; the copy succeeds only if the interrupted read is
    // repeated.
    EXPECT_EQ(interrupted.injected(), 1u);
  }
  EXPECT_EQ(readFile(path("dst")), data);
  expectBaseline();
}

TEST_F(CopyTest, DirectoryErrorsMapByTheirNumber) {
  makeDirectory(path("tree"));
  writeFile(path("tree/f"), "x");
  struct Row {
    const char* call;
    int error;
    QMStatus expected;
    bool journaled;
    unsigned nth = 1;
  };
  int n = 0;
  for (const Row& row : {
           Row{"mkdirat", EACCES, IOE_E_ACCESS, false},
           Row{"mkdirat", EPERM, IOE_E_ACCESS, false},
           Row{"mkdirat", EROFS, IOE_E_ACCESS, false},
           Row{"mkdirat", ENOENT, IOE_E_PATHNOTFOUND, false},
           Row{"mkdirat", ENOTDIR, IOE_E_PATHNOTFOUND, false},
           Row{"mkdirat", EEXIST, IOE_E_EXISTS, false},
           Row{"mkdirat", ENOSPC, IOE_E_NOSPACE, false},
           Row{"mkdirat", EIO, IOE_E_SYSTEM, true},
           // The target directory's open, then the source directory's.
           Row{"openat64", EACCES, IOE_E_ACCESS, false},
           Row{"openat64", EMFILE, IOE_E_SYSTEM, true},
           Row{"openat64", EACCES, IOE_E_ACCESS, false, 2},
           Row{"openat64", ENOENT, IOE_E_NOTFOUND, false, 2},
           Row{"fdopendir", EMFILE, IOE_E_SYSTEM, true},
           Row{"readdir64", EIO, IOE_E_SYSTEM, true},
       }) {
    journal_->clear();
    const std::string target = path(numbered("t", n++));
    QMStatus status;
    {
      SyscallFault fault(row.call, {.nth = row.nth, .error = row.error});
      status = copy(path("tree"), target);
    }
    EXPECT_EQ(statusName(status), statusName(row.expected)) << row.call << " " << row.nth << " " << row.error;
    EXPECT_EQ(journaled(), row.journaled ? 1u : 0u) << row.call << " " << row.nth << " " << row.error;
    EXPECT_FALSE(exists(target + "/f")) << row.call << " " << row.nth << " " << row.error;
    expectBaseline();
  }
}

// Exchanges two names at once.
void swapNames(const std::string& a, const std::string& b) {
  ASSERT_EQ(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0) << a << " " << b;
}

// A source that is exchanged, between the copy's test and its open, for a
// link to a private file or for a pipe: at that one moment, then again and
// again while copies run.  Whatever was opened decides: the private bytes
// come out with the private mode, never with the decoy's, and a pipe is
// refused once open, with no target made.
TEST_F(CopyTest, ASourceSwappedBeforeItsOpenIsCopiedAsWhatWasOpened) {
  writeFile(path("secret"), "secret bytes");
  ASSERT_EQ(::chmod(path("secret").c_str(), 0600), 0);
  ScopedUmask mask(022);
  const std::string target = path("t");
  // A copy's result: the decoy's bytes and mode, the private ones, or a
  // refusal that made nothing.  Returns what it found.
  auto expectCopiedAsOpened = [&](QMStatus status) -> std::string {
    if (status == IOE_E_NOTSUPPORTED) {
      EXPECT_FALSE(exists(target));
      return "refused";
    }
    EXPECT_EQ(statusName(status), statusName(QM_OK));
    const std::string bytes = readFile(target);
    EXPECT_EQ(modeOf(target), bytes == "secret bytes" ? 0600u : 0644u) << bytes;
    if (bytes != "secret bytes") {
      EXPECT_EQ(bytes, "decoy");
    }
    ::unlink(target.c_str());
    return bytes == "secret bytes" ? "private" : "decoy";
  };
  struct Case {
    const char* swappedIn;
    std::function<void(const std::string&)> make;
    const char* atTheOpen;  // what a swap right before the source's open gives
  };
  for (const Case& c : {Case{"a link to a private file",
                             [&](const std::string& at) { ASSERT_EQ(::symlink(path("secret").c_str(), at.c_str()), 0); },
                             "private"},
                        Case{"a pipe", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); },
                             "refused"}}) {
    SCOPED_TRACE(c.swappedIn);
    writeFile(path("src"), "decoy");
    ASSERT_EQ(::chmod(path("src").c_str(), 0644), 0);
    c.make(path("other"));
    {
      // The source's open is the copy's first openat.
      SyscallFault atTheOpen("openat64", {.before = [&] { swapNames(path("src"), path("other")); }});
      EXPECT_EQ(expectCopiedAsOpened(copy(path("src"), target)), c.atTheOpen);
      EXPECT_EQ(atTheOpen.injected(), 1u);
    }
    std::map<std::string, int> found;
    {
      Exchanger exchanger(path("src"), path("other"));
      for (int round = 0; round < 1000 && !HasFailure(); ++round) ++found[expectCopiedAsOpened(copy(path("src"), target))];
    }
    ASSERT_EQ(::unlink(path("src").c_str()), 0);
    ASSERT_EQ(::unlink(path("other").c_str()), 0);
    RecordProperty(c.swappedIn, (testing::Message() << found["decoy"] << " decoy, " << found["private"] << " private, "
                                                    << found["refused"] << " refused")
                                    .GetString());
  }
  expectBaseline();
}

// A target folder the copy has just made is exchanged for a link to a
// private folder: right before the copy opens it (the top folder, then a
// member folder), and again and again while copies run; or a member folder
// is moved into the private folder before the copy goes back up from it.
// Every member is made through its target folder's own descriptor, a
// folder is opened without following a link, and the folder above is known
// again by its device and inode: nothing lands in the private folder, and
// its mode stays.
TEST_F(CopyTest, ATargetFolderSwappedForALinkIsNeverWrittenThrough) {
  makeDirectory(path("private"));
  ASSERT_EQ(::chmod(path("private").c_str(), 0711), 0);
  makeDirectory(path("chain"));
  makeDirectory(path("chain/sub"));
  writeFile(path("chain/sub/f"), "f");
  auto swapForLink = [&](const std::string& folder) {
    ASSERT_EQ(::symlink(path("private").c_str(), path("link").c_str()), 0);
    swapNames(folder, path("link"));
  };
  // The opens of a copy of chain: its target, chain, sub's target, sub,
  // sub/f and its target, and the target again through sub's "..".
  struct Moment {
    unsigned open;
    std::function<void()> change;
    std::map<std::string, std::string> privateHolds;
  };
  for (const Moment& m : {Moment{1, [&] { swapForLink(path("dst")); }, {}},
                          Moment{3, [&] { swapForLink(path("dst/sub")); }, {}},
                          Moment{7, [&] { ASSERT_EQ(::rename(path("dst/sub").c_str(), path("private/sub").c_str()), 0); },
                                 {{"/sub", "/"}, {"/sub/f", "f"}}}}) {
    SCOPED_TRACE(m.open);
    QMStatus status;
    {
      SyscallFault atTheOpen("openat64", {.nth = m.open, .before = m.change});
      status = copy(path("chain"), path("dst"));
      EXPECT_EQ(atTheOpen.injected(), 1u);
    }
    EXPECT_EQ(statusName(status), statusName(IOE_E_NOTFOUND)) << "the target folder is not the one made";
    EXPECT_EQ(tree(path("private")), m.privateHolds);
    EXPECT_EQ(modeOf(path("private")), 0711u);
    removeTree(path("link"));
    removeTree(path("dst"));
    removeTree(path("private/sub"));
  }

  makeDirectory(path("src"));
  makeDirectory(path("src/sub"));
  for (const char* name : {"a", "b", "c", "sub/d", "sub/e"}) writeFile(path("src/") + name, name);
  const auto source = tree(path("src"));
  std::map<std::string, int> found;
  for (int round = 0; round < 200 && !HasFailure(); ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(::symlink(path("private").c_str(), path("link").c_str()), 0);
    QMStatus status;
    {
      Exchanger exchanger(path("dst"), path("link"));
      status = copy(path("src"), path("dst"));
    }
    ASSERT_TRUE(tree(path("private")).empty()) << statusName(status);
    // The folder that was made is under one of the two names, the link under the other.
    struct stat info {};
    const std::string made = ::lstat(path("dst").c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? "dst" : "link";
    EXPECT_TRUE(status == QM_OK || status == IOE_E_NOTFOUND) << statusName(status);
    ++found[statusName(status)];
    if (status == QM_OK) {
      EXPECT_EQ(tree(path(made)), source);
    }
    removeTree(path("dst"));
    removeTree(path("link"));
  }
  RecordProperty("rounds", (testing::Message() << found[statusName(QM_OK)] << " copied, "
                                               << found[statusName(IOE_E_NOTFOUND)] << " refused")
                               .GetString());
  expectBaseline();
}

// The highest descriptor number the process holds.
int highestDescriptor() {
  int highest = -1;
  DIR* listing = ::opendir("/proc/self/fd");
  if (listing == nullptr) return 1024;
  while (const dirent* entry = ::readdir(listing))
    if (entry->d_name[0] != '.') highest = std::max(highest, std::atoi(entry->d_name));
  ::closedir(listing);
  return highest;
}

// Lowers the soft limit of open descriptors for its lifetime.
class ScopedDescriptorLimit {
 public:
  explicit ScopedDescriptorLimit(rlim_t limit) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    struct rlimit lowered = saved_;
    lowered.rlim_cur = limit;
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~ScopedDescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  struct rlimit saved_ {};
};

// The deepest tree whose member paths fit 1024 characters is copied on a
// 64 KiB stack, holding about one descriptor a level: the walk does not
// grow the stack with the depth, and only the deepest target folder is
// kept open.  One level more is refused where the member path grows too
// long.
TEST_F(CopyTest, TheDeepestTreeTheMemberPathAllowsIsCopiedOnASmallStack) {
  const std::string root = path("r"), target = path("c");
  makeDirectory(root);
  // Every member path up to "/f" fits 1024 characters, in source and target alike.
  const int levels = static_cast<int>((1024 - root.size() - 2) / 2);
  ASSERT_GT(levels, 480);
  ASSERT_NO_FATAL_FAILURE(makeDeepTree(root, levels, "deep"));
  QMStatus status = 0xFFFFFFFFu;
  {
    ScopedDescriptorLimit limit(static_cast<rlim_t>(highestDescriptor() + 1 + levels + 16));
    runOnStack(64 * 1024, [&] { status = copy(root, target); });
  }
  EXPECT_EQ(statusName(status), statusName(QM_OK));
  EXPECT_EQ(readFile(deepFile(target, levels)), "deep");
  removeTree(target);

  removeTree(root);
  makeDirectory(root);
  ASSERT_NO_FATAL_FAILURE(makeDeepTree(root, levels + 1, "too deep"));
  runOnStack(64 * 1024, [&] { status = copy(root, target); });
  EXPECT_EQ(statusName(status), statusName(IOE_E_NAMETOOLONG));
  EXPECT_TRUE(exists(target + "/d")) << "the levels above stay";
  EXPECT_FALSE(exists(deepFile(target, levels + 1)));
  removeTree(target);
  removeTree(root);
  expectBaseline();
}

}  // namespace
}  // namespace qmtest
