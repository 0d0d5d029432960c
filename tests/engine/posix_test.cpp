// The operating-system layer: the open through qmfio, reads, writes,
// positions, flush and truncate, reached through ioVec and the public slots.
#include <fcntl.h>
#include <unistd.h>

#include "engine/engine_fixture.h"
#include "support/syscall_fault.h"

namespace {

using qmtest::EngineTest;
using qmtest::FaultPlan;
using qmtest::OpenOptions;
using qmtest::SyscallFault;

// What the position calls store in place of an offset when they fail.
constexpr uint64_t kAllOnes = ~uint64_t{0};
// Built as a 64-bit value, so that products such as 5 * kGiB are not cut to 32 bits.
constexpr uint64_t kGiB = uint64_t{1} << 30;

// Stands in the extension's fio slot: records each OpenFile request and
// passes it on to the real qmfio, or refuses it with a chosen status.
class FioSpy {
  QMFio object_{};  // first, so that the object's address is the spy's

 public:
  // The slot's old value is saved before it is replaced, because openFile still needs it to
  // forward requests and the destructor to put it back. Apart from OpenFile, object_ stays zeroed.
  explicit FioSpy(IoeExtension* extension) : extension_(extension), real_(extension->fio) {
    object_.OpenFile = &FioSpy::openFile;
    extension_->fio = &object_;
  }
  // The extension must outlive the spy, and a later spy must go before an earlier one, or the slot
  // would end up pointing at a destroyed object.
  ~FioSpy() { extension_->fio = real_; }
  // The slot holds this object's own address, and the destructor writes to the slot, so a copy
  // would restore it a second time.
  FioSpy(const FioSpy&) = delete;
  FioSpy& operator=(const FioSpy&) = delete;

  // Holds for every later open through this spy; QM_OK, the initial value, lets requests through.
  void refuseWith(QMStatus status) { refusal_ = status; }

  // These fields hold the latest request only, each call overwriting the one before; calls counts
  // them all.
  QMFioOpenRequest request{};
  std::u32string path;
  // The start values differ from what an open is expected to pass: lock 0 is a real expectation in
  // the table below, so a zero start could hide a call that never came.
  uint32_t one = 0, lock = 0xFFFFFFFF;
  QMJournal* journal = nullptr;
  int calls = 0;

 private:
  static QMFioFile* openFile(QMFio* self, const QMFioOpenRequest* request, uint32_t one, uint32_t lock,
                             QMJournal* journal, QMStatus* status) {
    // The service hands back the address found in the slot, which is that of object_, so the cast
    // recovers the spy around it.
    auto* spy = reinterpret_cast<FioSpy*>(self);
    ++spy->calls;
    spy->request = *request;
    // The copied request still points at the caller's path, which need not live past this call.
    // The text is therefore copied too, by its length in char32_t units rather than up to a
    // terminator.
    spy->path.assign(reinterpret_cast<const char32_t*>(request->path), request->pathLength);
    spy->one = one;
    spy->lock = lock;
    spy->journal = journal;
    // The refusal comes after the recording, so a refused request can still be inspected; the real
    // service is not called and no file is made.
    if (spy->refusal_ != QM_OK) {
      *status = spy->refusal_;
      return nullptr;
    }
    // The real service gets its own object as self; passing the spy's would give it a table
    // holding nothing but openFile.
    return spy->real_->OpenFile(spy->real_, request, one, lock, journal, status);
  }

