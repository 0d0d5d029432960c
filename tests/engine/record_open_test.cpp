// The record-layer open reached through ioVec.recOpen: it builds the line-end
// tables, allocates the record buffer and opens the system file again for a
// file whose record layer was closed, and releases what it made when a step
// fails.
#include <unistd.h>

#include "engine/engine_fixture.h"
#include "support/failure_sweep.h"

namespace {

using qmtest::EngineTest;
using qmtest::OpenOptions;

class RecordOpenTest : public EngineTest {
 protected:
  uint64_t liveBlocks(const IoeFile* file) { return host().accounting().liveBlocks(file->pool); }

  // The first bytes of the system file, read from its start.
  std::string firstBytes(IoeFile* file, uint32_t count) {
    std::string bytes(count, '\0');
    uint32_t read = 0;
    const uint64_t start = 0;
    EXPECT_EQ(file->ioVec.osRead(file, bytes.data(), count, &read, &start), QM_OK);
    bytes.resize(read);
    return bytes;
  }
};

// The four table layouts: converted (UTF-8) and copied as they are (QMChar),
// inbound only and outbound too.
const OpenOptions kVariableFiles[] = {
    {.access = IOE_ACCESS_INPUT, .recordFormat = IOE_RECFM_VARIABLE, .fileEncoding = QM_ENC_UTF8,
     .dataEncoding = QM_ENC_UTF8},
    {.access = IOE_ACCESS_INPUT, .recordFormat = IOE_RECFM_VARIABLE, .fileEncoding = QM_ENC_QMCHAR,
     .dataEncoding = QM_ENC_QMCHAR},
    {.access = IOE_ACCESS_UPDATE, .recordFormat = IOE_RECFM_VARIABLE, .fileEncoding = QM_ENC_UTF8,
     .dataEncoding = QM_ENC_UTF8},
    {.access = IOE_ACCESS_UPDATE, .recordFormat = IOE_RECFM_VARIABLE, .fileEncoding = QM_ENC_QMCHAR,
     .dataEncoding = QM_ENC_QMCHAR},
};

TEST_F(RecordOpenTest, ReopensWhatTheRecordLayerCloseReleased) {
  for (const OpenOptions& options : kVariableFiles) {
    SCOPED_TRACE(testing::Message() << "access " << options.access << " encoding " << options.fileEncoding);
    qmtest::writeFile(path("var"), "one\ntwo\n");
    IoeFile* file = openOk(path("var"), options);
    ASSERT_NE(file, nullptr);
    const uint64_t open = liveBlocks(file);
    const uint32_t bufferSize = file->bufferSize;
    const uint32_t ccMaxLength = file->ccMaxLength;
    ASSERT_EQ(file->ioVec.recClose(file), QM_OK);
    ASSERT_EQ(file->osFile, nullptr);

    file->position = 77;
    ASSERT_EQ(file->ioVec.recOpen(file), QM_OK);
    EXPECT_EQ(liveBlocks(file), open) << "the buffer, the tables and the system file block are back";
    EXPECT_NE(file->osFile, nullptr);
    EXPECT_NE(file->buffer, nullptr);
    EXPECT_EQ(file->bufferSize, bufferSize);
    EXPECT_EQ(file->ccMaxLength, ccMaxLength);
    EXPECT_NE(file->inboundCC[0].bytes, nullptr);
    EXPECT_EQ(file->outboundCC[0].bytes != nullptr, options.access == IOE_ACCESS_UPDATE);
    EXPECT_EQ(file->position, 0u);
    EXPECT_EQ(firstBytes(file, 4), "one\n");
    closeAndCheck(file);
    // The reopen neither truncated nor rewrote the file.
    EXPECT_EQ(qmtest::readFile(path("var")), "one\ntwo\n");
  }
}

// A system file that cannot be opened any more: the open's status, and the
// tables and buffer it had made are gone again.
TEST_F(RecordOpenTest, AFailedReopenReleasesWhatItMade) {
  for (const OpenOptions& options : {kVariableFiles[0], kVariableFiles[1]}) {
    SCOPED_TRACE(testing::Message() << "encoding " << options.fileEncoding);
    qmtest::writeFile(path("gone"), "x\n");
    IoeFile* file = openOk(path("gone"), options);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->ioVec.recClose(file), QM_OK);
    const uint64_t closed = liveBlocks(file);
    ASSERT_EQ(::unlink(path("gone").c_str()), 0);

    EXPECT_EQ(file->ioVec.recOpen(file), IOE_E_NOTFOUND);
    EXPECT_EQ(liveBlocks(file), closed);
    EXPECT_EQ(file->osFile, nullptr);
    EXPECT_EQ(file->buffer, nullptr);
    EXPECT_EQ(file->inboundCC[0].bytes, nullptr);
    closeAndCheck(file);
  }
}

