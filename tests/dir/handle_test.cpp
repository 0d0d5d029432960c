// Directory handles: open, read, close, through the extension's slot and
// the handle's own methods.
#include <cstring>

#include "dir/dir_fixture.h"
#include "support/open_descriptors.h"
#include "support/syscall_fault.h"

namespace qmtest {
namespace {

class HandleTest : public DirTest {
 protected:
  void SetUp() override {
    DirTest::SetUp();
    // One hidden and two plain names: an open without flags is expected to deliver exactly a and
    // b, which most tests below rely on.
    for (const char* name : {".profile", "a", "b"}) writeFile(path(name), "x");
  }
};

TEST_F(HandleTest, HandleLayoutAndClose) {
  IoeDirHandle* handle = nullptr;
  QMStatus status = 1;
  handle = open(dir_.path(), 0, &status, "LABEL");
  ASSERT_EQ(statusName(status), statusName(QM_OK));
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->eyecatcher, QMIOE_EYECATCHER);
  EXPECT_STREQ(handle->name, "LABEL");
  EXPECT_EQ(handle->close, qmioedirectoryclose);
  EXPECT_EQ(handle->memberexist, qmioedirectorymemberexist);
  EXPECT_EQ(handle->memberlist, qmioedirectorymemberlist);
  EXPECT_EQ(handle->readdir, bkioereaddir);
  EXPECT_EQ(handle->empty, nullptr);
  EXPECT_EQ(handle->extension, ext());
  // The path shares the handle's pool, so destroying that one pool releases both.
  EXPECT_EQ(handle->pathPool, handle->pool);
  // Null although SetUp gave the extension a journal; the read failure test below depends on this.
  EXPECT_EQ(handle->journal, nullptr);
  EXPECT_NE(handle->dirStream, nullptr);
  EXPECT_EQ(utf8(handle->path, handle->pathLength), dir_.path());
  const qmhost::PoolInfo pool = host().accounting().pool(handle->pool);
  EXPECT_EQ(pool.name, "qmioed%d");
  // Closing destroys the pool, so its address is saved first and afterwards serves only as a key
  // into the accounting.
  QMPool* own = handle->pool;
  EXPECT_EQ(handle->close(handle), QM_OK);
  EXPECT_EQ(host().accounting().pool(own).destroyCalls, 1u);
  expectBaseline();
  EXPECT_EQ(qmioedirectoryclose(nullptr), IOE_E_BADHANDLE);
}

TEST_F(HandleTest, HiddenNamesOnlyWithTheFlag) {
  struct Case {
    uint32_t flags;
    std::vector<std::string> expected;
  };
  // The expected names stand in byte order because readAll sorts: "." is a prefix of "..", and the
  // dot in ".." sorts before the p of ".profile".
  for (const Case& c : {Case{0, {"a", "b"}}, Case{IOE_DIR_HIDDEN, {".", "..", ".profile", "a", "b"}}}) {
    IoeDirHandle* handle = openOk(dir_.path(), c.flags);
    ASSERT_NE(handle, nullptr);
    QMStatus last = QM_OK;
    EXPECT_EQ(readAll(handle, &last), c.expected) << c.flags;
    EXPECT_EQ(statusName(last), statusName(IOE_E_EOF));
    // The end stays the end.
    QMChar buffer[8];
    int32_t length = 8;
    EXPECT_EQ(handle->readdir(handle, buffer, &length), IOE_E_EOF);
    EXPECT_EQ(handle->close(handle), QM_OK);
  }
  expectBaseline();
}

// A refused name is skipped, not kept for a second try with a larger buffer.
TEST_F(HandleTest, ANameLongerThanTheBufferIsConsumed) {
  TempDir other;
  writeFile(other / "abcd", "");
  writeFile(other / "e", "");
  IoeDirHandle* handle = openOk(other.path());
  ASSERT_NE(handle, nullptr);
  QMChar buffer[16];
  std::vector<std::string> delivered;
  bool refused = false;
  for (;;) {
    // Capacity 3 refuses "abcd" and takes "e". After the refusal the capacity grows to 16, so a
    // name that had been kept would now arrive with length 4 and fail the length check below.
    int32_t length = refused ? 16 : 3;
    const QMStatus status = handle->readdir(handle, buffer, &length);
    if (status == IOE_E_BUFTOOSMALL) {
      EXPECT_EQ(length, 3) << "length is left as it was";
      refused = true;
      continue;
    }
    if (status != QM_OK) {
      EXPECT_EQ(statusName(status), statusName(IOE_E_EOF));
      break;
    }
    ASSERT_EQ(length, 1);
    delivered.push_back(utf8(buffer, 1));
  }
  // "e" comes whether it stood before or after "abcd"; "abcd" never does.
  EXPECT_TRUE(refused);
  EXPECT_EQ(delivered, std::vector<std::string>{"e"});
  EXPECT_EQ(handle->close(handle), QM_OK);
  // A capacity of exactly the name's length is enough.
  handle = openOk(other.path());
  ASSERT_NE(handle, nullptr);
  std::vector<std::string> exact;
  // One read for each of the two files. Capacity 4 just fits "abcd", and as either file may come
  // first, the names are sorted before comparing.
  for (int i = 0; i < 2; ++i) {
    int32_t length = 4;
    ASSERT_EQ(handle->readdir(handle, buffer, &length), QM_OK);
    exact.push_back(utf8(buffer, static_cast<uint32_t>(length)));
  }
  std::sort(exact.begin(), exact.end());
  EXPECT_EQ(exact, (std::vector<std::string>{"abcd", "e"}));
  EXPECT_EQ(handle->close(handle), QM_OK);
}

TEST_F(HandleTest, BadOpensKeepNothing) {
  writeFile(path("file"), "x");
  struct Case {
    std::string where;
    int32_t length;  // -2: the text's own
    QMStatus expected;
    bool nullPath = false;
  };
  const std::u32string dirText = qm(dir_.path());
  // The size sum in numbers: 4 * 0x3FFFFFFF + 4 = 0x100000000, one past the largest 32-bit value,
  // while one character less gives 0xFFFFFFFC. The text behind the pointer is far shorter than
  // that length claims, so the refusal has to come before the path is read.
  for (const Case& c : {Case{dir_.path(), 0, IOE_E_BADARG}, Case{dir_.path(), -1, IOE_E_BADARG},
                        Case{dir_.path(), 3, IOE_E_BADARG, true},
                        // The first length whose path copy (4 bytes a character and 4 more) exceeds 32 bits.
                        Case{dir_.path(), 0x3FFFFFFF, QM_E_NOMEM},
                        Case{path("file"), -2, IOE_E_NOTFOUND}, Case{path("missing"), -2, IOE_E_NOTFOUND}}) {
    const std::u32string text = qm(c.where);
    const int32_t length = c.length == -2 ? static_cast<int32_t>(text.size()) : c.length;
    // Read again for each row, so that pools created by earlier rows do not count.
    const uint64_t poolsBefore = host().accounting().poolsCreated("qmioed%d");
    // Starts as success, so an open that fails without writing its status is caught.
    QMStatus status = 0;
    EXPECT_EQ(ext()->directoryOpen(ext(), c.nullPath ? nullptr : units(text), length, 0, 0, 0, nullptr, &status),
              nullptr);
    EXPECT_EQ(statusName(status), statusName(c.expected)) << c.where << " " << c.length << " " << c.nullPath;
    // The rows for a file and a missing path may create a pool on the way; for them only the
    // return to the baseline is required.
    if (c.expected == IOE_E_BADARG || c.expected == QM_E_NOMEM) {
      EXPECT_EQ(host().accounting().poolsCreated("qmioed%d"), poolsBefore)
          << "no pool for a path that cannot be kept";
    }
    expectBaseline();
  }
  QMStatus status = 0;
  // Without a place for the status even a good path is refused. The next call shows that a null
  // extension is still reported through the status.
  EXPECT_EQ(ext()->directoryOpen(ext(), units(dirText), length(dirText), 0, 0, 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(ext()->directoryOpen(nullptr, units(dirText), length(dirText), 0, 0, 0, nullptr, &status), nullptr);
  EXPECT_EQ(status, IOE_E_BADHANDLE);
  expectBaseline();
}

// A folder literally named "$V" beside the folder v that V names: the
// handle reads, tests and lists v, or with IOE_DIR_OSPATH "$V" itself.
TEST_F(HandleTest, ThePathIsExpandedUnlessOpenedAsItStands) {
  makeDirectory(path("$V"));
  writeFile(path("$V") + "/inside", "");
  makeDirectory(path("v"));
  writeFile(path("v") + "/expanded", "");
  const std::string where = dir_.path() + "/$V";
  ScopedEnv env;
  env.set("V", "v");
  struct Row {
    uint32_t flags;
    const char* member;  // the one member of the folder the handle opens
    const char* other;   // the member of the other folder
    std::string listed;  // the member's full path in the member list
  };
  const Row rows[] = {
      {0, "expanded", "inside", path("v") + "/expanded"},
      {IOE_DIR_OSPATH, "inside", "expanded", where + "/inside"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.flags);
    IoeDirHandle* reader = openOk(where, row.flags);
    IoeDirHandle* lister = openOk(where, row.flags);
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(lister, nullptr);
    EXPECT_EQ(readAll(reader), std::vector<std::string>{row.member});
    const std::u32string member = qm(row.member), other = qm(row.other);
    EXPECT_EQ(statusName(lister->memberexist(lister, units(member), length(member))), statusName(QM_OK));
    EXPECT_EQ(statusName(lister->memberexist(lister, units(other), length(other))), statusName(IOE_E_NOTFOUND));
    int64_t count = 0;
    QMStatus status = 1;
    QMList* list = lister->memberlist(lister, ext()->pool, IOE_LIST_FULLPATH, &count, &status);
    ASSERT_NE(list, nullptr) << statusName(status);
    EXPECT_EQ(names(listed(list)), std::vector<std::string>{row.listed});
    list->Destroy(list);
    EXPECT_EQ(reader->close(reader), QM_OK);
    EXPECT_EQ(lister->close(lister), QM_OK);
  }
  expectBaseline();
}

// Errors with a status of their own leave no journal record. The others share IOE_E_SYSTEM, and
// the journal gets one record for them.
TEST_F(HandleTest, OpenErrorsMapByTheirNumber) {
  struct Row {
    int error;
    QMStatus expected;
    bool journaled;
  };
  for (const Row& row : {Row{EACCES, IOE_E_ACCESS, false}, Row{ENOENT, IOE_E_NOTFOUND, false},
                         Row{ENOTDIR, IOE_E_NOTFOUND, false}, Row{ENAMETOOLONG, IOE_E_NAMETOOLONG, false},
                         Row{EMFILE, IOE_E_SYSTEM, true}, Row{EIO, IOE_E_SYSTEM, true}}) {
    // Without this, the record from the EMFILE row would make the EIO row count 2 instead of 1.
    journal_->clear();
    QMStatus status = 0;
    IoeDirHandle* handle = nullptr;
    {
      // The block keeps the fault to this one open, so the checks after it run against the real
      // call.
      SyscallFault fault("opendir", {.error = row.error});
      handle = open(dir_.path(), 0, &status);
    }
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(statusName(status), statusName(row.expected)) << row.error;
    EXPECT_EQ(journaled(), row.journaled ? 1u : 0u) << row.error;
    expectBaseline();
  }
}

// The C library's readdir returns null both at the end and on failure, and only errno tells them
// apart. A failure must come out as IOE_E_SYSTEM, or a listing cut short would look complete.
TEST_F(HandleTest, AFailedReadIsNoEnd) {
  IoeDirHandle* handle = openOk(dir_.path());
  ASSERT_NE(handle, nullptr);
  QMChar buffer[64];
  int32_t length = 64;
  {
    SyscallFault fault("readdir64", {.error = EIO});
    EXPECT_EQ(statusName(handle->readdir(handle, buffer, &length)), statusName(IOE_E_SYSTEM));
    // Shows that the read really went through the faulted call, and that it was not retried.
    EXPECT_EQ(fault.calls(), 1u);
  }
  // The handle's journal is null: nothing is journaled.
  EXPECT_EQ(journaled(), 0u);
  EXPECT_EQ(handle->close(handle), QM_OK);
  EXPECT_EQ(bkioereaddir(nullptr, buffer, &length), IOE_E_BADHANDLE);
  EXPECT_EQ(bkioeclosedir(nullptr), IOE_E_BADHANDLE);
  EXPECT_EQ(bkioeopendir(nullptr), IOE_E_BADHANDLE);
}

// The host calls a handle's methods by their slots; a handle that has lost
// its extension or its stream refuses them without reading anything.
TEST_F(HandleTest, AHandleWithoutItsExtensionOrStreamIsRefused) {
  IoeDirHandle* handle = openOk(dir_.path());
  ASSERT_NE(handle, nullptr);
  QMChar buffer[64];
  int32_t length = 64;
  // Null arguments are refused on an intact handle too, and without using up a name, as the full
  // read further down confirms.
  EXPECT_EQ(handle->readdir(handle, nullptr, &length), IOE_E_BADARG);
  EXPECT_EQ(handle->readdir(handle, buffer, nullptr), IOE_E_BADARG);
  const std::u32string a = qm("a");
  enum class Lost { kExtension, kStream };
  struct Row {
    Lost lost;
    QMStatus memberTest;  // the member test does not use the stream
  };
  // The same handle serves both rows. Each row takes one thing away, tries the methods, and puts
  // it back.
  for (const Row& row : {Row{Lost::kExtension, IOE_E_BADHANDLE}, Row{Lost::kStream, QM_OK}}) {
    IoeExtension* extension = handle->extension;
    // dirStream points to a slot that holds the stream. This test empties the slot but leaves
    // dirStream itself set, unlike the closed handle further down, where dirStream is null.
    void* stream = *handle->dirStream;
    if (row.lost == Lost::kExtension)
      handle->extension = nullptr;
    else
      *handle->dirStream = nullptr;
    const int which = static_cast<int>(row.lost);
    // Set again so that the check after the read shows a refusal leaves the caller's length alone.
    length = 64;
    EXPECT_EQ(statusName(handle->readdir(handle, buffer, &length)), statusName(IOE_E_BADHANDLE)) << which;
    EXPECT_EQ(length, 64) << which;
    EXPECT_EQ(statusName(handle->memberexist(handle, units(a), 1)), statusName(row.memberTest)) << which;
    // Neither start value is the expected one, so the refused list has to write both the zero
    // count and the error.
    int64_t count = -1;
    QMStatus status = 0;
    EXPECT_EQ(handle->memberlist(handle, ext()->pool, 0, &count, &status), nullptr) << which;
    EXPECT_EQ(statusName(status), statusName(IOE_E_BADHANDLE)) << which;
    EXPECT_EQ(count, 0) << which;
    if (row.lost == Lost::kExtension) {
      EXPECT_EQ(bkioeopendir(handle), IOE_E_BADHANDLE);
    }
    // Both are restored whichever was lost, since the next row, the final read and the close need
    // the handle whole.
    handle->extension = extension;
    *handle->dirStream = stream;
  }
  // Nothing was read: every member is still to come.
  EXPECT_EQ(readAll(handle), (std::vector<std::string>{"a", "b"}));
  // A closed stream is no stream: reads and lists are refused, a second
  // close does nothing, and the handle still closes.
  EXPECT_EQ(bkioeclosedir(handle), QM_OK);
  EXPECT_EQ(handle->dirStream, nullptr);
  length = 64;
  EXPECT_EQ(handle->readdir(handle, buffer, &length), IOE_E_BADHANDLE);
  int64_t count = -1;
  QMStatus status = 0;
  EXPECT_EQ(handle->memberlist(handle, ext()->pool, 0, &count, &status), nullptr);
  EXPECT_EQ(status, IOE_E_BADHANDLE);
  // A handle whose stream is already closed gives QM_OK here, while a null handle gives
  // IOE_E_BADHANDLE.
  EXPECT_EQ(bkioeclosedir(handle), QM_OK);
  EXPECT_EQ(handle->close(handle), QM_OK);
  expectBaseline();
}

// Opening the stream of a handle that has one starts the reading over and
// closes the old stream; a reopen that fails keeps it.
TEST_F(HandleTest, OpeningAgainStartsOver) {
  // Counted before the first open. If the count is 10, it must be 11 after the reopen; 12 would
  // mean two streams are open.
  const size_t descriptors = openDescriptors();
  IoeDirHandle* handle = openOk(dir_.path());
  ASSERT_NE(handle, nullptr);
  QMChar buffer[64];
  int32_t length = 64;
  // Uses up one name, so that the full listing after the reopen proves the reading started over
  // rather than went on.
  ASSERT_EQ(handle->readdir(handle, buffer, &length), QM_OK);
  EXPECT_EQ(bkioeopendir(handle), QM_OK);
  EXPECT_EQ(openDescriptors(), descriptors + 1) << "the old stream was left open";
  EXPECT_EQ(readAll(handle), (std::vector<std::string>{"a", "b"}));
  {
    SyscallFault fault("opendir", {.error = EMFILE});
    EXPECT_NE(bkioeopendir(handle), QM_OK);
  }
  EXPECT_NE(handle->dirStream, nullptr);
  length = 64;
  // readAll has already run this stream to its end. A new stream would deliver a name here, so the
  // end shows that the failed reopen left the old one in place.
  EXPECT_EQ(handle->readdir(handle, buffer, &length), IOE_E_EOF) << "the stream the handle had";
  EXPECT_EQ(handle->close(handle), QM_OK);
  EXPECT_EQ(openDescriptors(), descriptors);
  expectBaseline();
}

TEST_F(HandleTest, MemberTest) {
  IoeDirHandle* handle = openOk(dir_.path());
  ASSERT_NE(handle, nullptr);
  struct Case {
    const char* name;
    int32_t length;  // -1: the name's own
    QMStatus expected;
  };
  // The hidden .profile is found although the handle was opened without IOE_DIR_HIDDEN: the flag
  // limits reading, not the member test. Only -1 stands for the name's own length, so 0 and -5
  // reach the method as they are, and the null name comes with a plausible length so that the
  // pointer alone is at fault.
  for (const Case& c : {Case{"a", -1, QM_OK}, Case{".profile", -1, QM_OK}, Case{"missing", -1, IOE_E_NOTFOUND},
                        Case{"a", 0, IOE_E_BADNAME}, Case{"a", -5, IOE_E_BADNAME}, Case{nullptr, 3, IOE_E_BADNAME}}) {
    const std::u32string name = c.name != nullptr ? qm(c.name) : std::u32string();
    const int32_t length = c.length == -1 ? static_cast<int32_t>(name.size()) : c.length;
    EXPECT_EQ(statusName(handle->memberexist(handle, c.name != nullptr ? units(name) : nullptr, length)),
              statusName(c.expected))
        << (c.name != nullptr ? c.name : "null") << " " << c.length;
  }
  // The test does not touch the stream.
  EXPECT_EQ(readAll(handle), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(handle->close(handle), QM_OK);
  const std::u32string a = qm("a");
  EXPECT_EQ(qmioedirectorymemberexist(nullptr, units(a), 1), IOE_E_BADHANDLE);
  expectBaseline();
}

// Names are carried byte for byte: each byte of the file name becomes one character of the same
// value, with no UTF-8 decoding.
TEST_F(HandleTest, NamesAboveAsciiRoundTrip) {
  TempDir other;
  // Eight bytes. A hex escape takes in every hex digit that follows it, so the space and the $
  // also serve to end the two escapes.
  const std::string name = "caf\xe9 \xff$~";  // ISO-8859-1 bytes
  writeFile(other / name, "");
  IoeDirHandle* handle = openOk(other.path());
  ASSERT_NE(handle, nullptr);
  QMChar buffer[64];
  int32_t length = 64;
  ASSERT_EQ(handle->readdir(handle, buffer, &length), QM_OK);
  ASSERT_EQ(length, static_cast<int32_t>(name.size()));
  // Where char is signed, 0xE9 would be -23 and widen to a value other than 233; the cast keeps it
  // at 233.
  for (size_t i = 0; i < name.size(); ++i) EXPECT_EQ(buffer[i], static_cast<unsigned char>(name[i])) << i;
  EXPECT_EQ(handle->close(handle), QM_OK);
}

}  // namespace
}  // namespace qmtest