  IoeExtension* extension_;
  QMFio* real_;
  QMStatus refusal_ = QM_OK;
};

class PosixTest : public EngineTest {
 protected:
  // Made while the fixture is constructed, before SetUp runs, so host() has to work by then. Each
  // test gets a journal of its own, and one that doesn't pass it to an open leaves it empty.
  std::unique_ptr<qmhost::Journal> journal_ = host().newJournal();
};

TEST_F(PosixTest, OpenFlagsAndLockRequests) {
  // The input cases ask for flags 0 or 2, neither of which has the create bit, so the file must
  // exist beforehand.
  qmtest::writeFile(path("f"), "");
  // The flags are Linux open flags in decimal: 65 is O_WRONLY|O_CREAT (1 + 64), 66 is
  // O_RDWR|O_CREAT, and 577 and 578 add O_TRUNC (512). The lock mode can change the access: input
  // with mode 3 opens for reading and writing, as do append and output with mode 2. Lock modes 1,
  // 2 and 3 give the same lock for every access, while modes 0 and 4 give input a different one.
  struct Case {
    uint32_t access, lockMode, flags, lock;
  } cases[] = {
      {IOE_ACCESS_INPUT, 0, 0, 1},    {IOE_ACCESS_INPUT, 1, 0, 0},    {IOE_ACCESS_INPUT, 2, 0, 1},
      {IOE_ACCESS_INPUT, 3, 2, 2},    {IOE_ACCESS_INPUT, 4, 0, 9},    {IOE_ACCESS_APPEND, 0, 65, 2},
      {IOE_ACCESS_APPEND, 1, 65, 0},  {IOE_ACCESS_APPEND, 2, 66, 1},  {IOE_ACCESS_APPEND, 3, 65, 2},
      {IOE_ACCESS_APPEND, 4, 65, 10}, {IOE_ACCESS_OUTPUT, 0, 577, 2}, {IOE_ACCESS_OUTPUT, 1, 577, 0},
      {IOE_ACCESS_OUTPUT, 2, 578, 1}, {IOE_ACCESS_OUTPUT, 3, 577, 2}, {IOE_ACCESS_OUTPUT, 4, 577, 10},
      {IOE_ACCESS_UPDATE, 0, 66, 2},  {IOE_ACCESS_UPDATE, 1, 66, 0},  {IOE_ACCESS_UPDATE, 2, 66, 1},
      {IOE_ACCESS_UPDATE, 3, 66, 2},  {IOE_ACCESS_UPDATE, 4, 66, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "access " << c.access << " lock mode " << c.lockMode);
    FioSpy spy(ext());
    IoeFile* file = openOk(path("f"), {.access = c.access, .lockMode = c.lockMode, .journal = journal_->get()});
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(spy.request.flags, c.flags);
    EXPECT_EQ(spy.lock, c.lock);
    EXPECT_EQ(spy.one, 1u);
    EXPECT_EQ(spy.request.mode, 0777u);
    for (uint32_t word : spy.request.reserved) EXPECT_EQ(word, 0u);
    EXPECT_EQ(qmtest::utf8(spy.path), path("f")) << "IOE_OPEN_OSPATH hands the path over as given";
    EXPECT_EQ(spy.journal, journal_->get());
    // The descriptor is the one qmfio opened, with the access asked for.
    ASSERT_NE(file->osFile, nullptr);
    // Only the access bits are compared, since F_GETFL doesn't report creation flags such as
    // O_CREAT and O_TRUNC. For 577 both sides come to 1, O_WRONLY.
    EXPECT_EQ(static_cast<uint32_t>(::fcntl(file->osFile->fd, F_GETFL) & O_ACCMODE), c.flags & O_ACCMODE);
    EXPECT_NE(file->osFile->fioHandle, nullptr);
    closeAndCheck(file);
  }
}

TEST_F(PosixTest, FileServiceStatusesAreMapped) {
  // The in-use codes are not one range: 0x80FFE014 lies between two of them and still becomes
  // IOE_E_SYSTEM, as does a value with no mapping of its own, such as 0x12345678.
  struct Case {
    QMStatus fio, expected;
  } cases[] = {
      {QMFIO_E_NOMEM, QM_E_NOMEM},        {QMFIO_E_NOTFOUND, IOE_E_NOTFOUND},
      {QMFIO_E_PATHNOTFOUND, IOE_E_PATHNOTFOUND}, {QMFIO_E_ACCESS, IOE_E_ACCESS},
      {QMFIO_E_REFUSED, IOE_E_OPENREFUSED}, {0x80FFE00F, IOE_E_INUSE},
      {0x80FFE010, IOE_E_INUSE},          {0x80FFE011, IOE_E_INUSE},
      {0x80FFE012, IOE_E_INUSE},          {0x80FFE013, IOE_E_INUSE},
      {0x80FFE016, IOE_E_INUSE},          {QMFIO_E_SYSTEM, IOE_E_SYSTEM},
      {0x80FFE014, IOE_E_SYSTEM},         {0x12345678, IOE_E_SYSTEM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.fio);
    FioSpy spy(ext());
    spy.refuseWith(c.fio);
    QMStatus status = 0;
    EXPECT_EQ(open(path("f"), OpenOptions{}, &status), nullptr);
    EXPECT_EQ(status, c.expected);
    expectBaseline();
  }
}

TEST_F(PosixTest, WithoutTheFileServiceNothingOpens) {
  QMFio* fio = std::exchange(ext()->fio, nullptr);
  QMStatus status = 0;
  EXPECT_EQ(open(path("f"), OpenOptions{}, &status), nullptr);
  // The slot is restored before the results are checked, so expectBaseline sees the extension as
  // it was before the test.
  ext()->fio = fio;
  EXPECT_EQ(status, IOE_E_FAILED);
  expectBaseline();
}

TEST_F(PosixTest, PathIsExpandedUnlessGivenAsSystemPath) {
  ASSERT_EQ(::setenv("QMIOE_ENGINE_TEST_DIR", dir_.path().c_str(), 1), 0);
  FioSpy spy(ext());
  // Option flags of 0 leave out IOE_OPEN_OSPATH, and that is what turns the expansion on.
  IoeFile* file = openOk("$QMIOE_ENGINE_TEST_DIR/expanded", {.optionFlags = 0});
  ASSERT_NE(file, nullptr);
  // The spy sees the path already expanded, so the engine does this itself before it calls qmfio.
  EXPECT_EQ(qmtest::utf8(spy.path), path("expanded"));
  closeAndCheck(file);
  EXPECT_EQ(::access(path("expanded").c_str(), F_OK), 0);
}

TEST_F(PosixTest, AppendStartsAtTheEndAndOutputTruncates) {
  qmtest::writeFile(path("f"), "abc");
  IoeFile* file = openOk(path("f"), {.access = IOE_ACCESS_APPEND});
  ASSERT_NE(file, nullptr);
  uint64_t at = 0;
  // The open itself has to move to the end: the append flags checked above, 65 and 66, don't
  // include O_APPEND, so the system would otherwise start at 0 and "de" would overwrite "ab".
  EXPECT_EQ(file->note(file, &at), QM_OK);
  EXPECT_EQ(at, 3u);
  uint32_t written = 0;
  EXPECT_EQ(file->ioVec.osWrite(file, "de", 2, &written, nullptr), QM_OK);
  EXPECT_EQ(written, 2u);
  closeAndCheck(file);
  EXPECT_EQ(qmtest::readFile(path("f")), "abcde");

  file = openOk(path("f"), {.access = IOE_ACCESS_OUTPUT});
  ASSERT_NE(file, nullptr);
  // Checked before any write, so it is the open that empties the file.
  EXPECT_EQ(qmtest::fileSize(path("f")), 0u);
  closeAndCheck(file);
}

// An append used to keep the mark pending after moving to the end of a
// non-empty file, so that a mark went into the middle of the text; an
// update kept it pending over data of the file.  Only an empty file owes it;
// one that holds it keeps it.  Whether it holds it is known also where the
// descriptor is write-only.
TEST_F(PosixTest, OnlyAnEmptyFileOwesTheMark) {
  struct Case {
    uint32_t access;
    std::string contents;
    uint8_t pending, held;
  } cases[] = {
      {IOE_ACCESS_APPEND, "", 1, 0},
      {IOE_ACCESS_APPEND, "\xEF\xBB\xBFtext\n", 0, 1},  // standing at the end, behind the mark
      {IOE_ACCESS_UPDATE, "\xEF\xBB\xBFtext\n", 1, 1},  // standing on the mark it keeps
      {IOE_ACCESS_UPDATE, "text\n", 0, 0},
      {IOE_ACCESS_UPDATE, "", 1, 0},
      {IOE_ACCESS_OUTPUT, "\xEF\xBB\xBFtext\n", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "access " << c.access << " size " << c.contents.size());
    qmtest::writeFile(path("f"), c.contents);
    IoeFile* file = openOk(path("f"), {.access = c.access, .recordFormat = IOE_RECFM_STREAM,
                                       .fileEncoding = QM_ENC_UTF8, .dataEncoding = QM_ENC_UTF8});
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->bomLength, 3u);
    EXPECT_EQ(file->bomPending, c.pending);
    EXPECT_EQ(file->bomHeld, c.held);
    closeAndCheck(file);
    EXPECT_EQ(qmtest::readFile(path("f")), c.access == IOE_ACCESS_OUTPUT ? "" : c.contents);
  }
}

