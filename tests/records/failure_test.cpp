// Records meeting failures: write-outs that fail in the buffer, the flush
// and the close, a file system that fills, and the failure sweep over
// writing and reading each kind of file.
#include <optional>

#include "records/records_fixture.h"
#include "support/failure_sweep.h"
#include "support/small_tmpfs.h"
#include "support/syscall_fault.h"

namespace {

using qmtest::OpenOptions;
using qmtest::Piece;
using qmtest::SyscallFault;

// Makes host calls fail while record files are written, flushed, closed and read through their
// slots, and checks which status comes back and what the file holds afterwards. The first tests
// arm single faults on write and fsync, another fills a 64k tmpfs, and the last runs a whole
// write-then-read operation under a sweep of injected failures. Two or more calls can fail in one
// run, so the order in which statuses are preferred matters: a write's failure goes before the
// close's. Files are closed even after a failed call, since the baseline checks follow.
class RecordFailureTest : public qmtest::RecordsTest {};

const OpenOptions kBufferedBinary{.recordFormat = IOE_RECFM_BINARY, .buffered = 1};

// A failed write-out loses the block it held, takes no more of the piece and
// reports the failure; the buffer is empty afterwards.
TEST_F(RecordFailureTest, AWriteOutThatFailsInTheBuffer) {
  // A full device has a status of its own, while EIO maps to the general system failure.
  for (auto [error, expected] : {std::pair{ENOSPC, IOE_E_NOSPACE}, std::pair{EIO, IOE_E_SYSTEM}}) {
    SCOPED_TRACE(error);
    IoeFile* file = openOk(path("out"), kBufferedBinary);
    ASSERT_NE(file, nullptr);
    // The piece must be longer than the 8192-byte buffer: 20000 bytes fill it twice and leave
    // 3616, so copying that went on after the first failed block would try a second write and show
    // in the call count.
    const std::string piece(20000, 'p');
    {
      // The inner block ends the fault's life before the next write and the close, which have to
      // reach the system.
      SyscallFault fault("write", {.error = error});
      EXPECT_EQ(file->write(file, piece.data(), static_cast<uint32_t>(piece.size()), 0, nullptr), expected);
      EXPECT_EQ(fault.calls(), 1u) << "the copying stops at the failed block";
    }
    EXPECT_EQ(file->bufOffset, 0u);
    EXPECT_EQ(file->bufRemaining, 8192u);
    // The file stays usable after the failure. Finding just these five bytes at the end shows that
    // neither the lost block nor the rest of the piece was written later.
    EXPECT_EQ(file->write(file, "after", 5, 0, nullptr), QM_OK);
    closeAndCheck(file);
    EXPECT_EQ(qmtest::readFile(path("out")), "after");
  }
}

// The flush tries the system flush after a failed write-out and reports the
// write-out; the close reports the flush status before its own.
TEST_F(RecordFailureTest, FlushAndCloseReportTheWriteOutFirst) {
  // Zero means that the call is left to succeed. The row with both set, ENOSPC and EIO, proves the
  // order, because the two errors map to different statuses.
  struct Case {
    int writeError, fsyncError;
    QMStatus expected;
  } cases[] = {
      {ENOSPC, 0, IOE_E_NOSPACE}, {EIO, 0, IOE_E_SYSTEM}, {ENOSPC, EIO, IOE_E_NOSPACE},
      {0, EIO, IOE_E_SYSTEM},     {0, ENOSPC, IOE_E_NOSPACE},
  };
  for (const Case& c : cases) {
    for (bool byClose : {false, true}) {
      SCOPED_TRACE(testing::Message() << "write " << c.writeError << " fsync " << c.fsyncError << " close "
                                      << byClose);
      IoeFile* file = openOk(path("out"), {.recordFormat = IOE_RECFM_VARIABLE, .buffered = 1,
                                           .fileEncoding = QM_ENC_UTF8, .dataEncoding = QM_ENC_UTF8});
      ASSERT_NE(file, nullptr);
      // The short record stays in the buffer, so its write-out happens in the flush or the close
      // under test.
      writeAll(file, {"held"});
      // An optional lets the write fault be armed just for the rows that need it and dropped
      // before the fixture's scope ends.
      std::optional<SyscallFault> write, fsync;
      if (c.writeError != 0) write.emplace("write", qmtest::FaultPlan{.error = c.writeError});
      // Built for rows without an fsync error too, because its call count is checked below. With
      // nth 1 the failure falls on the flush's own sync, so the close that follows can still
      // succeed.
      SyscallFault syncs("fsync", {.nth = c.fsyncError != 0 ? 1u : 0u, .error = c.fsyncError});
      if (byClose) {
        closeAndCheck(file, c.expected);
      } else {
        EXPECT_EQ(file->flush(file), c.expected);
        EXPECT_EQ(file->bufOffset, 0u) << "the buffer is empty after the flush";
        EXPECT_EQ(syncs.calls(), 1u) << "the system flush is tried in any case";
        write.reset();
        closeAndCheck(file);
      }
      // A failed fsync comes after the bytes were written, so the mark and the line are there; a
      // failed write-out loses both.
      std::string expected = c.writeError != 0 ? "" : "\xEF\xBB\xBF" "held\n";
      EXPECT_EQ(qmtest::readFile(path("out")), expected);
    }
  }
}

// Every record method and the buffered flush, given no file, refuse with
// IOE_E_BADHANDLE and touch nothing they were given.
TEST_F(RecordFailureTest, NoFileIsABadHandle) {
  using Read = QMStatus (*)(IoeFile*, void**, uint32_t*, uint32_t, uint64_t*);
  using Write = QMStatus (*)(IoeFile*, const void*, uint32_t, uint32_t, uint64_t*);
  const std::pair<const char*, Read> reads[] = {
      {"skioe_read_var", skioe_read_var},       {"skioe_read_rvar", skioe_read_rvar},
      {"skioe_read_bin", skioe_read_bin},       {"skioe_read_rbin", skioe_read_rbin},
      {"skioe_read_stream", skioe_read_stream}, {"skioe_read_rstream", skioe_read_rstream},
  };
  const std::pair<const char*, Write> writes[] = {
      {"skioe_write_var", skioe_write_var},       {"skioe_write_rvar", skioe_write_rvar},
      {"skioe_write_bin", skioe_write_bin},       {"skioe_write_rbin", skioe_write_rbin},
      {"skioe_write_stream", skioe_write_stream}, {"skioe_write_rstream", skioe_write_rstream},
  };
  char area[4] = {'a', 'b', 'c', 'd'};
  for (const auto& [name, read] : reads) {
    SCOPED_TRACE(name);
    // The three arguments start with values that are neither null nor zero, so a method that
    // cleared its outputs before checking the file would be caught.
    void* data = area;
    uint32_t length = 4;
    uint64_t at = 2;
    EXPECT_EQ(read(nullptr, &data, &length, 0, &at), IOE_E_BADHANDLE);
    EXPECT_EQ(data, area);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(at, 2u);
  }
  for (const auto& [name, write] : writes) {
    SCOPED_TRACE(name);
    uint64_t at = 0;
    EXPECT_EQ(write(nullptr, area, 4, 0, &at), IOE_E_BADHANDLE);
    EXPECT_EQ(at, 0u);
  }
  EXPECT_EQ(skioe_flush(nullptr), IOE_E_BADHANDLE);
  expectBaseline();
}

// Records written into a file system that fills: the failure is
// IOE_E_NOSPACE, from a write or from the close, and never a success.
TEST_F(RecordFailureTest, AFileSystemThatFills) {
  qmtest::SmallTmpfs tmpfs(path("small"), "64k");
  // Mounting usually needs privileges, so a refusal skips the test instead of failing it.
  if (!tmpfs.mounted()) GTEST_SKIP() << "mount refused: " << std::strerror(tmpfs.error());
  const std::string line(59, 'l');
  for (uint32_t buffered : {1u, 0u}) {
    for (uint32_t format : {IOE_RECFM_VARIABLE, IOE_RECFM_STREAM, IOE_RECFM_BINARY}) {
      SCOPED_TRACE(testing::Message() << "format " << format << " buffered " << buffered);
      // The name is reused in each round; the unlink at the end gives the space back for the next
      // format.
      const std::string name = path("small") + "/full";
      IoeFile* file = openOk(name, {.recordFormat = format, .buffered = buffered, .recordLength = 80,
                                    .fileEncoding = QM_ENC_UTF8, .dataEncoding = QM_ENC_UTF8});
      ASSERT_NE(file, nullptr);
      QMStatus status = QM_OK;
      size_t records = 0;
      // The limit is far beyond the space: 10000 records of 59 bytes are 590000 bytes against
      // 65536. The count includes the write that failed, as it is raised before the status is
      // tested.
      for (; records < 10000 && status == QM_OK; ++records)
        status = file->write(file, line.data(), static_cast<uint32_t>(line.size()), 0, nullptr);
      QMStatus closed = file->close(file);
      expectBaseline();
      // The close's status counts only when no write failed.
      EXPECT_EQ(status == QM_OK ? closed : status, IOE_E_NOSPACE)
          << ioe_status_name(status) << " " << ioe_status_name(closed);
      EXPECT_LT(records, 10000u);
      ::unlink(name.c_str());
    }
  }
}

// Every host failure that writing and then reading a file meets is reported
// by the call that met it and leaves nothing alive; the file is still whole
// when nothing failed.
struct Kind {
  // Becomes the last part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* what;
  // The access set here does not matter, as the operation overwrites it for each open.
  OpenOptions options;
};

class RecordSweepTest : public RecordFailureTest, public testing::WithParamInterface<Kind> {};

TEST_P(RecordSweepTest, EveryFailingStepIsReported) {
  const OpenOptions& kind = GetParam().options;
  const std::string name = path("swept");
  const std::u32string text = U"r\u00E9c\U0001F600";
  // The text takes 16 bytes as four QMChars, but 8 in UTF-8 and 10 in UTF-16, so conversion
  // changes lengths. Kinds without QMChar data use plain bytes.
  const std::string record = kind.dataEncoding == QM_ENC_QMCHAR ? qmtest::qmBytes(text) : "rec";
  auto operation = [&]() -> QMStatus {
    OpenOptions output = kind;
    output.access = IOE_ACCESS_OUTPUT;
    QMStatus status = QM_OK;
    IoeFile* file = open(name, output, &status);
    if (file == nullptr) return status;
    for (int i = 0; i < 3 && status == QM_OK; ++i)
      status = file->write(file, record.data(), static_cast<uint32_t>(record.size()), 0, nullptr);
    // Closed before the write status is looked at, so that an early return leaves no open file
    // behind.
    QMStatus closed = file->close(file);
    if (status != QM_OK) return status;
    if (closed != QM_OK) return closed;
    OpenOptions input = kind;
    input.access = IOE_ACCESS_INPUT;
    file = open(name, input, &status);
    if (file == nullptr) return status;
    std::string all;
    Piece piece;
    char buffer[64];
    void* into = (kind.optionFlags & IOE_OPEN_DIRECT) != 0 ? buffer : nullptr;
    // Any status but QM_OK ends the loop, a partial piece included, and then counts as a failure
    // unless it is the end of the file.
    for (int i = 0; i < 100 && (piece = readOnce(file, 16, into)).status == QM_OK; ++i) all += piece.bytes;
    closed = file->close(file);
    if (piece.status != IOE_E_EOF) return piece.status;
    if (closed != QM_OK) return closed;
    // Reached only when no call reported a failure.
    EXPECT_EQ(all, record + record + record);
    return QM_OK;
  };
  // An injected failure may surface as any status but QM_OK; a step without one must succeed.
  qmtest::sweepAll(host(), operation, [&](const qmtest::SweepStep& step) {
    SCOPED_TRACE(testing::Message() << qmhost::eventName(step.kind) << " k " << step.k);
    if (step.injected)
      EXPECT_NE(step.status, QM_OK) << "a failure was lost";
    else
      EXPECT_EQ(step.status, QM_OK) << ioe_status_name(step.status);
  });
  expectBaseline();
}

// "Direct" in these names means unbuffered; only BinaryDirect also sets IOE_OPEN_DIRECT and so
// reads into the caller's buffer.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RecordSweepTest,
    testing::Values(
        Kind{"VariableBuffered", {.recordFormat = IOE_RECFM_VARIABLE, .buffered = 1, .recordLength = 64,
                                  .fileEncoding = QM_ENC_UTF16LE, .dataEncoding = QM_ENC_QMCHAR}},
        Kind{"VariableDirect", {.recordFormat = IOE_RECFM_VARIABLE, .recordLength = 64, .fileEncoding = QM_ENC_UTF8,
                                .dataEncoding = QM_ENC_QMCHAR}},
        Kind{"BinaryBuffered", {.recordFormat = IOE_RECFM_BINARY, .buffered = 1, .recordLength = 64}},
        Kind{"BinaryDirect", {.recordFormat = IOE_RECFM_BINARY, .recordLength = 64,
                              .optionFlags = IOE_OPEN_OSPATH | IOE_OPEN_DIRECT}},
        Kind{"StreamBuffered", {.recordFormat = IOE_RECFM_STREAM, .buffered = 1, .recordLength = 64,
                                .fileEncoding = QM_ENC_UTF8, .dataEncoding = QM_ENC_QMCHAR}},
        Kind{"StreamDirect", {.recordFormat = IOE_RECFM_STREAM, .recordLength = 64, .fileEncoding = QM_ENC_UTF16BE,
                              .dataEncoding = QM_ENC_QMCHAR}}),
    [](const testing::TestParamInfo<Kind>& param) { return std::string(param.param.what); });

}  // namespace
