// File-system information: the "QMIOE FSInfo" list, FREESPACE as a 64-bit
// product of the right block size, FILESYSID, and the statuses of statvfs.
#include <sys/statvfs.h>

#include "fs/fs_fixture.h"
#include "support/syscall_fault.h"

namespace qmtest {
namespace {

// Checks what the extension reports about the file system holding a path, first with real results
// of statvfs and then with edited or failing ones. fsInfo() goes through the extension's slot and
// returns the list itself. fsInfoOf() and fsInfoStatus() wrap it in a lambda, so that listOf() and
// listStatus() supply the status pointer and give back just the records or just the status. The
// argument test passes by the slot and calls qmioefsinfo and bkioefsinfo directly, where the
// caller has to release what it receives.
class FsInfoTest : public FsTest {
 protected:
  QMList* fsInfo(const std::string& path, QMStatus* status) {
    const std::u32string name = qm(path);
    return ext()->fsInfo(ext(), units(name), length(name), status);
  }
  std::vector<Attribute> fsInfoOf(const std::string& path) {
    return listOf([&](QMStatus* status) { return fsInfo(path, status); });
  }
  QMStatus fsInfoStatus(const std::string& path) {
    return listStatus([&](QMStatus* status) { return fsInfo(path, status); });
  }
};

TEST_F(FsInfoTest, TwoRecordsOfTheFileSystemHoldingAFileOrDirectory) {
  writeFile(at("f"), "");
  struct statvfs real;
  ASSERT_EQ(statvfs(temp_.path().c_str(), &real), 0);
  for (const std::string& path : {temp_.path(), at("f")}) {
    SCOPED_TRACE(path);
    // Starts at a value other than QM_OK, so the check below shows that the call wrote the status.
    QMStatus status = 0xFFFFFFFF;
    QMList* list = fsInfo(path, &status);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(status, QM_OK);
    EXPECT_EQ(qmhost::listName(list), "QMIOE FSInfo");
    EXPECT_EQ(qmhost::listAttributes(list), (std::array<uint32_t, 6>{0, 0, 1, 0x20000000, 0, 0}));
    const std::vector<Attribute> records = attributes(list);
    // Destroyed before the size check, because a failing ASSERT returns from the test at once and
    // would leave the list alive.
    list->Destroy(list);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].key, "FREESPACE");
    EXPECT_EQ(records[0].name, "FREESPACE");
    EXPECT_EQ(records[0].record.valueType, 4u);
    EXPECT_EQ(records[1].key, "FILESYSID");
    EXPECT_EQ(records[1].name, "FILESYSID");
    EXPECT_EQ(records[1].record.valueType, 6u);
    // The id is cut to 32 bits and the second word stays zero. The folder's own statvfs serves for
    // the file too, as both lie on one file system.
    EXPECT_EQ(records[1].record.value.words[0], static_cast<uint32_t>(real.f_fsid));
    EXPECT_EQ(records[1].record.value.words[1], 0u);
    for (const Attribute& record : records) {
      EXPECT_EQ(record.record.attributeId, 0u);
      EXPECT_EQ(record.record.pool, ext()->pool);
      EXPECT_EQ(record.record.extra, nullptr);
      EXPECT_EQ(record.record.reserved, 0u);
    }
  }
  EXPECT_TRUE(journaled().empty());
}

// f_bsize takes over only when f_frsize is 0: the first row gives 1000 * 4096 = 4096000 despite
// its f_bsize of 512, the second 1000 * 1024 = 1024000. In the third, 2^33 * 2^12 = 2^45 needs a
// 64-bit count as well as a 64-bit product.
TEST_F(FsInfoTest, FreeSpaceIsAvailableBlocksTimesTheFragmentOrBlockSize) {
  const struct {
    unsigned long frsize, bsize;
    uint64_t bavail, expected;
  } cases[] = {
      {4096, 512, 1000, 4096000},
      {0, 1024, 1000, 1024000},
      {4096, 4096, uint64_t{1} << 33, uint64_t{1} << 45},  // no 32-bit truncation
      {4096, 4096, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    StatvfsEdit edit([&](struct statvfs& st) {
      st.f_frsize = c.frsize;
      st.f_bsize = c.bsize;
      st.f_bavail = c.bavail;
      // One block more than f_bavail, so a product taken from f_bfree would show: the first row
      // would give 1001 * 4096 = 4100096.
      st.f_bfree = c.bavail + 1;  // what only the privileged may use counts not
    });
    const std::vector<Attribute> records = fsInfoOf(temp_.path());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].record.value.u64, c.expected);
  }
}

TEST_F(FsInfoTest, EveryErrorRowOfStatvfs) {
  writeFile(at("f"), "");
  // Real ones: nothing is journaled for a missing name or a path through a file.
  EXPECT_EQ(fsInfoStatus(at("missing")), IOE_E_NOTFOUND);
  EXPECT_EQ(fsInfoStatus(at("f/x")), IOE_E_NOTFOUND);
  EXPECT_TRUE(journaled().empty());
  const struct {
    int error;
    QMStatus status;
  } rows[] = {
      {ENOENT, IOE_E_NOTFOUND}, {ENOTDIR, IOE_E_NOTFOUND},        {ENOLINK, IOE_E_NOTFOUND}, {EACCES, IOE_E_ACCESS},
      {ENAMETOOLONG, IOE_E_NAMETOOLONG}, {EIO, IOE_E_SYSTEM}, {ENOSYS, IOE_E_SYSTEM},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.error);
    // The last argument says whether the error must reach the journal: EIO and ENOSYS must, the
    // errors with a more specific status must not.
    expectFault("statvfs64", {.error = row.error}, [&] { return fsInfoStatus(at("f")); }, row.status,
                row.status == IOE_E_SYSTEM);
  }
}

TEST_F(FsInfoTest, Arguments) {
  const std::u32string name = qm(temp_.path());
  QMStatus status = 0;
  EXPECT_EQ(qmioefsinfo(nullptr, units(name), length(name), &status), nullptr);
  EXPECT_EQ(status, IOE_E_BADHANDLE);
  IoeAttribute** records = nullptr;
  // Nonzero beforehand, so the 0 expected after the refused name shows that the count is reset.
  uint32_t count = 9;
  EXPECT_EQ(bkioefsinfo(ext(), nullptr, 1, &records, &count), IOE_E_FAILED);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(bkioefsinfo(nullptr, units(name), length(name), &records, &count), IOE_E_BADHANDLE);
  EXPECT_EQ(bkioefsinfo(ext(), units(name), length(name), nullptr, &count), IOE_E_BADARG);
  EXPECT_EQ(bkioefsinfo(ext(), units(name), length(name), &records, nullptr), IOE_E_BADARG);
  EXPECT_EQ(qmioefsinfo(ext(), nullptr, 1, &status), nullptr);
  EXPECT_EQ(status, IOE_E_FAILED);
  ASSERT_EQ(bkioefsinfo(ext(), units(name), length(name), &records, &count), QM_OK);
  ASSERT_EQ(count, 2u);
  // Each record is released through a list item made for it; the array goes last, since the loop
  // still reads it.
  for (uint32_t i = 0; i < count; ++i) {
    QMListItem item{nullptr, nullptr, records[i]};
    EXPECT_EQ(qmioeFSInfoDestroy(&item), QM_OK);
  }
  ext()->pool->Free(ext()->pool, records);
}

}  // namespace
}  // namespace qmtest