TEST_F(PosixTest, ReadsAndWritesAtTheOffsetOrAtAPosition) {
  IoeFile* file = openOk(path("f"), {.access = IOE_ACCESS_UPDATE});
  ASSERT_NE(file, nullptr);
  IoeIoVec& io = file->ioVec;
  uint32_t count = 0;
  ASSERT_EQ(io.osWrite(file, "hello world", 11, &count, nullptr), QM_OK);
  EXPECT_EQ(count, 11u);
  // The last argument of osRead and osWrite chooses the mode: null uses and moves the file's
  // offset, a pointer gives an absolute position.
  uint64_t zero = 0, six = 6, at = 0;
  ASSERT_EQ(io.osWrite(file, "J", 1, &count, &zero), QM_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(io.osNote(file, &at), QM_OK);
  EXPECT_EQ(at, 11u) << "a positioned write leaves the offset alone";

  char buffer[100] = {};
  ASSERT_EQ(io.osRead(file, buffer, 5, &count, &six), QM_OK);
  EXPECT_EQ(std::string(buffer, count), "world");
  EXPECT_EQ(io.osNote(file, &at), QM_OK);
  EXPECT_EQ(at, 11u) << "a positioned read leaves the offset alone";

  // The offset is still 11, the end of the file, so nothing can be read; that is IOE_E_EOF with a
  // count of 0, not a success.
  EXPECT_EQ(io.osRead(file, buffer, 100, &count, nullptr), IOE_E_EOF);
  EXPECT_EQ(count, 0u);
  uint64_t start = 0;
  ASSERT_EQ(io.osPoint(file, &start, IOE_POINT_START), QM_OK);
  ASSERT_EQ(io.osRead(file, buffer, 100, &count, nullptr), QM_OK) << "a short read is a success";
  EXPECT_EQ(std::string(buffer, count), "Jello world");
  // The 77 shows that a read of no bytes stores its count. It succeeds even though the offset is
  // at the end again, where a longer read gives IOE_E_EOF.
  count = 77;
  EXPECT_EQ(io.osRead(file, buffer, 0, &count, nullptr), QM_OK);
  EXPECT_EQ(count, 0u);
  closeAndCheck(file);
}

TEST_F(PosixTest, OffsetsBeyondFourGibibytes) {
  IoeFile* file = openOk(path("sparse"), {.access = IOE_ACCESS_UPDATE});
  ASSERT_NE(file, nullptr);
  IoeIoVec& io = file->ioVec;
  // Cut to 32 bits this would be 1 GiB + 3, so a lost high word shows up in the checks below. The
  // file is sparse and takes little room on disk.
  uint64_t target = 5 * kGiB + 3;
  ASSERT_EQ(file->point(file, &target, 0), QM_OK);
  EXPECT_EQ(target, 5 * kGiB + 3);
  EXPECT_EQ(file->position, 5 * kGiB + 3);
  uint32_t count = 0;
  ASSERT_EQ(io.osWrite(file, "tail", 4, &count, nullptr), QM_OK);
  uint64_t at = 0;
  ASSERT_EQ(file->note(file, &at), QM_OK);
  EXPECT_EQ(at, 5 * kGiB + 7);
  // Moving past the end does not lengthen the file; the four bytes written there do, from 5 GiB +
  // 3 to 5 GiB + 7.
  EXPECT_EQ(qmtest::fileSize(path("sparse")), 5 * kGiB + 7);

  // With the high word lost this would be offset 1, far from the tail.
  uint64_t past4 = 4 * kGiB + 1;
  ASSERT_EQ(io.osWrite(file, "x", 1, &count, &past4), QM_OK);
  char buffer[8] = {};
  ASSERT_EQ(io.osRead(file, buffer, 1, &count, &past4), QM_OK);
  EXPECT_EQ(std::string(buffer, count), "x");
  uint64_t tailAt = 5 * kGiB + 3;
  // Eight bytes are asked for but the file ends after four, so the count is 4.
  ASSERT_EQ(io.osRead(file, buffer, 8, &count, &tailAt), QM_OK);
  EXPECT_EQ(std::string(buffer, count), "tail");

  uint64_t length = 6 * kGiB;
  ASSERT_EQ(file->truncate(file, &length), QM_OK);
  EXPECT_EQ(qmtest::fileSize(path("sparse")), 6 * kGiB);
  // Cuts just behind the "x" at 4 GiB + 1, after the file was first lengthened to 6 GiB.
  length = 4 * kGiB + 2;
  ASSERT_EQ(file->truncate(file, &length), QM_OK);
  EXPECT_EQ(qmtest::fileSize(path("sparse")), 4 * kGiB + 2);
  // With IOE_POINT_END the value passed in is ignored and replaced by the position reached.
  uint64_t end = 99;
  ASSERT_EQ(file->point(file, &end, IOE_POINT_END), QM_OK);
  EXPECT_EQ(end, 4 * kGiB + 2);
  closeAndCheck(file);
}

TEST_F(PosixTest, PositionsAreByteOffsets) {
  IoeFile* file = openOk(path("f"), {});
  ASSERT_NE(file, nullptr);
  // The two words differ and neither is zero, so swapping them or dropping one changes the result.
  const uint64_t value = 4294967301u;  // high word 1, low word 5
  uint64_t out = 0;
  EXPECT_EQ(file->position2byte(file, &value, &out), QM_OK);
  EXPECT_EQ(out, value);
  out = 0;
  EXPECT_EQ(file->byte2position(file, &value, &out), QM_OK);
  EXPECT_EQ(out, value);
  // Neither reads the file.
  out = 0;
  EXPECT_EQ(bkioeposition2byte(nullptr, &value, &out), QM_OK);
  EXPECT_EQ(out, value);
  EXPECT_EQ(file->position2record(file, nullptr, nullptr), IOE_E_NOTSUPPORTED);
  // The answer is the same without a file or arguments: the call is refused as unsupported, not as
  // a bad handle.
  EXPECT_EQ(file->record2position(nullptr, nullptr, nullptr), IOE_E_NOTSUPPORTED);
  closeAndCheck(file);
}

TEST_F(PosixTest, PointByWhenceFlags) {
  qmtest::writeFile(path("f"), "0123456789");
  // IOE_POINT_START wins over IOE_POINT_END, which wins over IOE_POINT_CURRENT. With none of them,
  // even if an unknown bit such as 0x100 is set, the given value is an absolute offset. Relative
  // moves treat it as signed: from 5, uint64_t(-2) leads to 3.
  struct Case {
    uint64_t from, given;
    uint32_t whence;
    uint64_t reached;
  } cases[] = {
      {5, 9, IOE_POINT_START, 0},
      {5, 9, IOE_POINT_END, 10},
      {5, 9, IOE_POINT_START | IOE_POINT_END, 0},
      {5, 9, IOE_POINT_END | IOE_POINT_CURRENT, 10},
      {5, uint64_t(-2), IOE_POINT_CURRENT, 3},
      {5, 2, IOE_POINT_CURRENT, 7},
      {5, 8, 0, 8},
      {5, 0, 0x100, 0},
  };
  for (uint32_t options : {0u, IOE_OPEN_NOBOM}) {
    IoeFile* file = openOk(path("f"), {.access = IOE_ACCESS_UPDATE, .recordFormat = IOE_RECFM_STREAM,
                                       .fileEncoding = QM_ENC_UTF8, .dataEncoding = QM_ENC_UTF8,
                                       .optionFlags = IOE_OPEN_OSPATH | options});
    ASSERT_NE(file, nullptr);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "whence " << c.whence << " given " << int64_t(c.given) << " options "
                                      << options);
      uint64_t from = c.from;
      // Brings every case to its own starting offset, as the one before left the file elsewhere.
      ASSERT_EQ(file->point(file, &from, 0), QM_OK);
      EXPECT_EQ(file->bomPending, 0);
      uint64_t position = c.given;
      EXPECT_EQ(file->point(file, &position, c.whence), QM_OK);
      EXPECT_EQ(position, c.reached);
      EXPECT_EQ(file->position, c.reached);
      uint64_t at = 0;
      // The system's offset is asked for as well, since file->position is the engine's own record
      // and could differ from it.
      EXPECT_EQ(file->note(file, &at), QM_OK);
      EXPECT_EQ(at, c.reached);
      EXPECT_EQ(file->bomPending, 0) << "the file holds data, so no mark is owed";
    }
    closeAndCheck(file);
  }
}

