// Writing records: the bytes on disk for every mark, with and without
// conversion, the write buffer's blocks, updates of files with and without
// a mark, and the direct writer's limit.
#include "records/records_fixture.h"
#include "support/syscall_fault.h"

namespace {

using qmtest::OpenOptions;
using qmtest::Piece;
using qmtest::qmBytes;

class WriteTest : public qmtest::RecordsTest {
 protected:
  // Writes the records to a new file and returns its bytes.
  std::string written(const OpenOptions& options, const std::vector<std::string>& records) {
    IoeFile* file = openOk(path("out"), options);
    if (file == nullptr) return "<no file>";
    writeAll(file, records);
    closeAndCheck(file);
    return qmtest::readFile(path("out"));
  }
};

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// "a", U+1F600 and LF in each encoding.
TEST_F(WriteTest, EveryMarkWithConversionFromQMChar) {
  const std::u32string text = U"a\U0001F600";
  struct Case {
    uint32_t encoding;
    std::string mark, data, lineEnd;
  } cases[] = {
      {QM_ENC_UTF8, "\xEF\xBB\xBF", "a\xF0\x9F\x98\x80", "\n"},
      {QM_ENC_UTF16BE, "\xFE\xFF", qmtest::encodeUtf16(text, true), std::string("\0\n", 2)},
      {QM_ENC_UTF16LE, "\xFF\xFE", qmtest::encodeUtf16(text, false), std::string("\n\0", 2)},
      {QM_ENC_UTF32BE, bytes({0, 0, 0xFE, 0xFF}), bytes({0, 0, 0, 'a', 0, 1, 0xF6, 0}), bytes({0, 0, 0, '\n'})},
      {QM_ENC_QMCHAR, bytes({0xFF, 0xFE, 0, 0}), qmBytes(text), bytes({'\n', 0, 0, 0})},
  };
  for (const Case& c : cases) {
    for (uint32_t options : {0u, IOE_OPEN_NOBOM}) {
      const std::string mark = options == 0 ? c.mark : "";
      for (uint32_t buffered : {0u, 1u}) {
        SCOPED_TRACE(testing::Message() << "encoding " << c.encoding << " options " << options << " buffered "
                                        << buffered);
        OpenOptions variable{.recordFormat = IOE_RECFM_VARIABLE, .buffered = buffered, .recordLength = 16,
                             .fileEncoding = c.encoding, .dataEncoding = QM_ENC_QMCHAR,
                             .optionFlags = IOE_OPEN_OSPATH | options};
        EXPECT_EQ(written(variable, {qmBytes(text), qmBytes(text)}), mark + c.data + c.lineEnd + c.data + c.lineEnd);
        OpenOptions stream = variable;
        stream.recordFormat = IOE_RECFM_STREAM;
        EXPECT_EQ(written(stream, {qmBytes(text), "", qmBytes(text)}), mark + c.data + c.data);
        // A buffered file written directly: in sequence from the start, so
        // the first write puts the mark without asking where the file stands.
        if (buffered == 1) {
          OpenOptions direct = stream;
          direct.optionFlags |= IOE_OPEN_DIRECT;
          EXPECT_EQ(written(direct, {qmBytes(text), "", qmBytes(text)}), mark + c.data + c.data) << "direct";
        }
      }
    }
  }
  // Without conversion the caller's bytes go as they are.
  EXPECT_EQ(written({.recordFormat = IOE_RECFM_VARIABLE, .buffered = 1, .fileEncoding = QM_ENC_UTF8,
                     .dataEncoding = QM_ENC_UTF8},
                    {"abc"}),
            "\xEF\xBB\xBF" "abc\n");
  EXPECT_EQ(written({.recordFormat = IOE_RECFM_STREAM, .buffered = 1, .fileEncoding = QM_ENC_UTF16LE,
                     .dataEncoding = QM_ENC_UTF16LE},
                    {std::string("x\0", 2)}),
            std::string("\xFF\xFEx\0", 4));
}

TEST_F(WriteTest, ZeroBytesPutOnlyAPendingMark) {
  EXPECT_EQ(written({.recordFormat = IOE_RECFM_STREAM, .buffered = 1, .fileEncoding = QM_ENC_UTF8,
                     .dataEncoding = QM_ENC_UTF8},
                    {""}),
            "\xEF\xBB\xBF");
  EXPECT_EQ(written({.recordFormat = IOE_RECFM_BINARY, .buffered = 1}, {""}), "");
}

TEST_F(WriteTest, BinaryBytesPassUnchanged) {
  const std::string data = bytes({0x0A, 0x0D, 0xFE, 0xFF, 0xEF, 0xBB, 0xBF, 0});
  for (uint32_t buffered : {0u, 1u}) {
    EXPECT_EQ(written({.recordFormat = IOE_RECFM_BINARY, .buffered = buffered}, {data, data}), data + data);
    IoeFile* file = openInput(data, {.recordFormat = IOE_RECFM_BINARY, .buffered = buffered});
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(readOnce(file, 8), (Piece{data, 0}));
    closeAndCheck(file);
  }
}

// The block goes out whole when it fills and only then; a flush writes the rest.
TEST_F(WriteTest, TheWriteBufferWritesWholeBlocks) {
  IoeFile* file = openOk(path("out"), {.recordFormat = IOE_RECFM_BINARY, .buffered = 1});
  ASSERT_NE(file, nullptr);
  const std::string big(20000, 'b');
  {
    qmtest::SyscallFault writes("write", {.nth = 0});
    EXPECT_EQ(sk_buf_write(file, big.data(), 0), QM_OK);
    EXPECT_EQ(writes.calls(), 0u);
    EXPECT_EQ(file->write(file, big.data(), static_cast<uint32_t>(big.size()), 0, nullptr), QM_OK);
    EXPECT_EQ(writes.calls(), 2u);
    EXPECT_EQ(file->bufOffset, 3616u);
    EXPECT_EQ(file->bufRemaining, 4576u);
    EXPECT_EQ(qmtest::fileSize(path("out")), 16384u);
    // A piece of exactly the free space fills the block and sends it.
    EXPECT_EQ(file->write(file, big.data(), 4576, 0, nullptr), QM_OK);
    EXPECT_EQ(writes.calls(), 3u);
    EXPECT_EQ(file->bufOffset, 0u);
    EXPECT_EQ(file->bufRemaining, 8192u);
    EXPECT_EQ(file->write(file, "tail", 4, 0, nullptr), QM_OK);
    EXPECT_EQ(writes.calls(), 3u) << "a piece smaller than the free space is only copied";
    qmtest::SyscallFault syncs("fsync", {.nth = 0});
    EXPECT_EQ(file->flush(file), QM_OK);
    EXPECT_EQ(writes.calls(), 4u);
    EXPECT_EQ(syncs.calls(), 1u);
    EXPECT_EQ(file->flush(file), QM_OK);
    EXPECT_EQ(writes.calls(), 4u) << "an empty block is not written";
    EXPECT_EQ(syncs.calls(), 2u);
  }
  closeAndCheck(file);
  EXPECT_EQ(qmtest::readFile(path("out")), big + big.substr(0, 4576) + "tail");
}

// A file open for input holds bytes read ahead, not output: its flush writes
// nothing, flushes the system file, and the reading goes on.
TEST_F(WriteTest, AFlushOfAnInputFileWritesNothing) {
  for (uint32_t format : {IOE_RECFM_VARIABLE, IOE_RECFM_BINARY, IOE_RECFM_STREAM}) {
    SCOPED_TRACE(format);
    IoeFile* file = openInput("one\ntwo\n", {.recordFormat = format, .buffered = 1, .recordLength = 4,
                                             .fileEncoding = QM_ENC_OS, .dataEncoding = QM_ENC_OS});
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(readOnce(file, 4), (Piece{format == IOE_RECFM_VARIABLE ? "one" : "one\n", 0}));
    {
      qmtest::SyscallFault writes("write", {.nth = 0});
      qmtest::SyscallFault syncs("fsync", {.nth = 0});
      EXPECT_EQ(file->flush(file), QM_OK);
      EXPECT_EQ(writes.calls(), 0u);
      EXPECT_EQ(syncs.calls(), 1u);
    }
    EXPECT_EQ(readOnce(file, 4), (Piece{format == IOE_RECFM_VARIABLE ? "two" : "two\n", 0}));
    closeAndCheck(file);
    EXPECT_EQ(qmtest::readFile(path("in")), "one\ntwo\n");
  }
}

// Records of every length from 0 to 300 bytes, each position its own byte,
// written until they fill several blocks: the file holds them exactly, in
// every buffered format.
TEST_F(WriteTest, RecordsOfEveryLengthAcrossBlocks) {
  std::vector<std::string> records;
  for (uint32_t round = 0; round < 2; ++round)
    for (uint32_t length = 0; length <= 300; ++length) {
      std::string record(length, '\0');
      for (uint32_t i = 0; i < length; ++i) record[i] = static_cast<char>('!' + (length * 7 + i + round) % 90);
      records.push_back(record);
    }
  for (uint32_t format : {IOE_RECFM_VARIABLE, IOE_RECFM_BINARY, IOE_RECFM_STREAM}) {
    SCOPED_TRACE(format);
    std::string expected;
    for (const std::string& record : records) expected += format == IOE_RECFM_VARIABLE ? record + "\n" : record;
    ASSERT_GT(expected.size(), 8u * 8192u);
    EXPECT_TRUE(written({.recordFormat = format, .buffered = 1, .recordLength = 512, .fileEncoding = QM_ENC_OS,
                         .dataEncoding = QM_ENC_OS},
                        records) == expected);
  }
}

TEST_F(WriteTest, CloseWritesWhatTheBufferHolds) {
  for (uint32_t format : {IOE_RECFM_VARIABLE, IOE_RECFM_BINARY, IOE_RECFM_STREAM}) {
    SCOPED_TRACE(format);
    EXPECT_EQ(written({.recordFormat = format, .buffered = 1, .fileEncoding = QM_ENC_OS, .dataEncoding = QM_ENC_OS},
                      {"x", "y"}),
              format == IOE_RECFM_VARIABLE ? "x\ny\n" : "xy");
  }
}

// The direct writer's area holds one record of recordLength bytes with its
// line end; a longer record is refused whole, also once converted.
TEST_F(WriteTest, TheDirectWriterRefusesARecordThatDoesNotFit) {
  struct Case {
    const char* what;
    OpenOptions options;
    std::string record;
    QMStatus expected;
  } cases[] = {
      {"exactly the record length", {.recordFormat = IOE_RECFM_VARIABLE, .recordLength = 8, .fileEncoding = QM_ENC_OS,
                                     .dataEncoding = QM_ENC_OS}, std::string(8, 'r'), QM_OK},
      {"one byte more", {.recordFormat = IOE_RECFM_VARIABLE, .recordLength = 8, .fileEncoding = QM_ENC_OS,
                         .dataEncoding = QM_ENC_OS}, std::string(9, 'r'), IOE_E_RECTOOLONG},
      {"far more", {.recordFormat = IOE_RECFM_VARIABLE, .recordLength = 8, .fileEncoding = QM_ENC_OS,
                    .dataEncoding = QM_ENC_OS}, std::string(5000, 'r'), IOE_E_RECTOOLONG},
      // An empty record, given as no data at all, is its line end.
      {"an empty record", {.recordFormat = IOE_RECFM_VARIABLE, .recordLength = 8, .fileEncoding = QM_ENC_OS,
                           .dataEncoding = QM_ENC_OS}, "", QM_OK},
      {"converted, fits", {.recordFormat = IOE_RECFM_VARIABLE, .recordLength = 8, .fileEncoding = QM_ENC_UTF8},
       qmBytes(std::string(8, 'c')), QM_OK},
      {"converted, too long", {.recordFormat = IOE_RECFM_VARIABLE, .recordLength = 8, .fileEncoding = QM_ENC_UTF8},
       qmBytes(std::string(200, 'c')), IOE_E_RECTOOLONG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IoeFile* file = openOk(path("out"), c.options);
    ASSERT_NE(file, nullptr);
    const void* data = c.record.empty() ? nullptr : c.record.data();
    EXPECT_EQ(file->write(file, data, static_cast<uint32_t>(c.record.size()), 0, nullptr), c.expected);
    closeAndCheck(file);
    std::string expected;
    if (c.expected == QM_OK)
      expected = (c.options.fileEncoding == QM_ENC_UTF8 ? "\xEF\xBB\xBF" + std::string(8, 'c') : c.record) + "\n";
    EXPECT_EQ(qmtest::readFile(path("out")), expected) << "nothing is written for a refused record";
  }
}

// Updates of files with and without a mark: a mark is written only into an
// empty file, the one a file holds is kept, and no writer puts one elsewhere.
TEST_F(WriteTest, UpdatesWriteAMarkOnlyAtTheStartOfAnEmptyFile) {
  const std::string bom = "\xEF\xBB\xBF";
  // kWriteAt0Fails: the mark's write at offset 0 fails.
  enum Step { kWrite, kWriteAt0, kWriteAt5, kWriteAt0Fails, kRead, kPoint0 };
  struct Case {
    const char* what;
    uint32_t format;
    std::string before;
    std::vector<std::pair<Step, std::string>> steps;
    std::string after;
    uint32_t encoding = QM_ENC_UTF8;
    uint32_t options = 0;
  } cases[] = {
      {"stream without a mark, at 0", IOE_RECFM_STREAM, "abcdef", {{kWriteAt0, "X"}}, "Xbcdef"},
      {"stream without a mark, current position", IOE_RECFM_STREAM, "abcdef", {{kWrite, "X"}}, "Xbcdef"},
      {"variable without a mark", IOE_RECFM_VARIABLE, "abcdef", {{kWrite, "X"}}, "X\ncdef"},
      {"variable without a mark, back at 0", IOE_RECFM_VARIABLE, "abc\ndef\n", {{kRead, "abc"}, {kPoint0, ""},
       {kWrite, "Z"}}, "Z\nc\ndef\n"},
      {"a record after a read of a marked file", IOE_RECFM_VARIABLE, bom + "abc\ndef\n",
       {{kRead, "abc"}, {kWrite, "XYZ"}}, bom + "abc\nXYZ\n"},
      {"a record at the start of a marked file", IOE_RECFM_VARIABLE, bom + "abc\ndef\n", {{kWrite, "Q"}},
       bom + "Q\nc\ndef\n"},
      {"a marked file, back at 0", IOE_RECFM_VARIABLE, bom + "abc\ndef\n",
       {{kRead, "abc"}, {kPoint0, ""}, {kWrite, "Z"}}, bom + "Z\nc\ndef\n"},
      {"stream at 0 of a marked file", IOE_RECFM_STREAM, bom + "abcdef", {{kWriteAt0, "X"}}, bom + "Xbcdef"},
      {"an empty file", IOE_RECFM_VARIABLE, "", {{kWrite, "a"}, {kPoint0, ""}, {kWrite, "b"}}, bom + "b\n"},
      {"stream into an empty file at 0", IOE_RECFM_STREAM, "", {{kWriteAt0, "ab"}, {kWriteAt0, "c"}},
       bom + "cb"},
      {"stream read, then written", IOE_RECFM_STREAM, bom + "abcdef", {{kRead, "abc"}, {kWrite, "X"}},
       bom + "abcXef"},
      // Elsewhere than 0 no mark is written, and the start still owes it.
      {"stream into an empty file at 5, then at the current position", IOE_RECFM_STREAM, "",
       {{kWriteAt5, "X"}, {kWrite, "ab"}}, bom + "abX"},
      {"stream at 0 without marks", IOE_RECFM_STREAM, "", {{kWriteAt0, "ab"}}, "ab", QM_ENC_UTF8, IOE_OPEN_NOBOM},
      {"stream at 0, an encoding without a mark", IOE_RECFM_STREAM, "", {{kWriteAt0, "ab"}}, "ab", QM_ENC_OS},
      // The data do not go without the mark; the next write at 0 puts it.
      {"a mark at 0 that cannot be written", IOE_RECFM_STREAM, "", {{kWriteAt0Fails, "ab"}, {kWriteAt0, "c"}},
       bom + "c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qmtest::writeFile(path("u"), c.before);
    IoeFile* file = openOk(path("u"), {.access = IOE_ACCESS_UPDATE, .recordFormat = c.format, .fileEncoding = c.encoding,
                                       .dataEncoding = c.encoding, .optionFlags = IOE_OPEN_OSPATH | c.options});
    ASSERT_NE(file, nullptr);
    const bool marked = c.encoding == QM_ENC_UTF8 && c.options == 0 && (c.before.rfind(bom, 0) == 0 || c.before.empty());
    for (const auto& [step, text] : c.steps) {
      uint64_t at = 0;
      switch (step) {
        case kWrite:
          EXPECT_EQ(file->write(file, text.data(), static_cast<uint32_t>(text.size()), 0, nullptr), QM_OK);
          break;
        case kWriteAt0:
          EXPECT_EQ(file->write(file, text.data(), static_cast<uint32_t>(text.size()), 0, &at), QM_OK);
          EXPECT_EQ(at, marked ? 3u : 0u) << "the data follow a mark";
          break;
        case kWriteAt5:
          at = 5;
          EXPECT_EQ(file->write(file, text.data(), static_cast<uint32_t>(text.size()), 0, &at), QM_OK);
          EXPECT_EQ(at, 5u);
          break;
        case kWriteAt0Fails: {
          qmtest::SyscallFault writes("pwrite64", {.error = EIO});
          EXPECT_EQ(file->write(file, text.data(), static_cast<uint32_t>(text.size()), 0, &at), IOE_E_SYSTEM);
          EXPECT_EQ(writes.calls(), 1u) << "the data were written without the mark";
          break;
        }
        case kRead: EXPECT_EQ(readOnce(file, static_cast<uint32_t>(text.size())), (Piece{text, 0})); break;
        case kPoint0: EXPECT_EQ(file->point(file, &at, IOE_POINT_START), QM_OK); break;
      }
    }
    closeAndCheck(file);
    EXPECT_EQ(qmtest::readFile(path("u")), c.after);
  }
}

// Each converting writer converts into the whole work buffer: a record that
// fills it exactly is written, one byte more is refused.  A refused record
// writes nothing; only the buffered text writer has put the mark into the
// block before it converts, and the mark stays.
TEST_F(WriteTest, ConvertingWritersFillTheWorkBufferAndNoMore) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Writer {
    const char* what;
    uint32_t format, buffered;
    uint32_t lineEndRoom;  // what the writer keeps of the work buffer for the line end
    std::string lineEnd, markOfARefusal;
  } writers[] = {
      {"buffered text", IOE_RECFM_VARIABLE, 1, 0, "\n", bom},
      {"direct text", IOE_RECFM_VARIABLE, 0, 1, "\n", ""},
      {"buffered stream", IOE_RECFM_STREAM, 1, 0, "", ""},
      {"direct stream", IOE_RECFM_STREAM, 0, 0, "", ""},
  };
  for (const Writer& w : writers) {
    for (uint32_t more : {0u, 1u}) {
      SCOPED_TRACE(testing::Message() << w.what << (more != 0 ? ", one byte more" : ", exactly"));
      IoeFile* file = openOk(path("out"), {.recordFormat = w.format, .buffered = w.buffered, .recordLength = 4,
                                           .fileEncoding = QM_ENC_UTF8, .dataEncoding = QM_ENC_QMCHAR});
      ASSERT_NE(file, nullptr);
      ASSERT_GT(file->xlateBufferSize, w.lineEndRoom);
      const std::string letters(file->xlateBufferSize - w.lineEndRoom + more, 'c');
      const std::string record = qmBytes(letters);
      const QMStatus status = file->write(file, record.data(), static_cast<uint32_t>(record.size()), 0, nullptr);
      closeAndCheck(file);
      if (more == 0) {
        EXPECT_EQ(status, QM_OK) << ioe_status_name(status);
        EXPECT_EQ(qmtest::readFile(path("out")), bom + letters + w.lineEnd);
      } else {
        EXPECT_NE(status, QM_OK);
        EXPECT_EQ(qmtest::readFile(path("out")), w.markOfARefusal);
      }
    }
  }
}

// A truncate writes out what the block holds before it cuts, so that the
// output lands before the cut and not behind it, and decides the mark
// again: a file cut to nothing owes it, one cut behind it keeps it.  A
// write-out that fails cuts nothing.
TEST_F(WriteTest, TruncateWritesOutTheBlockAndDecidesTheMarkAgain) {
  const std::string bom = "\xEF\xBB\xBF";
  // kWriteAt0: a stream write at position 0; kCutFails: the write-out fails.
  enum Step { kWrite, kWriteAt0, kPoint0, kCut, kCutFails };
  struct Action {
    Step step;
    std::string text;
    uint64_t length = 0;
  };
  struct Case {
    const char* what;
    OpenOptions options;
    std::string before;
    std::vector<Action> actions;
    std::string after;
  } cases[] = {
      {"buffered binary output cut to nothing", {.recordFormat = IOE_RECFM_BINARY, .buffered = 1}, "",
       {{kWrite, std::string(10000, 'a')}, {kCut, "", 0}}, ""},
      {"buffered text output with its mark cut to nothing",
       {.recordFormat = IOE_RECFM_VARIABLE, .buffered = 1, .fileEncoding = QM_ENC_UTF8, .dataEncoding = QM_ENC_UTF8},
       "", {{kWrite, "abc"}, {kCut, "", 0}}, ""},
      // The position is not moved: the next record goes where the file stood, without a mark.
      {"buffered text output cut to nothing, then written",
       {.recordFormat = IOE_RECFM_VARIABLE, .buffered = 1, .fileEncoding = QM_ENC_UTF8, .dataEncoding = QM_ENC_UTF8},
       "", {{kWrite, "abc"}, {kCut, "", 0}, {kWrite, "d"}}, std::string(7, '\0') + "d\n"},
      {"buffered append cut inside what the block held",
       {.access = IOE_ACCESS_APPEND, .recordFormat = IOE_RECFM_BINARY, .buffered = 1}, "0123456789",
       {{kWrite, "abc"}, {kCut, "", 12}}, "0123456789ab"},
      {"a write-out that fails cuts nothing",
       {.access = IOE_ACCESS_APPEND, .recordFormat = IOE_RECFM_BINARY, .buffered = 1}, "0123456789",
       {{kWrite, "abc"}, {kCutFails, "", 3}}, "0123456789"},
      {"stream cut to nothing, then written at 0",
       {.access = IOE_ACCESS_UPDATE, .recordFormat = IOE_RECFM_STREAM, .fileEncoding = QM_ENC_UTF8,
        .dataEncoding = QM_ENC_UTF8},
       "", {{kWrite, "abc"}, {kCut, "", 0}, {kWriteAt0, "xy"}}, bom + "xy"},
      // Written directly, as an unbuffered file is; the write where it stands
      // lands behind the cut, without a second mark.
      {"buffered direct stream cut to nothing, then written at 0 and where it stands",
       {.access = IOE_ACCESS_UPDATE, .recordFormat = IOE_RECFM_STREAM, .buffered = 1, .fileEncoding = QM_ENC_UTF8,
        .dataEncoding = QM_ENC_UTF8, .optionFlags = IOE_OPEN_OSPATH | IOE_OPEN_DIRECT},
       "", {{kWrite, "abc"}, {kCut, "", 0}, {kWriteAt0, "xy"}, {kWrite, "z"}},
       bom + "xy" + std::string(1, '\0') + "z"},
      {"stream cut behind its mark, then written at 0",
       {.access = IOE_ACCESS_UPDATE, .recordFormat = IOE_RECFM_STREAM, .fileEncoding = QM_ENC_UTF8,
        .dataEncoding = QM_ENC_UTF8},
       "", {{kWrite, "abcdef"}, {kCut, "", 5}, {kWriteAt0, "X"}}, bom + "Xb"},
      {"text cut to nothing at the start, then written",
       {.access = IOE_ACCESS_UPDATE, .recordFormat = IOE_RECFM_VARIABLE, .fileEncoding = QM_ENC_UTF8,
        .dataEncoding = QM_ENC_UTF8},
       bom + "one\n", {{kPoint0, ""}, {kCut, "", 0}, {kWrite, "z"}}, bom + "z\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qmtest::writeFile(path("f"), c.before);
    IoeFile* file = openOk(path("f"), c.options);
    ASSERT_NE(file, nullptr);
    for (const Action& action : c.actions) {
      uint64_t at = 0;
      switch (action.step) {
        case kWrite:
          EXPECT_EQ(file->write(file, action.text.data(), static_cast<uint32_t>(action.text.size()), 0, nullptr),
                    QM_OK);
          break;
        case kWriteAt0:
          EXPECT_EQ(file->write(file, action.text.data(), static_cast<uint32_t>(action.text.size()), 0, &at), QM_OK);
          EXPECT_EQ(at, 3u) << "the data follow the mark";
          break;
        case kPoint0: EXPECT_EQ(file->point(file, &at, IOE_POINT_START), QM_OK); break;
        case kCut:
          EXPECT_EQ(file->truncate(file, &action.length), QM_OK);
          EXPECT_EQ(qmtest::fileSize(path("f")), action.length);
          break;
        case kCutFails: {
          qmtest::SyscallFault writes("write", {.error = EIO});
          EXPECT_EQ(file->truncate(file, &action.length), IOE_E_SYSTEM);
          EXPECT_EQ(writes.calls(), 1u);
          EXPECT_EQ(qmtest::readFile(path("f")), c.before) << "nothing is cut";
          break;
        }
      }
    }
    closeAndCheck(file);
    EXPECT_EQ(qmtest::readFile(path("f")), c.after);
  }
}

// Whether a file begins with its mark is found at the open whatever
// descriptor the lock mode gave (append opens write-only by default): an
// append adds no second mark, and a write back at offset 0 keeps the mark.
TEST_F(WriteTest, TheMarkDoesNotDependOnTheLockMode) {
  const std::string bom = "\xEF\xBB\xBF";
  // kHere: at the current position; kPoint0: pointed to 0 first; kAt0: at position 0.
  enum Where { kHere, kPoint0, kAt0 };
  struct Case {
    const char* what;
    uint32_t access, format, buffered;
    Where where;
    std::string before, after;
  } cases[] = {
      {"append at the end", IOE_ACCESS_APPEND, IOE_RECFM_VARIABLE, 0, kHere, bom + "one\n", bom + "one\nZ\n"},
      {"buffered append at the end", IOE_ACCESS_APPEND, IOE_RECFM_VARIABLE, 1, kHere, bom + "one\n",
       bom + "one\nZ\n"},
      {"buffered stream append at the end", IOE_ACCESS_APPEND, IOE_RECFM_STREAM, 1, kHere, bom + "one\n",
       bom + "one\nZ"},
      {"append to an empty file", IOE_ACCESS_APPEND, IOE_RECFM_VARIABLE, 1, kHere, "", bom + "Z\n"},
      {"append, back at 0", IOE_ACCESS_APPEND, IOE_RECFM_VARIABLE, 0, kPoint0, bom + "one\n", bom + "Z\ne\n"},
      {"stream append, back at 0", IOE_ACCESS_APPEND, IOE_RECFM_STREAM, 0, kPoint0, bom + "one\n", bom + "Zne\n"},
      {"stream append at position 0", IOE_ACCESS_APPEND, IOE_RECFM_STREAM, 0, kAt0, bom + "one\n", bom + "Zne\n"},
      {"update at the start", IOE_ACCESS_UPDATE, IOE_RECFM_VARIABLE, 0, kHere, bom + "one\n", bom + "Z\ne\n"},
      {"update, back at 0", IOE_ACCESS_UPDATE, IOE_RECFM_VARIABLE, 0, kPoint0, bom + "one\n", bom + "Z\ne\n"},
      {"stream update at position 0", IOE_ACCESS_UPDATE, IOE_RECFM_STREAM, 0, kAt0, bom + "one\n", bom + "Zne\n"},
  };
  for (uint32_t lockMode = IOE_LOCK_DEFAULT; lockMode <= IOE_LOCK_WAIT; ++lockMode) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << ", lock mode " << lockMode);
      qmtest::writeFile(path("f"), c.before);
      IoeFile* file = openOk(path("f"), {.access = c.access, .recordFormat = c.format, .buffered = c.buffered,
                                         .lockMode = lockMode, .fileEncoding = QM_ENC_UTF8,
                                         .dataEncoding = QM_ENC_UTF8});
      ASSERT_NE(file, nullptr);
      uint64_t at = 0;
      if (c.where == kPoint0) {
        EXPECT_EQ(file->point(file, &at, IOE_POINT_START), QM_OK);
      }
      EXPECT_EQ(file->write(file, "Z", 1, 0, c.where == kAt0 ? &at : nullptr), QM_OK);
      closeAndCheck(file);
      EXPECT_EQ(qmtest::readFile(path("f")), c.after);
    }
  }
}

// Files written before read as they did: an append to a marked file adds
// none, a new output file is marked.
TEST_F(WriteTest, AppendAndOutputMarks) {
  const std::string bom = "\xEF\xBB\xBF";
  OpenOptions append{.access = IOE_ACCESS_APPEND, .recordFormat = IOE_RECFM_VARIABLE, .buffered = 1,
                     .fileEncoding = QM_ENC_UTF8, .dataEncoding = QM_ENC_UTF8};
  qmtest::writeFile(path("out"), bom + "one\n");
  IoeFile* file = openOk(path("out"), append);
  ASSERT_NE(file, nullptr);
  writeAll(file, {"two"});
  closeAndCheck(file);
  EXPECT_EQ(qmtest::readFile(path("out")), bom + "one\ntwo\n");
  qmtest::writeFile(path("out"), "");
  EXPECT_EQ(written(append, {"x"}), bom + "x\n");
}

}  // namespace
