// The member list of a handle and the directory list of a path: kinds,
// modes, hidden names, the shared stream, and the release of every record.
#include <sys/stat.h>

#include <fcntl.h>

#include <cmath>
#include <functional>
#include <map>
#include <set>

#include "dir/dir_fixture.h"
#include "qmioe/fs.h"
#include "support/address_limit.h"
#include "support/syscall_fault.h"

namespace qmtest {
namespace {

// Checks two listings of a directory against files made on disk: one that drains an open handle,
// and one that starts from a path or a kind such as home or root. The fixture lays down the same
// three entries for each test, which adds what it needs, asks for a list, turns it into plain
// records and compares names, counts and attributes. The directory list puts a record for the
// directory itself in front of the members; the member list has no such head. A list is destroyed
// before the baseline check, since its records count as live until then.
class ListTest : public DirTest {
 protected:
  // Later checks depend on these entries: "a" is 5 bytes long, "b" is the only directory, and
  // ".hidden" may appear only when hidden names are asked for.
  void SetUp() override {
    DirTest::SetUp();
    writeFile(path("a"), "12345");
    makeDirectory(path("b"));
    writeFile(path(".hidden"), "");
  }

  // Calls through the handle's own function pointer. A null pool is replaced by the extension's,
  // so a test that wants to pass a null pool has to call the exported function itself.
  QMList* memberList(IoeDirHandle* handle, uint32_t mode, int64_t* count, QMStatus* status, QMPool* pool = nullptr) {
    return handle->memberlist(handle, pool != nullptr ? pool : ext()->pool, mode, count, status);
  }
};

// The flags act when the handle is opened and the mode when the list is made, so each case opens a
// handle of its own.
TEST_F(ListTest, MemberListNamesByMode) {
  struct Case {
    uint32_t flags;
    uint32_t mode;
    std::vector<std::string> expected;
  };
  const std::string a = path("a"), b = path("b");
  // Only the hidden flag brings in ".", ".." and ".hidden", which makes five names instead of two.
  // The full path mode changes the names but not which members appear.
  for (const Case& c : {Case{0, 0, {"a", "b"}}, Case{IOE_DIR_HIDDEN, 0, {".", "..", ".hidden", "a", "b"}},
                        Case{0, IOE_LIST_FULLPATH, {a, b}}}) {
    IoeDirHandle* handle = openOk(dir_.path(), c.flags);
    ASSERT_NE(handle, nullptr);
    // Count and status start at values that a successful call cannot leave behind, so an output
    // that was never written fails the checks below.
    int64_t count = -1;
    QMStatus status = 1;
    QMList* list = memberList(handle, c.mode, &count, &status);
    ASSERT_NE(list, nullptr) << statusName(status);
    EXPECT_EQ(status, QM_OK);
    EXPECT_EQ(qmhost::listName(list), "QMIOE MemberList");
    EXPECT_EQ(qmhost::listAttributes(list), (std::array<uint32_t, 6>{2, 0, 1, 0, 0, 0}));
    const std::vector<Listed> records = listed(list);
    EXPECT_EQ(count, static_cast<int64_t>(c.expected.size()));
    EXPECT_EQ(names(records), c.expected) << c.flags << "/" << c.mode;
    for (const Listed& record : records) {
      // Without the attribute mode a record carries no attribute list, and it remembers the pool
      // that was handed to the call.
      EXPECT_EQ(record.info, nullptr);
      EXPECT_EQ(record.pool, ext()->pool);
    }
    list->Destroy(list);
    EXPECT_EQ(handle->close(handle), QM_OK);
    expectBaseline();
  }
}

TEST_F(ListTest, MemberListWithAttributeLists) {
  const std::string a = path("a"), b = path("b"), dollar = path("$HOME");
  writeFile(dollar, "123");
  // Links are described by what they name.
  const std::string toA = path("toA"), toB = path("toB");
  ASSERT_EQ(::symlink("a", toA.c_str()), 0);
  ASSERT_EQ(::symlink(b.c_str(), toB.c_str()), 0);
  ScopedEnv env;
  env.set("HOME", b);
  for (uint32_t mode : {IOE_LIST_ATTRIBUTES, IOE_LIST_ATTRIBUTES | IOE_LIST_FULLPATH}) {
    QMPool* pool = host().extensionHost()->CreatePool(host().extensionHost(), nullptr, 0, "caller");
    IoeDirHandle* handle = openOk(dir_.path());
    ASSERT_NE(handle, nullptr);
    int64_t count = 0;
    QMStatus status = 1;
    QMList* list = memberList(handle, mode, &count, &status, pool);
    ASSERT_NE(list, nullptr) << statusName(status);
    const std::vector<Listed> records = listed(list);
    EXPECT_EQ(names(records), (std::vector<std::string>{dollar, a, b, toA, toB})) << "names are full paths";
    for (const Listed& record : records) {
      ASSERT_NE(record.info, nullptr);
      EXPECT_EQ(qmhost::listName(record.info), "QMIOE Info");
      const auto items = qmhost::listItems(record.info);
      ASSERT_EQ(items.size(), 3u);
      const auto* size = static_cast<const IoeAttribute*>(items[0].data);
      const auto* isDir = static_cast<const IoeAttribute*>(items[2].data);
      EXPECT_EQ(size->attributeId, IOE_ATTR_FILESIZE);
      EXPECT_EQ(isDir->value.words[0], record.name == b || record.name == toB ? 1u : 0u) << record.name;
      if (record.name == a || record.name == toA) {
        EXPECT_EQ(size->value.i64, 5) << record.name;
      }
      if (record.name == dollar) {
        EXPECT_EQ(size->value.i64, 3) << "the member itself, not what $HOME names";
      }
      EXPECT_EQ(static_cast<const IoeAttribute*>(items[0].data)->pool, pool);
    }
    list->Destroy(list);
    handle->close(handle);
    EXPECT_EQ(host().accounting().liveBlocks(pool), 0u) << "records, names and attribute lists all went";
    pool->Destroy(pool);
    expectBaseline();
  }
}

// One read takes one of the two names, and the list must then hold just the other: both advance
// the same position in the directory.
TEST_F(ListTest, MemberListSharesTheStreamWithRead) {
  IoeDirHandle* handle = openOk(dir_.path());
  ASSERT_NE(handle, nullptr);
  QMChar buffer[64];
  // The length goes in as the room in the buffer and comes back as the length of the name, both in
  // characters.
  int32_t length = 64;
  ASSERT_EQ(handle->readdir(handle, buffer, &length), QM_OK);
  const std::string first = utf8(buffer, static_cast<uint32_t>(length));
  int64_t count = -1;
  QMStatus status = 1;
  QMList* list = memberList(handle, 0, &count, &status);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(count, 1);
  const std::vector<std::string> rest = names(listed(list));
  ASSERT_EQ(rest.size(), 1u);
  // The system may return "a" or "b" first, so the test asks only that the two names differ.
  EXPECT_NE(rest[0], first);
  list->Destroy(list);
  // The stream is at its end: no list, no failure, and reads say so.
  count = -1;
  status = 1;
  // A null list is no failure by itself: at the end of the stream it comes with QM_OK and a count
  // of 0, so a caller has to look at the status as well.
  EXPECT_EQ(memberList(handle, 0, &count, &status), nullptr);
  EXPECT_EQ(status, QM_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(handle->readdir(handle, buffer, &length), IOE_E_EOF);
  EXPECT_EQ(handle->close(handle), QM_OK);
  expectBaseline();
}

TEST_F(ListTest, MemberListRefusals) {
  IoeDirHandle* handle = openOk(dir_.path());
  ASSERT_NE(handle, nullptr);
  int64_t count = -1;
  QMStatus status = 0;
  // Called directly, because the fixture's helper would put the extension's pool in place of the
  // null one.
  EXPECT_EQ(qmioedirectorymemberlist(handle, nullptr, 0, &count, &status), nullptr);
  EXPECT_EQ(status, IOE_E_FAILED);
  EXPECT_EQ(qmioedirectorymemberlist(nullptr, ext()->pool, 0, &count, &status), nullptr);
  EXPECT_EQ(status, IOE_E_FAILED);
  {
    // The first entry is read normally and the second read fails, so the listing breaks off midway
    // and must return no partial list. The block ends the fault before the handle is closed.
    SyscallFault fault("readdir64", {.nth = 2, .error = EIO});
    EXPECT_EQ(memberList(handle, 0, &count, &status), nullptr);
  }
  EXPECT_EQ(statusName(status), statusName(IOE_E_SYSTEM));
  EXPECT_EQ(journaled(), 1u) << "the extension's journal has the system text";
  EXPECT_EQ(handle->close(handle), QM_OK);
  // A directory whose path exceeds 1024 characters opens as it stands, but
  // its members are not listed.
  std::string deep = dir_.path();
  // Each round adds a slash and 200 characters and makes one level, since mkdir does not create
  // missing parents. From a path of 24 characters, for example, five rounds give 1029 and the loop
  // ends.
  while (deep.size() <= 1024) {
    deep += "/" + std::string(200, 'd');
    ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0);
  }
  // A member is present, so the refusal below cannot be mistaken for the result of an empty
  // directory.
  writeFile(deep + "/m", "");
  handle = openOk(deep, IOE_DIR_OSPATH);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(memberList(handle, 0, &count, &status), nullptr);
  EXPECT_EQ(statusName(status), statusName(IOE_E_NAMETOOLONG));
  EXPECT_EQ(handle->close(handle), QM_OK);
  expectBaseline();
}

// A member's full path may have exactly 1024 characters, in both
// listings; one more is refused.
TEST_F(ListTest, AFullPathOf1024CharactersIsListed) {
  std::string deep = dir_.path();
  while (deep.size() < 800) {
    deep += "/" + std::string(100, 'd');
    ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0);
  }
  struct Row {
    size_t fullPath;
    QMStatus status;
  };
  for (const Row& row : {Row{1024, QM_OK}, Row{1025, IOE_E_NAMETOOLONG}}) {
    SCOPED_TRACE(row.fullPath);
    const std::string member = deep + "/" + std::string(row.fullPath - deep.size() - 1, 'm');
    ASSERT_EQ(member.size(), row.fullPath);
    writeFile(member, "");
    IoeDirHandle* handle = openOk(deep);
    ASSERT_NE(handle, nullptr);
    int64_t count = 0;
    QMStatus status = 1;
    QMList* members = handle->memberlist(handle, ext()->pool, IOE_LIST_FULLPATH, &count, &status);
    EXPECT_EQ(statusName(status), statusName(row.status));
    EXPECT_EQ(names(listed(members)), row.status == QM_OK ? std::vector<std::string>{member}
                                                          : std::vector<std::string>{});
    if (members != nullptr) members->Destroy(members);
    EXPECT_EQ(handle->close(handle), QM_OK);
    status = 1;
    QMList* directory = directoryList(deep, IOE_LIST_PATH, IOE_LIST_FULLPATH, &count, &status);
    EXPECT_EQ(statusName(status), statusName(row.status));
    EXPECT_EQ(names(listed(directory), 1), row.status == QM_OK ? std::vector<std::string>{member}
                                                               : std::vector<std::string>{});
    if (directory != nullptr) directory->Destroy(directory);
    ASSERT_EQ(::unlink(member.c_str()), 0);
    expectBaseline();
  }
}

// Runs the path, parent and home kinds through the same checks on the head record and on the
// members behind it.
TEST_F(ListTest, DirectoryListKindsAndNames) {
  // Gives the home directory a member that no other directory here has, so a listing of the wrong
  // place is noticed.
  writeFile(path("b") + "/inner", "");
  ScopedEnv env;
  env.set("HOME", path("b"));
  struct Case {
    std::string where;
    uint32_t kind;
    uint32_t mode;
    std::string head;
    std::vector<std::string> members;
  };
  const std::string a = path("a"), b = path("b");
  // A trailing slash is dropped from the head's name, the parent kind lists the directory that
  // holds the given path, and the home kind takes its place from HOME and needs no path.
  const std::vector<Case> cases = {
      {dir_.path(), IOE_LIST_PATH, 0, dir_.path(), {"a", "b"}},
      {dir_.path() + "/", IOE_LIST_PATH, 0, dir_.path(), {"a", "b"}},
      {dir_.path(), IOE_LIST_PATH, IOE_LIST_FULLPATH, dir_.path(), {a, b}},
      {path("a"), IOE_LIST_PARENT, 0, dir_.path(), {"a", "b"}},
      {"", IOE_LIST_HOME, 0, b, {"inner"}},
      {"", IOE_LIST_HOME, IOE_LIST_FULLPATH, b, {b + "/inner"}},
  };
  for (const Case& c : cases) {
    int64_t count = -1;
    QMStatus status = 1;
    QMList* list = directoryList(c.where, c.kind, c.mode, &count, &status);
    ASSERT_NE(list, nullptr) << c.where << " " << statusName(status);
    EXPECT_EQ(status, QM_OK);
    EXPECT_EQ(qmhost::listName(list), "QMIOE DirectoryList");
    EXPECT_EQ(qmhost::listAttributes(list), (std::array<uint32_t, 6>{2, 0, 1, 0, 0, 0}));
    const std::vector<Listed> records = listed(list);
    ASSERT_FALSE(records.empty());
    // The count includes the head: with members "a" and "b" it is 3.
    EXPECT_EQ(count, static_cast<int64_t>(records.size()));
    EXPECT_EQ(records[0].name, c.head);
    // The head is marked as a directory even when no attributes were asked for, while its size
    // stays unknown at -1.
    EXPECT_EQ(records[0].isDir, 1u);
    EXPECT_EQ(records[0].size, -1);
    EXPECT_EQ(names(records, 1), c.members) << c.where << " kind " << c.kind << " mode " << c.mode;
    // Without the attribute mode the members keep their unknown values. Even "b", which is a
    // directory, has isDir 0 here, so a zero does not mean that the member is a file.
    for (size_t i = 1; i < records.size(); ++i) {
      EXPECT_EQ(records[i].size, -1);
      EXPECT_EQ(records[i].modTime, -1.0);
      EXPECT_EQ(records[i].auxTime, -1.0);
      EXPECT_EQ(records[i].isDir, 0u);
      EXPECT_EQ(records[i].pool, ext()->pool);
    }
    list->Destroy(list);
    expectBaseline();
  }
}

// Compares sizes, times and directory flags with values that the test set itself or read from the
// system.
TEST_F(ListTest, DirectoryListAttributes) {
  writeFile(path("$HOME"), "123");
  // The link's target does not exist, so a lookup that follows the link finds nothing, while one
  // on the link itself would return a size.
  ASSERT_EQ(::symlink(path("gone").c_str(), path("dangling").c_str()), 0);
  // The access time is left alone and only the modification time is set, to a value whose
  // converted form no longer fits in 32 signed bits.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1900000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path("a").c_str(), times, 0), 0);
  // One hour east of GMT.
  host().setTimeZoneWest(-3600);
  // The zone is given in seconds west, so -3600 lies east and local times run 3600 seconds ahead.
  const double offset = 3600.0;
  struct stat b {};
  ASSERT_EQ(::stat(path("b").c_str(), &b), 0);
  for (uint32_t mode : {IOE_LIST_ATTRIBUTES, IOE_LIST_ATTRIBUTES | IOE_LIST_FULLPATH}) {
    int64_t count = 0;
    QMStatus status = 1;
    QMList* list = directoryList(dir_.path(), IOE_LIST_PATH, mode, &count, &status);
    ASSERT_NE(list, nullptr) << statusName(status);
    std::map<std::string, Listed> byName;
    const std::vector<Listed> records = listed(list);
    // Starts at 1 to skip the head. The map makes the checks independent of the order in which
    // members are listed.
    for (size_t i = 1; i < records.size(); ++i) byName[records[i].name] = records[i];
    const std::string prefix = (mode & IOE_LIST_FULLPATH) != 0 ? dir_.path() + "/" : std::string();
    // The four are "a", "b", "$HOME" and "dangling". Checking the size first matters because
    // looking up a missing key would quietly add an empty record.
    ASSERT_EQ(byName.size(), 4u);
    const Listed& a = byName[prefix + "a"];
    EXPECT_EQ(a.size, 5);
    // The sum is 2215622800, which is above 2147483647, the largest signed 32-bit value.
    EXPECT_EQ(a.modTime, 1900000000.0 + 315619200.0 + offset) << "no 32-bit wrap";
    EXPECT_EQ(a.isDir, 0u);
    EXPECT_EQ(a.auxTime, -1.0);
    const Listed& sub = byName[prefix + "b"];
    EXPECT_EQ(sub.isDir, 1u);
    EXPECT_EQ(sub.modTime, static_cast<double>(b.st_mtim.tv_sec) + 315619200.0 + offset);
    EXPECT_EQ(byName[prefix + "$HOME"].size, 3) << "the member itself, not what $HOME names";
    const Listed& dangling = byName[prefix + "dangling"];
    EXPECT_EQ(dangling.size, -1) << "a member without a status keeps the unknown values";
    EXPECT_EQ(dangling.modTime, -1.0);
    EXPECT_EQ(dangling.isDir, 0u);
    list->Destroy(list);
    expectBaseline();
  }
}

// One member's failed lookup must not cost the caller the whole list.
TEST_F(ListTest, AFailedAttributeLookupLeavesTheMemberUnknown) {
  int64_t count = 0;
  QMStatus status = 1;
  QMList* list = nullptr;
  {
    SyscallFault fault("fstatat64", {.nth = 1, .error = EIO});
    list = directoryList(dir_.path(), IOE_LIST_PATH, IOE_LIST_ATTRIBUTES, &count, &status);
    // Confirms that the listing really went through the faulted call; otherwise the checks below
    // would say nothing about a failure.
    EXPECT_EQ(fault.injected(), 1u);
  }
  ASSERT_NE(list, nullptr) << statusName(status);
  const std::vector<Listed> records = listed(list);
  ASSERT_EQ(records.size(), 3u);
  // The order of lookups is not fixed, so either member may be the one that failed. Adding the two
  // comparisons gives 1 when exactly one size is unknown.
  EXPECT_EQ((records[1].size == -1) + (records[2].size == -1), 1) << "only the member that failed is unknown";
  // A lookup that fails for one member leaves no journal entry, unlike a failed read of the
  // directory itself.
  EXPECT_EQ(journaled(), 0u);
  list->Destroy(list);
  expectBaseline();
}

// The root's members are named without a doubled "/" in their full paths,
// by both listings.
TEST_F(ListTest, TheRootIsListed) {
  for (uint32_t mode : {0u, IOE_LIST_FULLPATH}) {
    // Putting a slash after the root without looking would give "//tmp" in the full path mode.
    const std::string tmp = mode != 0 ? "/tmp" : "tmp";
    int64_t count = -1;
    QMStatus status = 1;
    QMList* list = directoryList("", IOE_LIST_ROOT, mode, &count, &status);
    ASSERT_NE(list, nullptr) << statusName(status);
    const std::vector<Listed> records = listed(list);
    EXPECT_EQ(records[0].name, "/");
    std::vector<std::string> members = names(records, 1);
    // What else the root holds differs between machines, so only one well-known member is searched
    // for.
    EXPECT_TRUE(std::find(members.begin(), members.end(), tmp) != members.end()) << mode;
    list->Destroy(list);

    IoeDirHandle* handle = openOk("/");
    ASSERT_NE(handle, nullptr);
    list = handle->memberlist(handle, ext()->pool, mode, &count, &status);
    ASSERT_NE(list, nullptr) << statusName(status);
    members = names(listed(list));
    EXPECT_TRUE(std::find(members.begin(), members.end(), tmp) != members.end()) << mode;
    list->Destroy(list);
    EXPECT_EQ(handle->close(handle), QM_OK);
  }
  expectBaseline();
}

// Each refusal must return no list, set the count to 0 and leave nothing allocated.
TEST_F(ListTest, DirectoryListRefusals) {
  writeFile(path("file"), "");
  struct Case {
    std::string where;
    uint32_t kind;
    QMStatus expected;
  };
  // One character over the 1024 that a path may have, and absolute because of the leading slash.
  std::string longPath(1025, 'x');
  longPath[0] = '/';
  // Kinds 4 and 5 are outside the accepted range. A parent needs a last name to remove, which "/"
  // lacks, as does a path ending in a slash, even with blanks after it. A plain file given as the
  // directory is reported just like a missing one.
  for (const Case& c : {Case{dir_.path(), 5, QM_E_BADPARM}, Case{dir_.path(), 4, QM_E_BADPARM},
                        Case{"/", IOE_LIST_PARENT, IOE_E_NONAME}, Case{dir_.path() + "/", IOE_LIST_PARENT, IOE_E_NONAME},
                        Case{dir_.path() + "/  ", IOE_LIST_PARENT, IOE_E_NONAME}, Case{longPath, IOE_LIST_PATH, IOE_E_NAMETOOLONG},
                        Case{longPath, IOE_LIST_PARENT, IOE_E_NAMETOOLONG},
                        Case{path("missing"), IOE_LIST_PATH, IOE_E_NOTFOUND},
                        Case{path("file"), IOE_LIST_PATH, IOE_E_NOTFOUND}}) {
    int64_t count = -1;
    QMStatus status = 0;
    EXPECT_EQ(directoryList(c.where, c.kind, 0, &count, &status), nullptr);
    EXPECT_EQ(statusName(status), statusName(c.expected)) << c.where.substr(0, 40) << " kind " << c.kind;
    EXPECT_EQ(count, 0);
    expectBaseline();
  }
  int64_t count = -1;
  QMStatus status = 0;
  // A null extension has no function pointer to call through, so the exported function is used
  // directly.
  EXPECT_EQ(qmioedirectorylist(nullptr, nullptr, 0, 0, 0, &count, &status), nullptr);
  EXPECT_EQ(status, IOE_E_BADHANDLE);
  // A home directory that is defined but empty expands to no path at all,
  // which names no directory: neither the current one nor the root is listed.
  ScopedEnv env;
  env.set("HOME", "");
  EXPECT_EQ(directoryList("", IOE_LIST_HOME, 0, &count, &status), nullptr);
  EXPECT_EQ(statusName(status), statusName(IOE_E_NOTFOUND));
  expectBaseline();
}

// Without a kernel no host list can be made: both listings refuse, and the
// records they built are released.
TEST_F(ListTest, NoListWithoutAKernel) {
  // Opened while the kernel is still there, so that only the listing itself can fail.
  IoeDirHandle* handle = openOk(dir_.path());
  ASSERT_NE(handle, nullptr);
  QMKernel* kernel = Exported_QMHandle;
  // The pointer is global to the process. Until it is restored the test only stores results,
  // because an assertion that returned early would leave it null for the tests that follow.
  Exported_QMHandle = nullptr;
  int64_t count = -1;
  QMStatus status = 0;
  QMList* list = directoryList(dir_.path(), IOE_LIST_PATH, IOE_LIST_FULLPATH, &count, &status);
  // Both calls write to the same status and count, so the first results are saved before the
  // second call.
  const QMStatus directoryStatus = status;
  const int64_t directoryCount = count;
  count = -1;
  status = 0;
  QMList* members = memberList(handle, 0, &count, &status);
  Exported_QMHandle = kernel;
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(statusName(directoryStatus), statusName(IOE_E_BADHANDLE));
  EXPECT_EQ(directoryCount, 0);
  EXPECT_EQ(members, nullptr);
  EXPECT_EQ(statusName(status), statusName(IOE_E_BADHANDLE));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(handle->close(handle), QM_OK);
  expectBaseline();
}

// A null path of length 0 stands for the current directory, and the head still carries its full
// name.
TEST_F(ListTest, TheCurrentDirectoryWithoutAPath) {
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(path("b").c_str()), 0);
  // A relative name, which lands in "b" because of the chdir above.
  writeFile("here", "");
  int64_t count = -1;
  QMStatus status = 1;
  QMList* list = ext()->directoryList(ext(), nullptr, 0, IOE_LIST_PATH, 0, &count, &status);
  // Goes back before the list is checked, so that a failed assertion does not leave the process,
  // and the tests after this one, in a directory about to be removed.
  ASSERT_EQ(chdir(saved), 0);
  ASSERT_NE(list, nullptr) << statusName(status);
  const std::vector<Listed> records = listed(list);
  EXPECT_EQ(records[0].name, path("b"));
  EXPECT_EQ(names(records, 1), std::vector<std::string>{"here"});
  list->Destroy(list);
}