TEST_F(PosixTest, FailedPositioningIsJournaledAndReportsAllOnes) {
  IoeFile* file = openOk(path("f"), {.journal = journal_->get()});
  ASSERT_NE(file, nullptr);
  // Planted values, so that the checks below can tell that the failed call changed both fields.
  file->bomPending = 1;
  file->position = 5;
  uint64_t position = uint64_t(-5);  // before the start
  // The caller gets IOE_E_FAILED while the journal record carries IOE_E_SYSTEM; the two statuses
  // differ on purpose of the checks here and below.
  EXPECT_EQ(file->point(file, &position, 0), IOE_E_FAILED);
  EXPECT_EQ(position, kAllOnes);
  EXPECT_EQ(file->position, kAllOnes);
  EXPECT_EQ(file->bomPending, 0);
  ASSERT_EQ(journal_->records().size(), 1u);
  EXPECT_EQ(journal_->records()[0].status, IOE_E_SYSTEM);
  {
    // The note asks the system through lseek64, so a failure there is reported and journaled like
    // that of a point, which brings the records to two.
    SyscallFault fault("lseek64", {.error = EBADF});
    uint64_t at = 0;
    EXPECT_EQ(file->note(file, &at), IOE_E_FAILED);
    EXPECT_EQ(at, kAllOnes);
    EXPECT_EQ(fault.injected(), 1u);
  }
  EXPECT_EQ(journal_->records().size(), 2u);
  closeAndCheck(file);
}

