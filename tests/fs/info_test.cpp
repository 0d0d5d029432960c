// File information and existence: the "QMIOE Info" list, its records and
// their release, MODTIME for any 64-bit time, and the statuses of a name
// that is missing, dangling, unreachable or refused.
#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>

#include "fs/fs_fixture.h"

namespace qmtest {
namespace {

// Checks the size, modification time and directory flag reported for a path, and that exist() and
// the information call agree on the status of a bad name. The helpers build on info(): infoOf()
// returns the records of its list, infoStatus() only its status, and setModTime() prepares a
// file's time beforehand. Several tests compare the host's count of live blocks, or its census,
// before and after, so a record released too seldom or twice is noticed. The host's faults, its
// zone value and the exported kernel handle are state the tests change while they run.
class InfoTest : public FsTest {
 protected:
  // qmioeinfo through the slot, in the caller's pool of the test.
  QMList* info(const std::string& path, QMStatus* status) {
    const std::u32string name = qm(path);
    return ext()->info(ext(), ext()->pool, units(name), length(name), status);
  }
  std::vector<Attribute> infoOf(const std::string& path) {
    return listOf([&](QMStatus* status) { return info(path, status); });
  }
  QMStatus infoStatus(const std::string& path) {
    return listStatus([&](QMStatus* status) { return info(path, status); });
  }
  void setModTime(const std::string& path, int64_t seconds) {
    // Access and modification time are both set, in whole seconds. A failing ASSERT ends only this
    // helper, and the calling test goes on.
    const struct timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
};

TEST_F(InfoTest, AFileGivesSizeTimeAndDirectoryFlagInOrder) {
  writeFile(at("f"), "12345");
  // Counted before the list exists; the checks after the call and after Destroy are both relative
  // to this number.
  const uint64_t blocks = host().accounting().liveBlocks(ext()->pool);
  QMStatus status = 0xFFFFFFFF;
  QMList* list = info(at("f"), &status);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(status, QM_OK);
  EXPECT_EQ(qmhost::listName(list), "QMIOE Info");
  EXPECT_EQ(qmhost::listAttributes(list), (std::array<uint32_t, 6>{0, 0, 1, 0x20000000, 0, 0}));
  const std::vector<Attribute> records = attributes(list);
  ASSERT_EQ(records.size(), 3u);
  const struct {
    const char* name;
    uint32_t valueType, attributeId;
  } expected[] = {{"FILESIZE", 3, 1}, {"MODTIME", 9, 2}, {"ISDIR", 13, 3}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(records[i].key, expected[i].name);
    EXPECT_EQ(records[i].name, expected[i].name);
    EXPECT_EQ(records[i].record.valueType, expected[i].valueType);
    EXPECT_EQ(records[i].record.attributeId, expected[i].attributeId);
    EXPECT_EQ(records[i].record.extra, nullptr);
    EXPECT_EQ(records[i].record.reserved, 0u);
    EXPECT_EQ(records[i].record.pool, ext()->pool);
  }
  // The file holds the five characters "12345".
  EXPECT_EQ(records[0].record.value.i64, 5);
  EXPECT_EQ(records[2].record.value.words[0], 0u);
  EXPECT_EQ(records[2].record.value.words[1], 0u);
  // Three records with their names are alive, no more: the array is gone.
  EXPECT_EQ(host().accounting().liveBlocks(ext()->pool), blocks + 6);
  list->Destroy(list);
  EXPECT_EQ(host().accounting().liveBlocks(ext()->pool), blocks);
  EXPECT_TRUE(journaled().empty());
}

// The link is followed: its flag is that of the directory it leads to, not that of the link
// itself.
TEST_F(InfoTest, DirectoriesAndLinksToThemAreDirectories) {
  makeDir(at("d"));
  makeLink(at("d"), at("link"));
  for (const char* name : {"d", "link"}) {
    SCOPED_TRACE(name);
    const std::vector<Attribute> records = infoOf(at(name));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].record.value.words[0], 1u);
    EXPECT_EQ(exist(at(name)), QM_OK);
  }
}

// The expected value is seconds + 315619200 - zoneWest. The constant is the 3653 days from 1960 to
// 1970, three of them leap days, times 86400. One hour east has a zone value of -3600, so time 0
// gives 315619200 + 3600 = 315622800; five hours west gives 315601200.
TEST_F(InfoTest, ModTimeIsLocalTimeSince1960ForAny64BitTime) {
  writeFile(at("f"), "");
  const struct {
    int64_t seconds;   // since 1970, GMT
    int32_t zoneWest;  // the kernel's zone value
    double expected;
  } cases[] = {
      {0, -3600, 315622800.0},                      // one hour east of GMT
      {0, 18000, 315619200.0 - 18000},              // five hours west
      {1900000000, -3600, 2215619200.0 + 3600},     // 2030: beyond 32 bits
      {2208988800, 0, 2208988800.0 + 315619200.0},  // 2040-01-01: beyond a 32-bit time_t
      {-86400, 0, 315619200.0 - 86400},             // 1969-12-31
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    setModTime(at("f"), c.seconds);
    host().setTimeZoneWest(c.zoneWest);
    const std::vector<Attribute> records = infoOf(at("f"));
    ASSERT_EQ(records.size(), 3u);
    // Exact comparison is sound here, because a double holds whole numbers of this size without
    // rounding.
    EXPECT_EQ(records[1].record.value.f64, c.expected);
  }
}

// A dangling link counts as missing, since following it finds nothing. A path through a file is a
// system error here, whereas the file-system information calls it not found.
TEST_F(InfoTest, MissingDanglingAndUnreachableNames) {
  writeFile(at("f"), "");
  makeLink(at("nowhere"), at("dangling"));
  const struct {
    const char* name;
    QMStatus status;
    int journaledError;  // 0: nothing journaled
  } cases[] = {
      {"missing", IOE_E_NOTFOUND, 0},
      {"dangling", IOE_E_NOTFOUND, 0},
      {"f/x", IOE_E_SYSTEM, ENOTDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> expected =
        c.journaledError != 0 ? std::vector<std::string>{systemText(c.journaledError)} : std::vector<std::string>{};
    EXPECT_EQ(statusName(exist(at(c.name))), statusName(c.status));
    EXPECT_EQ(journaled(), expected);
    EXPECT_EQ(statusName(infoStatus(at(c.name))), statusName(c.status));
    // The same list is expected again although a second call has failed since, so journaled() must
    // give only what was added after it was last asked.
    EXPECT_EQ(journaled(), expected);
  }
  // Without a journal the system error is only a status.
  ext()->journal = nullptr;
  EXPECT_EQ(exist(at("f/x")), IOE_E_SYSTEM);
  EXPECT_TRUE(journal_->records().empty());
}

TEST_F(InfoTest, EveryErrorRowOfTheStatusCall) {
  writeFile(at("f"), "");
  const struct {
    int error;
    QMStatus status;
  } rows[] = {{ENOENT, IOE_E_NOTFOUND}, {EACCES, IOE_E_ACCESS}, {EIO, IOE_E_SYSTEM}, {ELOOP, IOE_E_SYSTEM}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.error);
    // Only errors without a more specific status are journaled: EIO and ELOOP here, but not ENOENT
    // or EACCES.
    const bool journals = row.status == IOE_E_SYSTEM;
    expectFault("stat64", {.error = row.error}, [&] { return exist(at("f")); }, row.status, journals);
    expectFault("stat64", {.error = row.error}, [&] { return infoStatus(at("f")); }, row.status, journals);
  }
  // An interrupted call is repeated.
  SyscallFault fault("stat64", {.error = EINTR});
  EXPECT_EQ(exist(at("f")), QM_OK);
  // Two calls: the one that failed with EINTR and the repetition that succeeded.
  EXPECT_EQ(fault.calls(), 2u);
}

TEST_F(InfoTest, ArgumentsAndHostFailures) {
  writeFile(at("f"), "12345");
  const std::u32string name = qm(at("f"));
  QMStatus status = 0;
  // A null pool is refused with IOE_E_FAILED, by qmioeinfo here and by bkioeinfo below.
  EXPECT_EQ(qmioeinfo(ext(), nullptr, units(name), length(name), &status), nullptr);
  EXPECT_EQ(status, IOE_E_FAILED);
  IoeAttribute** records = reinterpret_cast<IoeAttribute**>(1);
  uint32_t count = 7;
  EXPECT_EQ(bkioeinfo(ext(), ext()->pool, nullptr, 3, &records, &count), IOE_E_FAILED);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(bkioeinfo(ext(), ext()->pool, units(name), length(name), nullptr, &count), IOE_E_BADARG);
  EXPECT_EQ(bkioeinfo(ext(), ext()->pool, units(name), length(name), &records, nullptr), IOE_E_BADARG);
  // The earlier refusal left 0 here, so the count needs a new nonzero value to show that this call
  // resets it too.
  count = 7;
  EXPECT_EQ(bkioeinfo(ext(), nullptr, units(name), length(name), &records, &count), IOE_E_FAILED);
  EXPECT_EQ(count, 0u);
  // Without a kernel no list can be made.
  QMKernel* kernel = Exported_QMHandle;
  Exported_QMHandle = nullptr;
  status = 0;
  EXPECT_EQ(qmioeinfo(ext(), ext()->pool, units(name), length(name), &status), nullptr);
  // The handle is global, so it is restored before anything else runs. An EXPECT does not return
  // on failure, so this line is reached even if the check above fails.
  Exported_QMHandle = kernel;
  EXPECT_EQ(status, IOE_E_BADHANDLE);
  // bkioeinfo called directly: the array and the records are the caller's.
  ASSERT_EQ(bkioeinfo(ext(), ext()->pool, units(name), length(name), &records, &count), QM_OK);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(records[0]->value.i64, 5);
  for (uint32_t i = 0; i < count; ++i) {
    // The record goes into the data member, the same place where a list's own items carry it.
    QMListItem item{nullptr, nullptr, records[i]};
    EXPECT_EQ(qmioeInfoDestroy(&item), QM_OK);
  }
  ext()->pool->Free(ext()->pool, records);
  QMListItem empty{};
  EXPECT_EQ(qmioeInfoDestroy(&empty), QM_OK);  // an item without a record releases nothing
}

// A record's extra block is the record's: the host may hang one there, and
// destroying the list releases it with the record.
TEST_F(InfoTest, DestroyingTheListReleasesAnExtraBlock) {
  writeFile(at("f"), "");
  const uint64_t blocks = host().accounting().liveBlocks(ext()->pool);
  QMStatus status = 0xFFFFFFFF;
  QMList* list = info(at("f"), &status);
  ASSERT_NE(list, nullptr) << statusName(status);
  const auto items = qmhost::listItems(list);
  ASSERT_EQ(items.size(), 3u);
  auto* record = static_cast<IoeAttribute*>(items[1].data);
  // Taken from the record's own pool, so that it is counted with the blocks compared at the end.
  // If destroying the list missed it, one block more than before would be alive.
  record->extra = record->pool->Alloc(record->pool, 16, 0);
  ASSERT_NE(record->extra, nullptr);
  list->Destroy(list);
  EXPECT_EQ(host().accounting().liveBlocks(ext()->pool), blocks);
}

// The list takes three records, so failing AddItem 1, 2 and 3 covers each position. With nth = 2
// one record is already in the list, one is being refused and one has not been offered yet; all
// three must be released, each by one owner only.
TEST_F(InfoTest, AFailedAddItemReleasesEveryRecordOnce) {
  writeFile(at("f"), "");
  for (uint64_t nth : {1, 2, 3}) {
    SCOPED_TRACE(nth);
    // Taken anew in each pass, before the fault is set, so that one pass cannot hide or distort
    // the result of the next.
    const qmhost::Census before = host().accounting().census();
    host().faults().fail(qmhost::Event::AddItem, nth);
    EXPECT_EQ(infoStatus(at("f")), IOE_E_FAILED);
    host().faults().clearAll();
    const qmhost::Census after = host().accounting().census();
    // Equal live counts rule out a leak; the two counters below rule out a second release.
    EXPECT_TRUE(after.sameLive(before)) << qmhost::describe(after);
    EXPECT_EQ(after.misuses, before.misuses);
    EXPECT_EQ(after.doubleDestroys, before.doubleDestroys);
  }
}

}  // namespace
}  // namespace qmtest
