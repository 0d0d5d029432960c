// Method selection and the record-layer open and close.
#include "engine/engine_fixture.h"

namespace {

using qmtest::EngineTest;
using qmtest::OpenOptions;

// A file of the given kind; an update file by default, which reads and writes.
IoeFile selected(uint32_t format, uint32_t buffered, uint32_t options, QMStatus* status,
                 uint32_t access = IOE_ACCESS_UPDATE) {
  IoeFile file{};
  file.access = access;
  file.recordFormat = format;
  file.buffered = buffered;
  file.optionFlags = options;
  *status = bkioevec(&file);
  return file;
}

TEST(Selection, SlotsThatDoNotDependOnTheFormat) {
  QMStatus status = 1;
  IoeFile file = selected(IOE_RECFM_STREAM, 1, IOE_OPEN_DIRECT, &status);
  EXPECT_EQ(status, QM_OK);
  EXPECT_EQ(file.close, nullptr) << "close is the open's to fill";
  EXPECT_EQ(file.note, &bkioe_note);
  EXPECT_EQ(file.point, &bkioe_point);
  EXPECT_EQ(file.position2record, &qmioeposition2record);
  EXPECT_EQ(file.record2position, &qmioerecord2position);
  EXPECT_EQ(file.position2byte, &bkioeposition2byte);
  EXPECT_EQ(file.byte2position, &bkioebyte2position);
  EXPECT_EQ(file.truncate, &bkioetruncate);
  EXPECT_EQ(file.attachjnl, &qmioeattachjnl);
  EXPECT_EQ(file.ioVec.recOpen, &skioe_open);
  EXPECT_EQ(file.ioVec.recClose, &skioe_close);
  EXPECT_EQ(file.ioVec.osOpen, &bkioe_open);
  EXPECT_EQ(file.ioVec.osClose, &bkioe_close);
  EXPECT_EQ(file.ioVec.osRead, &bkioe_read);
  EXPECT_EQ(file.ioVec.osWrite, &bkioe_write);
  EXPECT_EQ(file.ioVec.osFlush, &bkioe_flush);
  EXPECT_EQ(file.ioVec.osPoint, &bkioe_point);
  EXPECT_EQ(file.ioVec.osNote, &bkioe_note);
  for (void* slot : file.reserved4) EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(file.reserved15, nullptr);
}

TEST(Selection, UnbufferedFilesFlushTheSystemFile) {
  for (uint32_t format : {IOE_RECFM_VARIABLE, IOE_RECFM_BINARY, IOE_RECFM_VARIABLE3, IOE_RECFM_STREAM}) {
    for (uint32_t options : {0u, IOE_OPEN_DIRECT}) {
      SCOPED_TRACE(testing::Message() << "format " << format << " options " << options);
      QMStatus status = 1;
      IoeFile file = selected(format, 0, options, &status);
      EXPECT_EQ(status, QM_OK);
      EXPECT_EQ(file.flush, &bkioe_flush);
      EXPECT_EQ(file.ioVec.recFlush, file.flush);
      EXPECT_EQ(file.ioVec.recRead, file.read);
      EXPECT_EQ(file.ioVec.recWrite, file.write);
    }
  }
}

TEST(Selection, EveryRowOfTheTable) {
  struct Row {
    uint32_t format, buffered, options;
    IoeReadMethod read;
    IoeWriteMethod write;
    IoeFileMethod flush;
  } rows[] = {
      {IOE_RECFM_BINARY, 0, 0, skioe_read_rbin, skioe_write_rbin, bkioe_flush},
      {IOE_RECFM_BINARY, 0, IOE_OPEN_DIRECT, skioe_read_rbin, skioe_write_rbin, bkioe_flush},
      {IOE_RECFM_BINARY, 1, 0, skioe_read_bin, skioe_write_bin, skioe_flush},
      {IOE_RECFM_BINARY, 1, IOE_OPEN_DIRECT, skioe_read_rbin, skioe_write_rbin, skioe_flush},
      {IOE_RECFM_VARIABLE, 0, 0, skioe_read_rvar, skioe_write_rvar, bkioe_flush},
      {IOE_RECFM_VARIABLE3, 0, IOE_OPEN_DIRECT, skioe_read_rvar, skioe_write_rvar, bkioe_flush},
      {IOE_RECFM_VARIABLE, 1, 0, skioe_read_var, skioe_write_var, skioe_flush},
      {IOE_RECFM_VARIABLE3, 1, 0, skioe_read_var, skioe_write_var, skioe_flush},
      {IOE_RECFM_VARIABLE, 1, IOE_OPEN_DIRECT, skioe_read_var, skioe_write_var, skioe_flush},
      {IOE_RECFM_STREAM, 0, 0, skioe_read_rstream, skioe_write_rstream, bkioe_flush},
      {IOE_RECFM_STREAM, 0, IOE_OPEN_DIRECT, skioe_read_rstream, skioe_write_rstream, bkioe_flush},
      {IOE_RECFM_STREAM, 1, 0, skioe_read_stream, skioe_write_stream, skioe_flush},
      {IOE_RECFM_STREAM, 1, IOE_OPEN_DIRECT, skioe_read_rstream, skioe_write_rstream, skioe_flush},
  };
  // Each access keeps the row's methods for the directions it allows; the
  // others refuse, before they touch anything of the file.
  struct Access {
    uint32_t access;
    bool reads, writes;
  } accesses[] = {
      {IOE_ACCESS_APPEND, false, true},
      {IOE_ACCESS_INPUT, true, false},
      {IOE_ACCESS_OUTPUT, false, true},
      {IOE_ACCESS_UPDATE, true, true},
  };
  for (const Row& row : rows) {
    for (const Access& a : accesses) {
      SCOPED_TRACE(testing::Message() << "format " << row.format << " buffered " << row.buffered << " options "
                                      << row.options << " access " << a.access);
      QMStatus status = 1;
      IoeFile file = selected(row.format, row.buffered, row.options, &status, a.access);
      EXPECT_EQ(status, QM_OK);
      EXPECT_EQ(file.flush, row.flush);
      EXPECT_EQ(file.ioVec.recRead, file.read);
      EXPECT_EQ(file.ioVec.recWrite, file.write);
      EXPECT_EQ(file.ioVec.recFlush, row.flush);
      if (a.reads) {
        EXPECT_EQ(file.read, row.read);
      } else {
        char held = 'h';
        void* data = &held;
        uint32_t length = 4;
        EXPECT_EQ(file.read(&file, &data, &length, 0, nullptr), IOE_E_NOTSUPPORTED);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(length, 0u);
        EXPECT_EQ(file.read(nullptr, &data, &length, 0, nullptr), IOE_E_BADHANDLE);
      }
      if (a.writes) {
        EXPECT_EQ(file.write, row.write);
      } else {
        EXPECT_EQ(file.write(&file, "x", 1, 0, nullptr), IOE_E_READONLY);
        EXPECT_EQ(file.write(nullptr, "x", 1, 0, nullptr), IOE_E_BADHANDLE);
      }
    }
  }
}

TEST(Selection, FormatsWithoutMethodsAreRefused) {
  for (uint32_t format : {2u, 5u, 0xFFFFFFFFu}) {
    QMStatus status = 0;
    IoeFile file = selected(format, 0, 0, &status);
    EXPECT_EQ(status, IOE_E_BADRECFM) << format;
    EXPECT_EQ(file.read, nullptr);
    EXPECT_EQ(file.flush, nullptr);
    // The format-independent slots were filled before the refusal.
    EXPECT_EQ(file.ioVec.osOpen, &bkioe_open);
  }
  EXPECT_EQ(bkioevec(nullptr), IOE_E_BADHANDLE);
}

class RecordLayerTest : public EngineTest {};

TEST_F(RecordLayerTest, RecordBufferSizes) {
  qmtest::writeFile(path("in"), "");
  struct Case {
    const char* what;
    OpenOptions options;
    uint32_t size;
  } cases[] = {
      {"unbuffered variable output, UTF-8",
       {.recordFormat = IOE_RECFM_VARIABLE, .recordLength = 80, .fileEncoding = QM_ENC_UTF8,
        .dataEncoding = QM_ENC_QMCHAR},
       80 + 3 + 3},
      {"buffered variable input, UTF-8",
       {.access = IOE_ACCESS_INPUT, .recordFormat = IOE_RECFM_VARIABLE, .buffered = 1, .recordLength = 100,
        .fileEncoding = QM_ENC_UTF8},
       8192 + 100 + 1},
      {"buffered binary input", {.access = IOE_ACCESS_INPUT, .buffered = 1, .recordLength = 100}, 8192 + 100},
      {"buffered stream output", {.recordFormat = IOE_RECFM_STREAM, .buffered = 1, .recordLength = 100}, 8192},
      {"unbuffered binary update", {.access = IOE_ACCESS_UPDATE, .recordLength = 10}, 10},
      {"unbuffered stream append, UTF-16BE",
       {.access = IOE_ACCESS_APPEND, .recordFormat = IOE_RECFM_STREAM, .recordLength = 10,
        .fileEncoding = QM_ENC_UTF16BE, .dataEncoding = QM_ENC_UTF16BE},
       10 + 0 + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IoeFile* file = openOk(c.options.access == IOE_ACCESS_INPUT ? path("in") : path("out"), c.options);
    ASSERT_NE(file, nullptr);
    EXPECT_NE(file->buffer, nullptr);
    EXPECT_EQ(file->bufferSize, c.size);
    EXPECT_EQ(file->blockSize, IOE_BLOCK_SIZE);
    EXPECT_EQ(file->ccRow, 1u);
    EXPECT_EQ(file->eofSeen, 0u);
    EXPECT_EQ(file->position, 0u);
    if (c.options.access == IOE_ACCESS_INPUT) {
      EXPECT_EQ(file->bufRemaining, 0u);
    } else {
      EXPECT_EQ(file->bufOffset, 0u);
      EXPECT_EQ(file->bufRemaining, c.size);
    }
    closeAndCheck(file);
  }
}

TEST_F(RecordLayerTest, DirectFilesHaveNoRecordBuffer) {
  IoeFile* file = openOk(path("direct"), {.buffered = 1, .optionFlags = IOE_OPEN_OSPATH | IOE_OPEN_DIRECT});
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->buffer, nullptr);
  EXPECT_NE(file->osFile, nullptr);
  closeAndCheck(file);
}

TEST_F(RecordLayerTest, DirectVariableFilesAreRefusedAfterTheirTablesWereBuilt) {
  for (uint32_t access : {IOE_ACCESS_OUTPUT, IOE_ACCESS_UPDATE}) {
    SCOPED_TRACE(access);
    QMStatus status = 0;
    IoeFile* file = open(path("var"),
                         OpenOptions{.access = access, .recordFormat = IOE_RECFM_VARIABLE, .fileEncoding = QM_ENC_UTF8,
                                  .optionFlags = IOE_OPEN_OSPATH | IOE_OPEN_DIRECT},
                         &status);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(status, IOE_E_BADFLAGS);
    // The tables' blocks, the transcoder and the pool are all gone.
    expectBaseline();
  }
  EXPECT_EQ(skioe_open(nullptr), IOE_E_BADHANDLE);
  EXPECT_EQ(skioe_close(nullptr), IOE_E_BADHANDLE);
}

TEST_F(RecordLayerTest, RecordLayerCloseReleasesItsMemory) {
  qmtest::writeFile(path("var"), "");
  IoeFile* file = openOk(path("var"), {.access = IOE_ACCESS_INPUT, .recordFormat = IOE_RECFM_VARIABLE,
                                       .fileEncoding = QM_ENC_UTF8, .dataEncoding = QM_ENC_UTF8});
  ASSERT_NE(file, nullptr);
  uint64_t before = host().accounting().liveBlocks(file->pool);
  ASSERT_EQ(file->ioVec.recClose(file), QM_OK);
  // The buffer, the 3 inbound sequences and the system file block.
  EXPECT_EQ(host().accounting().liveBlocks(file->pool), before - 1 - 3 - 1);
  uint64_t at = 0;
  EXPECT_EQ(file->ioVec.osRead(file, &at, 1, nullptr, nullptr), IOE_E_BADHANDLE) << "nothing to read from";
  EXPECT_EQ(file->osFile, nullptr);
  EXPECT_EQ(file->buffer, nullptr);
  EXPECT_EQ(file->inboundCC[0].bytes, nullptr);
  EXPECT_EQ(file->outboundCC[0].bytes, nullptr);
  // The file's close finds the record layer closed already.
  closeAndCheck(file);
}

}  // namespace