TEST_F(PosixTest, BufferedFilesCannotBePositioned) {
  qmtest::writeFile(path("f"), "data");
  IoeFile* file = openOk(path("f"), {.access = IOE_ACCESS_INPUT, .buffered = 1});
  ASSERT_NE(file, nullptr);
  uint64_t position = 2;
  EXPECT_EQ(file->note(file, &position), IOE_E_NOTSUPPORTED);
  EXPECT_EQ(file->point(file, &position, 0), IOE_E_NOTSUPPORTED);
  // A refusal leaves the caller's value alone, unlike a failed move, which stores all ones.
  EXPECT_EQ(position, 2u);
  closeAndCheck(file);
  // Called by name, because without a file there are no slots to go through.
  EXPECT_EQ(bkioe_note(nullptr, &position), IOE_E_BADHANDLE);
  EXPECT_EQ(bkioe_point(nullptr, &position, 0), IOE_E_BADHANDLE);
  EXPECT_EQ(bkioetruncate(nullptr, &position), IOE_E_BADHANDLE);
  EXPECT_EQ(bkioe_write(nullptr, "x", 1, nullptr, nullptr), IOE_E_BADHANDLE);
  EXPECT_EQ(bkioe_flush(nullptr), IOE_E_BADHANDLE);
}

TEST_F(PosixTest, Truncate) {
  qmtest::writeFile(path("f"), "0123456789");
  IoeFile* in = openOk(path("f"), {.access = IOE_ACCESS_INPUT});
  ASSERT_NE(in, nullptr);
  uint64_t length = 3;
  EXPECT_EQ(in->truncate(in, &length), IOE_E_READONLY);
  closeAndCheck(in);
  EXPECT_EQ(qmtest::fileSize(path("f")), 10u);

  IoeFile* file = openOk(path("f"), {.access = IOE_ACCESS_APPEND, .journal = journal_->get()});
  ASSERT_NE(file, nullptr);
  // A planted position beyond the new end of 3, to show that truncate does not pull it back.
  file->position = 8;
  EXPECT_EQ(file->truncate(file, &length), QM_OK);
  EXPECT_EQ(qmtest::readFile(path("f")), "012");
  EXPECT_EQ(file->position, 8u) << "truncate leaves the position alone";
  {
    SyscallFault interrupted("ftruncate64", {.error = EINTR});
    length = 2;
    EXPECT_EQ(file->truncate(file, &length), QM_OK);
    // The interrupted call and the repeat that succeeds; the caller sees no failure.
    EXPECT_EQ(interrupted.calls(), 2u);
  }
  EXPECT_EQ(qmtest::readFile(path("f")), "01");
  EXPECT_TRUE(journal_->records().empty());
  {
    SyscallFault fault("ftruncate64", {.error = EIO});
    EXPECT_EQ(file->truncate(file, &length), IOE_E_SYSTEM);
  }
  // The failure with EIO is journaled, while the interruption above left no record.
  EXPECT_EQ(journal_->records().size(), 1u);
  closeAndCheck(file);
}

