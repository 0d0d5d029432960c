// Reading binary and stream records: request sizes, the end of the file,
// positions, the caller's own buffer, the mark and conversion.
#include "records/records_fixture.h"
#include "support/syscall_fault.h"

namespace {

using qmtest::OpenOptions;
using qmtest::Piece;
using qmtest::qmBytes;

constexpr QMStatus kEof = IOE_E_EOF;
// What a read at the end of the file gives: no bytes and the end status.
const Piece kEnd{"", kEof};

class BinStreamReadTest : public qmtest::RecordsTest {};

// One file read to its end in requests of ask bytes. The pieces are the expected results in order,
// and the list stops at the first status that is not 0, be it the end or a failed conversion.
struct Case {
  const char* what;
  OpenOptions options;
  std::string contents;
  uint32_t ask;
  std::vector<Piece> pieces;
};

TEST_F(BinStreamReadTest, RequestsAndTheEndOfTheFile) {
  const std::string ten = "0123456789";
  const std::string bom = "\xEF\xBB\xBF";
  auto bin = [](uint32_t buffered, uint32_t options = 0) {
    return OpenOptions{.recordFormat = IOE_RECFM_BINARY, .buffered = buffered, .recordLength = 16,
                       .optionFlags = IOE_OPEN_OSPATH | options};
  };
  auto stream = [](uint32_t buffered, uint32_t options = 0, uint32_t data = QM_ENC_UTF8,
                   uint32_t encoding = QM_ENC_UTF8) {
    return OpenOptions{.recordFormat = IOE_RECFM_STREAM, .buffered = buffered, .recordLength = 16,
                       .fileEncoding = encoding, .dataEncoding = data, .optionFlags = IOE_OPEN_OSPATH | options};
  };
  // Read into the caller's buffer with conversion: each read takes a record
  // length of file bytes.
  auto directConverted = [](uint32_t buffered, uint32_t encoding, uint32_t recordLength,
                            uint32_t data = QM_ENC_QMCHAR) {
    return OpenOptions{.recordFormat = IOE_RECFM_STREAM, .buffered = buffered, .recordLength = recordLength,
                       .fileEncoding = encoding, .dataEncoding = data,
                       .optionFlags = IOE_OPEN_OSPATH | IOE_OPEN_DIRECT};
  };
  auto utf32be = [](std::string_view ascii) {
    std::string out;
    for (char c : ascii) out += std::string(3, '\0') + c;
    return out;
  };
  const std::string euroAt15 = "abcdefghijklmn\xE2\x82\xAC" "z";
  const std::string pairAt15 = qmtest::encodeUtf16(U"abcdefg\U0001F600z", false);
  const std::string eightUnits = qmtest::encodeUtf16(U"abcdefgh", false);
  const Case cases[] = {
      {"buffered binary", bin(1), ten, 4, {{"0123", 0}, {"4567", 0}, {"89", 0}, kEnd}},
      {"direct binary", bin(0), ten, 4, {{"0123", 0}, {"4567", 0}, {"89", 0}, kEnd}},
      {"binary into the caller's buffer", bin(1, IOE_OPEN_DIRECT), ten, 4,
       {{"0123", 0}, {"4567", 0}, {"89", 0}, kEnd}},
      {"empty binary file", bin(1), "", 4, {kEnd}},
      {"marks are bytes to binary files", bin(1), "\xFE\xFF\n\r", 4, {{"\xFE\xFF\n\r", 0}, kEnd}},
      {"buffered stream", stream(1), "abcde", 4, {{"abcd", 0}, {"e", 0}, kEnd}},
      {"direct stream", stream(0), "abcde", 4, {{"abcd", 0}, {"e", 0}, kEnd}},
      {"empty stream file", stream(1), "", 4, {kEnd}},
      {"only the mark, buffered", stream(1), bom, 4, {{"", 0}, kEnd}},
      {"the mark is never delivered", stream(1), bom + "abcdef", 4, {{"abcd", 0}, {"ef", 0}, kEnd}},
      {"the mark is never delivered, direct", stream(0), bom + "abcdef", 4, {{"abcd", 0}, {"ef", 0}, kEnd}},
      // The read after the mark met the end: the bytes kept come with the
      // first read's status.
      {"the end right after the mark's bytes", stream(0), bom + "ab", 5, {{"ab", 0}, kEnd}},
      {"only the mark, direct", stream(0), bom, 4, {kEnd}},
      // A request shorter than the mark still takes the whole mark.
      {"a request shorter than the mark, direct", stream(0), bom + "abc", 2, {{"ab", 0}, {"c", 0}, kEnd}},
      {"a request shorter than the mark, into the caller's buffer", stream(1, IOE_OPEN_DIRECT), bom + "abc", 2,
       {{"ab", 0}, {"c", 0}, kEnd}},
      {"the mark's first bytes are data where the mark does not follow", stream(0), "\xEF\xBBz", 2,
       {{"\xEF\xBB", 0}, {"z", 0}, kEnd}},
      {"stream into the caller's buffer", stream(1, IOE_OPEN_DIRECT), bom + "abcdef", 4,
       {{"abcd", 0}, {"ef", 0}, kEnd}},
      // Converted bytes end on a whole character; the rest follows.
      {"converted, buffered", stream(1, 0, QM_ENC_QMCHAR), "ab\xE2\x82\xAC" "c", 4,
       {{qmBytes("ab"), 0}, {qmBytes("\xE2\x82\xAC" "c"), 0}, kEnd}},
      {"converted, direct", stream(0, 0, QM_ENC_QMCHAR), "ab\xE2\x82\xAC" "c", 4,
       {{qmBytes("ab"), 0}, {qmBytes("\xE2\x82\xAC" "c"), 0}, kEnd}},
      {"converted into the caller's buffer", stream(0, IOE_OPEN_DIRECT, QM_ENC_QMCHAR), "\xF0\x9F\x98\x80", 64,
       {{qmBytes("\xF0\x9F\x98\x80"), 0}, kEnd}},
      // What such a read converts ends on a whole character, buffered or
      // not; the file steps back over the rest.
      {"a UTF-8 sequence cut by the read, direct", directConverted(0, QM_ENC_UTF8, 16), euroAt15, 64,
       {{qmBytes("abcdefghijklmn"), 0}, {qmBytes("\xE2\x82\xAC" "z"), 0}, kEnd}},
      {"a UTF-8 sequence cut by the read, buffered", directConverted(1, QM_ENC_UTF8, 16), euroAt15, 64,
       {{qmBytes("abcdefghijklmn"), 0}, {qmBytes("\xE2\x82\xAC" "z"), 0}, kEnd}},
      {"a surrogate pair cut by the read, buffered", directConverted(1, QM_ENC_UTF16LE, 16), pairAt15, 64,
       {{qmBytes("abcdefg"), 0}, {qmBytes(U"\U0001F600z"), 0}, kEnd}},
      {"a unit cut by the read, buffered", directConverted(1, QM_ENC_UTF16LE, 15), eightUnits, 64,
       {{qmBytes("abcdefg"), 0}, {qmBytes("h"), 0}, kEnd}},
      {"a UTF-32 unit cut by the read, buffered", directConverted(1, QM_ENC_UTF32BE, 6), utf32be("abc"), 64,
       {{qmBytes("a"), 0}, {qmBytes("b"), 0}, {qmBytes("c"), 0}, kEnd}},
      {"a QMChar unit cut by the read, direct", directConverted(0, QM_ENC_QMCHAR, 6, QM_ENC_UTF8), qmBytes("ab"), 64,
       {{"a", 0}, {"b", 0}, kEnd}},
      // A character cut by the end of the file: the whole ones come first,
      // then the cut one fails to convert and is gone; then the end.
      {"a UTF-8 sequence cut by the end, buffered", stream(1, 0, QM_ENC_QMCHAR), "ab\xE2\x82", 8,
       {{qmBytes("ab"), 0}, {"", QM_E_BADPARM}}},
      {"a UTF-8 sequence cut by the end, direct", stream(0, 0, QM_ENC_QMCHAR), "ab\xE2\x82", 8,
       {{qmBytes("ab"), 0}, {"", QM_E_BADPARM}}},
      {"a UTF-16 unit cut by the end, buffered", stream(1, 0, QM_ENC_QMCHAR, QM_ENC_UTF16LE), std::string("a\0b", 3), 8,
       {{qmBytes("a"), 0}, {"", QM_E_BADPARM}}},
      {"a UTF-32 unit cut by the end, buffered", stream(1, 0, QM_ENC_QMCHAR, QM_ENC_UTF32BE), utf32be("a") + '\0', 8,
       {{qmBytes("a"), 0}, {"", QM_E_BADPARM}}},
      {"a UTF-32 unit cut by the end, direct", stream(0, 0, QM_ENC_QMCHAR, QM_ENC_UTF32BE), utf32be("a") + '\0', 8,
       {{qmBytes("a"), 0}, {"", QM_E_BADPARM}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IoeFile* file = openInput(c.contents, c.options);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(readAll(file, c.ask), c.pieces);
    char spare[128];
    EXPECT_EQ(readOnce(file, c.ask, (c.options.optionFlags & IOE_OPEN_DIRECT) != 0 ? spare : nullptr), kEnd);
    closeAndCheck(file);
  }
}

TEST_F(BinStreamReadTest, RequestLimits) {
  for (uint32_t format : {IOE_RECFM_BINARY, IOE_RECFM_STREAM}) {
    for (uint32_t buffered : {0u, 1u}) {
      SCOPED_TRACE(testing::Message() << "format " << format << " buffered " << buffered);
      IoeFile* file = openInput("0123456789", {.recordFormat = format, .buffered = buffered, .recordLength = 4});
      ASSERT_NE(file, nullptr);
      // With nth 0 no call is made to fail; the object just counts the reads.
      qmtest::SyscallFault reads("read", {.nth = 0});
      EXPECT_EQ(readOnce(file, 5), (Piece{"", IOE_E_RECTOOLONG}));
      EXPECT_EQ(reads.calls(), 0u) << "refused before reading";
      // The refused request has not moved the position, and a request of exactly the record length
      // is allowed.
      EXPECT_EQ(readOnce(file, 4), (Piece{"0123", 0}));
      closeAndCheck(file);
    }
  }
  // Into the caller's buffer there is no record-length limit, but a buffer.
  for (uint32_t format : {IOE_RECFM_BINARY, IOE_RECFM_STREAM}) {
    SCOPED_TRACE(format);
    IoeFile* file = openInput("0123456789", {.recordFormat = format, .recordLength = 4,
                                             .optionFlags = IOE_OPEN_OSPATH | IOE_OPEN_DIRECT});
    ASSERT_NE(file, nullptr);
    char buffer[8];
    // Twice the record length is accepted here, and it fills the buffer exactly.
    EXPECT_EQ(readOnce(file, 8, buffer), (Piece{"01234567", 0}));
    // The slot for the buffer is given but holds null, which must be refused. The read after it
    // still finds "89", so nothing was consumed.
    void* none = nullptr;
    uint32_t length = 4;
    qmtest::SyscallFault reads("read", {.nth = 0});
    EXPECT_EQ(file->read(file, &none, &length, 0, nullptr), IOE_E_FAILED);
    EXPECT_EQ(reads.calls(), 0u) << "refused before reading";
    EXPECT_EQ(readOnce(file, 2, buffer), (Piece{"89", 0}));
    closeAndCheck(file);
  }
}

TEST_F(BinStreamReadTest, PositionedReadsLeaveTheFileWhereItStood) {
  for (uint32_t format : {IOE_RECFM_BINARY, IOE_RECFM_STREAM}) {
    SCOPED_TRACE(format);
    IoeFile* file = openInput("0123456789", {.recordFormat = format, .recordLength = 8});
    ASSERT_NE(file, nullptr);
    uint64_t at = 8;
    // Only two bytes remain from position 8, so the read comes back short with status 0, and the
    // caller's position variable keeps its value.
    EXPECT_EQ(readOnce(file, 4, nullptr, &at), (Piece{"89", 0}));
    EXPECT_EQ(at, 8u);
    // Ten is the file's size, the first position with nothing to read.
    at = 10;
    EXPECT_EQ(readOnce(file, 4, nullptr, &at), kEnd);
    EXPECT_EQ(readOnce(file, 4), (Piece{"0123", 0})) << "the current position did not move";
    closeAndCheck(file);
  }
  // A positioned stream read of a marked file skips the mark at 0.
  IoeFile* file = openInput("\xEF\xBB\xBF" "abcdef", {.recordFormat = IOE_RECFM_STREAM, .recordLength = 8,
                                                   .fileEncoding = QM_ENC_UTF8, .dataEncoding = QM_ENC_UTF8});
  ASSERT_NE(file, nullptr);
  uint64_t at = 0;
  // Four bytes of text come back, not the mark and one letter: the skipped bytes do not count
  // against the request.
  EXPECT_EQ(readOnce(file, 4, nullptr, &at), (Piece{"abcd", 0}));
  closeAndCheck(file);
}

// The read after a skipped mark fails: the bytes of the first read are
// delivered; the failure, which persists, shows on the next read.
TEST_F(BinStreamReadTest, TheSecondReadAfterTheMarkFails) {
  // The literal is broken after the mark because a hex escape takes in all hex digits that follow,
  // and "abcdef" consists of them.
  IoeFile* file = openInput("\xEF\xBB\xBF" "abcdef", {.recordFormat = IOE_RECFM_STREAM, .recordLength = 8,
                                                   .fileEncoding = QM_ENC_UTF8, .dataEncoding = QM_ENC_UTF8});
  ASSERT_NE(file, nullptr);
  {
    qmtest::SyscallFault fault("read", {.nth = 2, .error = EIO, .persistent = true});
    // The first system read gets five bytes, the mark's three and "ab". The second, meant to make
    // up for the mark, fails, yet the two bytes in hand are delivered with status 0.
    EXPECT_EQ(readOnce(file, 5), (Piece{"ab", 0}));
    EXPECT_EQ(readOnce(file, 5), (Piece{"", IOE_E_SYSTEM}));
  }
  closeAndCheck(file);
}

// A stream read fails mid-file with length 0 and goes on after it.
TEST_F(BinStreamReadTest, AReadThatFailsMidFile) {
  const std::string data(20000, 'd');
  for (uint32_t format : {IOE_RECFM_BINARY, IOE_RECFM_STREAM}) {
    for (uint32_t buffered : {0u, 1u}) {
      SCOPED_TRACE(testing::Message() << "format " << format << " buffered " << buffered);
      IoeFile* file = openInput(data, {.recordFormat = format, .buffered = buffered, .recordLength = 100});
      ASSERT_NE(file, nullptr);
      size_t delivered = 0;
      Piece piece = readOnce(file, 100);
      delivered += piece.bytes.size();
      {
        qmtest::SyscallFault fault("read", {.error = EIO});
        // A buffered file may serve several requests from one system read, so the failure need not
        // show on the first request. 200 requests of 100 bytes are enough to go through all 20000
        // bytes.
        for (int i = 0; i < 200 && fault.injected() == 0; ++i) {
          piece = readOnce(file, 100);
          delivered += piece.bytes.size();
        }
        // The loop stops right after the failure, so piece holds the failed read. Had the failure
        // not occurred, piece would hold data or the end and this check would catch it.
        EXPECT_EQ(piece, (Piece{"", IOE_E_SYSTEM}));
      }
      for (piece = readOnce(file, 100); piece.status == QM_OK; piece = readOnce(file, 100))
        delivered += piece.bytes.size();
      // The loop above stops at any status but QM_OK, so this tells the true end from a further
      // failure.
      EXPECT_EQ(piece, kEnd);
      EXPECT_EQ(delivered, data.size()) << "nothing lost to the failed read";
      closeAndCheck(file);
    }
  }
}

// A direct stream read shorter than the mark of a file open for update
// leaves the file behind what it delivered, so a write there keeps the mark.
TEST_F(BinStreamReadTest, AShortReadOfAMarkedUpdateFileKeepsTheMark) {
  const std::string bom = "\xEF\xBB\xBF";
  qmtest::writeFile(path("u"), bom + "abcd");
  IoeFile* file = openOk(path("u"), {.access = IOE_ACCESS_UPDATE, .recordFormat = IOE_RECFM_STREAM,
                                     .recordLength = 16, .fileEncoding = QM_ENC_UTF8, .dataEncoding = QM_ENC_QMCHAR});
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(readOnce(file, 2), (Piece{qmBytes("ab"), 0}));
  uint64_t at = 0;
  EXPECT_EQ(file->note(file, &at), QM_OK);
  EXPECT_EQ(at, 5u);
  const std::string z = qmBytes("Z");
  EXPECT_EQ(file->write(file, z.data(), static_cast<uint32_t>(z.size()), 0, nullptr), QM_OK);
  closeAndCheck(file);
  EXPECT_EQ(qmtest::readFile(path("u")), bom + "abZd");
}

// Converted into a caller's buffer too small for the text, a read fails and
// consumes nothing: a retry with room gets the same text.
TEST_F(BinStreamReadTest, AConversionTooLongForTheCallersBufferLosesNothing) {
  for (uint32_t buffered : {0u, 1u}) {
    SCOPED_TRACE(buffered);
    IoeFile* file = openInput("\xEF\xBB\xBF" "abcdef", {.recordFormat = IOE_RECFM_STREAM, .buffered = buffered,
                                                       .recordLength = 4, .fileEncoding = QM_ENC_UTF8,
                                                       .dataEncoding = QM_ENC_QMCHAR,
                                                       .optionFlags = IOE_OPEN_OSPATH | IOE_OPEN_DIRECT});
    ASSERT_NE(file, nullptr);
    char buffer[16];
    EXPECT_EQ(readOnce(file, 8, buffer), (Piece{"", QM_E_TRUNCATED}));
    EXPECT_EQ(readOnce(file, 16, buffer), (Piece{qmBytes("abcd"), 0}));
    EXPECT_EQ(readOnce(file, 4, buffer), (Piece{"", QM_E_TRUNCATED}));
    EXPECT_EQ(readOnce(file, 16, buffer), (Piece{qmBytes("ef"), 0}));
    EXPECT_EQ(readOnce(file, 16, buffer), kEnd);
    closeAndCheck(file);
  }
}

// A record length of 0 fits no request: every read is refused and consumes
// nothing, and the end of the file is still the end.
TEST_F(BinStreamReadTest, ARecordLengthOfZeroRefusesEveryRequestButTheEnd) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Reader {
    const char* what;
    uint32_t buffered;
    uint32_t flags;
    uint32_t dataEncoding;
  } readers[] = {{"buffered", 1, 0, QM_ENC_UTF8},
                 {"direct", 0, 0, QM_ENC_UTF8},
                 {"converted into the caller's buffer", 1, IOE_OPEN_DIRECT, QM_ENC_QMCHAR}};
  for (const Reader& reader : readers) {
    for (const std::string& contents : {std::string(), bom, bom + "ab"}) {
      SCOPED_TRACE(testing::Message() << reader.what << ", " << contents.size() << " bytes");
      IoeFile* file = openInput(contents, {.recordFormat = IOE_RECFM_STREAM, .buffered = reader.buffered,
                                           .recordLength = 0, .fileEncoding = QM_ENC_UTF8,
                                           .dataEncoding = reader.dataEncoding,
                                           .optionFlags = IOE_OPEN_OSPATH | reader.flags});
      ASSERT_NE(file, nullptr);
      char buffer[16];
      void* into = reader.flags != 0 ? buffer : nullptr;
      const Piece expected = contents.size() > bom.size() ? Piece{"", IOE_E_RECTOOLONG} : kEnd;
      for (uint32_t ask : {0u, 1u, 0u}) EXPECT_EQ(readOnce(file, ask, into), expected) << "asking " << ask;
      closeAndCheck(file);
    }
  }
}

}  // namespace