// Neither listing may expand, trim or otherwise rewrite a member's name when it returns or joins
// it.
TEST_F(ListTest, MemberNamesAreJoinedExactly) {
  // A directory of its own keeps the fixture's entries out of the expected names.
  TempDir other;
  for (const char* name : {"$HOME", "~x", "trailing "}) writeFile(other / name, "");
  for (uint32_t mode : {0u, IOE_LIST_FULLPATH}) {
    // This is byte order: "$" comes before the letters and "~" after them.
    std::vector<std::string> expected = {"$HOME", "trailing ", "~x"};
    if (mode != 0)
      for (std::string& name : expected) name = other / name;
    int64_t count = 0;
    QMStatus status = 1;
    QMList* list = directoryList(other.path(), IOE_LIST_PATH, mode, &count, &status);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(names(listed(list), 1), expected);
    list->Destroy(list);
    IoeDirHandle* handle = openOk(other.path());
    list = handle->memberlist(handle, ext()->pool, mode, &count, &status);
    ASSERT_NE(list, nullptr);
    // Compared from the first record, since a handle's list has no head to skip.
    EXPECT_EQ(names(listed(list)), expected);
    list->Destroy(list);
    handle->close(handle);
  }
  expectBaseline();
}

// Destroying a list gives back every record and every name, once each.
TEST_F(ListTest, DestroyingAListReleasesEveryRecordOnce) {
  // Makes the 20 files "c" to "v", so together with "a" and "b" there are 22 visible members.
  for (char c = 'c'; c < 'c' + 20; ++c) writeFile(path(std::string(1, c)), "");
  for (uint32_t mode : {0u, IOE_LIST_FULLPATH}) {
    int64_t count = 0;
    QMStatus status = 1;
    QMList* list = directoryList(dir_.path(), IOE_LIST_PATH, mode, &count, &status);
    ASSERT_NE(list, nullptr);
    // The head is counted too, which gives 23 entries and, at two blocks each, 46 blocks.
    EXPECT_EQ(count, 23);
    EXPECT_EQ(extraBlocks(), 2 * count) << "a record and a name per entry";
    list->Destroy(list);
    expectBaseline();

    QMPool* pool = host().extensionHost()->CreatePool(host().extensionHost(), nullptr, 0, "caller");
    IoeDirHandle* handle = openOk(dir_.path());
    // Blocks already in the caller's pool are subtracted below, so that only the list's own are
    // counted.
    const uint64_t handleBlocks = host().accounting().liveBlocks(pool);
    list = handle->memberlist(handle, pool, mode, &count, &status);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(count, 22);
    // There is no head here, so 22 members at two blocks each make 44.
    EXPECT_EQ(host().accounting().liveBlocks(pool) - handleBlocks, 2u * 22u);
    list->Destroy(list);
    // Checked with the handle still open: destroying the list alone has to empty the caller's
    // pool.
    EXPECT_EQ(host().accounting().liveBlocks(pool), 0u);
    handle->close(handle);
    pool->Destroy(pool);
    expectBaseline();
  }
}