TEST_F(PosixTest, FlushStatuses) {
  // Of these errors only EROFS, which has no status of its own here, is journaled; the others are
  // told by their status alone.
  struct Case {
    int error;
    QMStatus expected;
    bool journaled;
  } cases[] = {
      {EBADF, IOE_E_BADHANDLE, false}, {EIO, IOE_E_SYSTEM, false}, {ENOSPC, IOE_E_NOSPACE, false},
      {EROFS, IOE_E_FAILED, true},
      // Nothing to synchronise (a pipe, a terminal, a socket): every byte was written.
      {EINVAL, QM_OK, false},
  };
  IoeFile* file = openOk(path("f"), {.journal = journal_->get()});
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->flush, &bkioe_flush);
  EXPECT_EQ(file->flush(file), QM_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // The records are counted for each case, so those of the case before must go.
    journal_->clear();
    SyscallFault fault("fsync", {.error = c.error});
    EXPECT_EQ(file->flush(file), c.expected);
    EXPECT_EQ(journal_->records().size(), c.journaled ? 1u : 0u);
  }
  {
    SyscallFault interrupted("fsync", {.error = EINTR});
    EXPECT_EQ(file->flush(file), QM_OK);
    EXPECT_EQ(interrupted.calls(), 2u);
  }
  closeAndCheck(file);
}