// Each host event of the reopen failing in turn: the status of the failing
// step, and the host holds what it held after the record-layer close (the
// sweep compares every run with the census before it).
TEST_F(RecordOpenTest, EveryFailingStepOfTheReopenIsUndone) {
  for (const OpenOptions& options : kVariableFiles) {
    SCOPED_TRACE(testing::Message() << "access " << options.access << " encoding " << options.fileEncoding);
    qmtest::writeFile(path("var"), "one\n");
    IoeFile* file = openOk(path("var"), options);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->ioVec.recClose(file), QM_OK);
    const bool converted = options.fileEncoding != QM_ENC_QMCHAR;
    // A converted table costs a conversion per sequence: 3 inbound, 9 outbound.
    const uint64_t tableConversions = converted ? 3 + (options.access == IOE_ACCESS_UPDATE ? 9 : 0) : 0;
    size_t descriptors = qmtest::openDescriptors();
    auto operation = [&]() -> QMStatus {
      QMStatus status = file->ioVec.recOpen(file);
      if (status == QM_OK) {
        EXPECT_EQ(file->ioVec.recClose(file), QM_OK);
      }
      return status;
    };
    auto check = [&](const qmtest::SweepStep& step) {
      SCOPED_TRACE(testing::Message() << qmhost::eventName(step.kind) << " k " << step.k);
      QMStatus expected = QM_OK;
      if (step.injected) {
        switch (step.kind) {
          case qmhost::Event::CreateTranscoder: expected = IOE_E_FAILED; break;
          case qmhost::Event::Transcode: expected = step.k <= tableConversions ? QM_E_NOMEM : IOE_E_SYSTEM; break;
          default: expected = QM_E_NOMEM;
        }
      }
      EXPECT_EQ(step.status, expected) << ioe_status_name(step.status);
      EXPECT_EQ(file->osFile, nullptr);
      EXPECT_EQ(file->buffer, nullptr);
      EXPECT_EQ(file->inboundCC[0].bytes, nullptr);
      EXPECT_EQ(file->outboundCC[0].bytes, nullptr);
      EXPECT_EQ(qmtest::openDescriptors(), descriptors);
    };
    qmtest::sweepAll(host(), operation, check);
    // The file is whole after the sweep: its record layer opens again.
    ASSERT_EQ(file->ioVec.recOpen(file), QM_OK);
    EXPECT_EQ(firstBytes(file, 4), "one\n");
    closeAndCheck(file);
    EXPECT_EQ(qmtest::readFile(path("var")), "one\n");
  }
}

// Tables in QMChar files are copied as they are, one block per sequence: a
// refused block frees the copies made before it.
TEST_F(RecordOpenTest, CopiedTableFreesItsCopiesWhenABlockIsRefused) {
  // A stream file has no tables of its own.
  IoeFile* file = openOk(path("f"), {.recordFormat = IOE_RECFM_STREAM, .fileEncoding = QM_ENC_QMCHAR,
                                     .dataEncoding = QM_ENC_QMCHAR});
  ASSERT_NE(file, nullptr);
  const qmhost::Census before = host().accounting().census();
  for (uint64_t k : {1u, 2u, 9u}) {
    SCOPED_TRACE(k);
    host().faults().fail(qmhost::Event::Alloc, k);
    EXPECT_EQ(setupCCTable(file, IOE_CC_OUTBOUND, IOE_CC_ROW_LF), QM_E_NOMEM);
    EXPECT_EQ(host().faults().fired(qmhost::Event::Alloc), 1u);
    host().faults().clearAll();
    for (const IoeCCSlot& slot : file->outboundCC) EXPECT_EQ(slot.bytes, nullptr);
    EXPECT_TRUE(host().accounting().census().sameLive(before)) << qmhost::describe(host().accounting().census());
  }
  closeAndCheck(file);
}

}  // namespace