// A listing that runs out of memory (a real address-space limit) fails and
// releases all it built, whether it runs out while it makes its records
// (QM_E_NOMEM and the like) or while it hands them to the host, which then
// adds no item (IOE_E_FAILED); with enough memory it succeeds.  No limit
// ends the process: the host's list lets no exception out through the
// library.
TEST_F(ListTest, AListThatRunsOutOfMemoryFailsAndKeepsNothing) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory leaves no address-space limit to set";
#else
  constexpr int kMembers = 20000;
  for (int i = 0; i < kMembers; ++i) {
    const int fd = ::open(path(numbered("member", i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  using Listing = std::function<QMList*(int64_t*, QMStatus*)>;
  struct Row {
    const char* listing;
    Listing list;
  } const rows[] = {
      {"directory list",
       [&](int64_t* count, QMStatus* status) { return directoryList(dir_.path(), IOE_LIST_PATH, 0, count, status); }},
      {"member list",
       [&](int64_t* count, QMStatus* status) -> QMList* {
         QMStatus opened = 0;
         IoeDirHandle* handle = open(dir_.path(), 0, &opened);
         if (handle == nullptr) {
           *status = opened;
           return nullptr;
         }
         QMList* list = memberList(handle, 0, count, status);
         handle->close(handle);
         return list;
       }},
  };
  enum Outcome { kListed, kNoItem, kOtherFailure, kLeftAlive, kWrongCount };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.listing);
    // No listing runs in this process: the memory it freed would serve the
    // children's listings beyond their limit.
    std::set<int> outcomes;
    // Steps well below the memory the items of the host's list take.
    for (size_t headroom = 0; outcomes.count(kListed) == 0 && headroom < (256u << 20); headroom += kMembers * 16) {
      const int code = exitCodeUnderAddressLimit(headroom, [&] {
        int64_t count = -1;
        QMStatus listed = 1;
        QMList* list = row.list(&count, &listed);
        liftAddressLimit();
        const bool whole = list != nullptr && listed == QM_OK && count > kMembers &&
                           static_cast<int64_t>(qmhost::listItems(list).size()) == count;
        if (list != nullptr) list->Destroy(list);
        if (!host().accounting().census().sameLive(baseline_)) return int{kLeftAlive};
        if (list != nullptr) return int{whole ? kListed : kWrongCount};
        return int{listed == IOE_E_FAILED ? kNoItem : kOtherFailure};
      });
      ASSERT_GE(code, 0) << "killed by signal " << -code << " with " << headroom << " bytes to spare";
      ASSERT_LE(code, int{kOtherFailure}) << "outcome " << code << " with " << headroom << " bytes to spare";
      outcomes.insert(code);
    }
    EXPECT_EQ(outcomes.count(kListed), 1u);
    EXPECT_EQ(outcomes.count(kNoItem), 1u) << "no limit met the hand-over to the host";
  }
  expectBaseline();
#endif
}

}  // namespace
}  // namespace qmtest