// Files that cannot be synchronised are written and closed without a failure
// and without a journal message; the bytes reach the other end of a pipe.
TEST_F(PosixTest, FilesWithoutSynchronisationCloseCleanly) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // Opening this name gives the file a descriptor of its own on the pipe's write end, so closing
  // the file leaves ends[1] open.
  const std::string pipeName = "/proc/self/fd/" + std::to_string(ends[1]);
  for (const std::string& name : {std::string("/dev/null"), pipeName}) {
    SCOPED_TRACE(name);
    journal_->clear();
    IoeFile* file = openOk(name, {.journal = journal_->get()});
    ASSERT_NE(file, nullptr);
    uint32_t written = 0;
    EXPECT_EQ(file->ioVec.osWrite(file, "piped", 5, &written, nullptr), QM_OK);
    EXPECT_EQ(written, 5u);
    EXPECT_EQ(file->flush(file), QM_OK);
    closeAndCheck(file);
    EXPECT_TRUE(journal_->records().empty());
  }
  ::close(ends[1]);
  char received[16] = {};
  // Every write end is closed by now, so if the bytes had been lost this would return 0 instead of
  // blocking.
  EXPECT_EQ(::read(ends[0], received, sizeof received), 5);
  EXPECT_EQ(std::string(received), "piped");
  ::close(ends[0]);
}

TEST_F(PosixTest, ReadFailuresLeaveTheCountAlone) {
  qmtest::writeFile(path("f"), "abcdef");
  IoeFile* file = openOk(path("f"), {.access = IOE_ACCESS_INPUT, .journal = journal_->get()});
  ASSERT_NE(file, nullptr);
  char buffer[8];
  uint64_t two = 2;
  for (const char* call : {"read", "pread64"}) {
    SCOPED_TRACE(call);
    // Without a position osRead uses read, with one pread64, so the position must match the call
    // that is made to fail.
    const uint64_t* at = std::string(call) == "read" ? nullptr : &two;
    // An unlikely count, so that any store by the failing read would be noticed.
    uint32_t count = 12345;
    {
      SyscallFault fault(call, {.error = EIO});
      EXPECT_EQ(file->ioVec.osRead(file, buffer, 3, &count, at), IOE_E_SYSTEM);
      EXPECT_EQ(count, 12345u);
    }
    SyscallFault interrupted(call, {.error = EINTR});
    EXPECT_EQ(file->ioVec.osRead(file, buffer, 3, &count, at), QM_OK);
    // The failed read did not move the offset, so the next one starts at 0 and gives "abc"; the
    // positioned one starts at 2 and gives "cde".
    EXPECT_EQ(std::string(buffer, count), at ? "cde" : "abc");
    EXPECT_EQ(interrupted.calls(), 2u);
  }
  EXPECT_TRUE(journal_->records().empty()) << "read failures are not journaled";
  closeAndCheck(file);
}

TEST_F(PosixTest, WriteFailuresWithoutProgress) {
  // EBADF becomes IOE_E_SYSTEM here, whereas a flush turns it into IOE_E_BADHANDLE.
  struct Case {
    int error;
    QMStatus expected;
  } cases[] = {
      {EFBIG, IOE_E_NOSPACE}, {ENOSPC, IOE_E_NOSPACE}, {EDQUOT, IOE_E_NOSPACE}, {EIO, IOE_E_SYSTEM},
      {EBADF, IOE_E_SYSTEM},
  };
  IoeFile* file = openOk(path("f"), {.journal = journal_->get()});
  ASSERT_NE(file, nullptr);
  uint64_t zero = 0;
  for (const char* call : {"write", "pwrite64"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << call << " " << c.error);
      SyscallFault fault(call, {.error = c.error});
      uint32_t count = 12345;
      EXPECT_EQ(file->ioVec.osWrite(file, "abc", 3, &count, std::string(call) == "write" ? nullptr : &zero),
                c.expected);
      EXPECT_EQ(count, 12345u);
    }
  }
  EXPECT_TRUE(journal_->records().empty()) << "write failures are not journaled";
  closeAndCheck(file);
  EXPECT_EQ(qmtest::fileSize(path("f")), 0u);
}

// A short count used to be the only sign of a partial write.
TEST_F(PosixTest, WritesGoOnAfterShortCountsAndInterruptions) {
  const std::string data = "0123456789";
  // calls is the number of system calls for ten bytes. One short count of 3 leaves 7 for a second
  // call; with at most 3 bytes each time it takes 3 + 3 + 3 + 1, four calls; an interruption
  // writes nothing and costs one more.
  struct Case {
    const char* call;
    FaultPlan plan;
    unsigned calls;
  } cases[] = {
      {"write", {.nth = 1, .shortCount = 3}, 2},
      {"write", {.nth = 1, .persistent = true, .shortCount = 1}, 10},
      {"write", {.nth = 1, .error = EINTR}, 2},
      {"pwrite64", {.nth = 1, .shortCount = 4}, 2},
      {"pwrite64", {.nth = 1, .persistent = true, .shortCount = 3}, 4},
      {"pwrite64", {.nth = 1, .error = EINTR}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.call << " calls " << c.calls);
    // Opening for output empties the file, so nothing of the previous case can pass for this one's
    // data.
    IoeFile* file = openOk(path("f"), {.access = IOE_ACCESS_OUTPUT});
    ASSERT_NE(file, nullptr);
    uint32_t count = 0;
    uint64_t at = 5;
    bool positioned = std::string(c.call) == "pwrite64";
    {
      SyscallFault fault(c.call, c.plan);
      EXPECT_EQ(file->ioVec.osWrite(file, data.data(), 10, &count, positioned ? &at : nullptr), QM_OK);
      EXPECT_EQ(fault.calls(), c.calls);
    }
    // The count is the sum over all calls, not that of the last one.
    EXPECT_EQ(count, 10u);
    // Later pieces go to higher offsets, but the caller's position is not advanced.
    EXPECT_EQ(at, 5u);
    closeAndCheck(file);
    // The positioned writes begin at 5 in an empty file, and the gap before them reads as five
    // zero bytes.
    EXPECT_EQ(qmtest::readFile(path("f")), positioned ? std::string(5, '\0') + data : data);
  }
}

}  // namespace
