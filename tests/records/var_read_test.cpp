// Reading variable records: line ends of every width, pieces of long lines,
// the mark, conversion into QMChar, buffered and direct.
#include <random>

#include "records/records_fixture.h"
#include "support/syscall_fault.h"

namespace {

using qmtest::OpenOptions;
using qmtest::Piece;
using qmtest::qmBytes;

constexpr QMStatus P = IOE_E_PARTIAL;
constexpr QMStatus kEof = IOE_E_EOF;
const Piece kEnd{"", kEof};

class VarReadTest : public qmtest::RecordsTest {
 protected:
  std::vector<Piece> readFile(const std::string& contents, uint32_t recordLength, uint32_t buffered,
                              uint32_t fileEncoding = QM_ENC_UTF8, uint32_t dataEncoding = 0) {
    IoeFile* file = openInput(contents, {.recordFormat = IOE_RECFM_VARIABLE, .buffered = buffered,
                                         .recordLength = recordLength, .fileEncoding = fileEncoding,
                                         .dataEncoding = dataEncoding == 0 ? fileEncoding : dataEncoding});
    if (file == nullptr) return {};
    std::vector<Piece> pieces = readAll(file);
    // Once at the end, every read says so again.
    EXPECT_EQ(readOnce(file), kEnd);
    closeAndCheck(file);
    return pieces;
  }
};

struct Case {
  const char* what;
  std::string contents;
  uint32_t recordLength;
  std::vector<Piece> buffered, direct;
  uint32_t encoding = QM_ENC_UTF8;
};

TEST_F(VarReadTest, RecordsAndStatusesOfBothReaders) {
  const std::string bom = "\xEF\xBB\xBF";
  const Case cases[] = {
      {"LF", "abc\n", 80, {{"abc", 0}, kEnd}, {{"abc", 0}, kEnd}},
      {"CR LF", "abc\r\n", 80, {{"abc", 0}, kEnd}, {{"abc", 0}, kEnd}},
      {"no line end", "abc", 80, {{"abc", 0}, kEnd}, {{"abc", P}, kEnd}},
      {"a lone LF", "\n", 80, {{"", 0}, kEnd}, {{"", 0}, kEnd}},
      {"empty file", "", 80, {kEnd}, {kEnd}},
      {"pieces", "abcdefgh\n", 5, {{"abcde", P}, {"fgh", 0}, kEnd}, {{"abcdef", P}, {"gh", 0}, kEnd}},
      // The direct reader steps back over a CR that ends its read, so the
      // next read finds CR LF as one line end.
      {"CR LF after a full record", "abcde\r\nz\n", 5, {{"abcde", 0}, {"z", 0}, kEnd},
       {{"abcde", P}, {"", 0}, {"z", 0}, kEnd}},
      {"LF right after a full record", "abcde\nz\n", 5, {{"abcde", 0}, {"z", 0}, kEnd},
       {{"abcde", 0}, {"z", 0}, kEnd}},
      // A CR right after a full record that no LF follows begins the next piece.
      {"a lone CR right after a full record", "abcde\rz\n", 5, {{"abcde", P}, {"\rz", 0}, kEnd},
       {{"abcde", P}, {"\rz", 0}, kEnd}},
      {"CR LF inside the record", "abcd\r\n", 5, {{"abcd", 0}, kEnd}, {{"abcd", 0}, kEnd}},
      {"CR and FF are data", "a\rb\na\fb\n", 80, {{"a\rb", 0}, {"a\fb", 0}, kEnd}, {{"a\rb", 0}, {"a\fb", 0}, kEnd}},
      {"a CR that ends the file", "ab\r", 80, {{"ab\r", 0}, kEnd}, {{"ab", P}, {"\r", P}, kEnd}},
      // A direct read that meets a mark reads a whole record behind it.
      {"a mark, then a CR LF", "ab\n" + bom + "\r\nc\n", 3, {{"ab", 0}, {"", 0}, {"c", 0}, kEnd},
       {{"ab", 0}, {"", 0}, {"c", 0}, kEnd}},
      {"the mark", bom + "abc\ndef\n", 80, {{"abc", 0}, {"def", 0}, kEnd}, {{"abc", 0}, {"def", 0}, kEnd}},
      {"a mark that begins a later record", "abc\n" + bom + "def\n", 80, {{"abc", 0}, {"def", 0}, kEnd},
       {{"abc", 0}, {"def", 0}, kEnd}},
      // With a short record length a whole record and its line end are held
      // before each read of this file, and a later mark is still skipped.
      {"a later mark, more than a record held", "abc\n" + bom + "de\nfghij\n", 8,
       {{"abc", 0}, {"de", 0}, {"fghij", 0}, kEnd}, {{"abc", 0}, {"de", 0}, {"fghij", 0}, kEnd}},
      // A record length below the mark: the direct reader still takes the
      // whole mark, and a record behind it.
      {"a mark longer than the record length", bom + "ab\n", 1, {{"a", P}, {"b", 0}, kEnd},
       {{"ab", P}, {"", 0}, kEnd}},
      // A file of only its mark holds no record.
      {"only the mark", bom, 80, {kEnd}, {{"", P}, kEnd}},
      {"empty lines", "\n\r\n\n", 80, {{"", 0}, {"", 0}, {"", 0}, kEnd}, {{"", 0}, {"", 0}, {"", 0}, kEnd}},
      // An encoding without a mark: the bytes of a UTF-8 mark are data, at
      // the start and where a whole record is held before the read.
      {"mark bytes in an encoding without a mark", bom + "abc\n" + bom + "de\nfghij\n", 8,
       {{bom + "abc", 0}, {bom + "de", 0}, {"fghij", 0}, kEnd}, {{bom + "abc", 0}, {bom + "de", 0}, {"fghij", 0}, kEnd},
       QM_ENC_OS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(readFile(c.contents, c.recordLength, 1, c.encoding), c.buffered) << "buffered";
    EXPECT_EQ(readFile(c.contents, c.recordLength, 0, c.encoding), c.direct) << "direct";
  }
}

TEST_F(VarReadTest, EmptyRecordsAreNullFromTheBufferAndPointersFromTheDirectReader) {
  for (uint32_t buffered : {0u, 1u}) {
    IoeFile* file = openInput("\n", {.recordFormat = IOE_RECFM_VARIABLE, .buffered = buffered,
                                     .fileEncoding = QM_ENC_UTF8, .dataEncoding = QM_ENC_UTF8});
    ASSERT_NE(file, nullptr);
    void* data = &data;
    uint32_t length = 99;
    EXPECT_EQ(file->read(file, &data, &length, 0, nullptr), QM_OK);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(data == nullptr, buffered == 1);
    data = &data;
    EXPECT_EQ(file->read(file, &data, &length, 0, nullptr), IOE_E_EOF);
    EXPECT_EQ(data, nullptr);
    closeAndCheck(file);
  }
}

// Line ends of two and four bytes are found at whole units only, and a
// piece of a longer line ends on a whole unit even when the record length
// is odd, so that the line end after it is still found.
TEST_F(VarReadTest, WideLineEnds) {
  struct Wide {
    uint32_t encoding;
    std::string contents;
    uint32_t recordLength;
    std::vector<Piece> buffered, direct;
  } cases[] = {
      {QM_ENC_UTF16LE, std::string("a\0b\0\n\0", 6), 3, {{std::string("a\0", 2), P}, {std::string("b\0", 2), 0}, kEnd},
       {{std::string("a\0b\0", 4), P}, {"", 0}, kEnd}},
      {QM_ENC_UTF16BE, std::string("\0a\0\r\0\n\0\n", 8), 80, {{std::string("\0a", 2), 0}, {"", 0}, kEnd},
       {{std::string("\0a", 2), 0}, {"", 0}, kEnd}},
      // 0A 00 at an odd offset is no line end.
      {QM_ENC_UTF16LE, std::string("\x0A\x0A\x00\x0A\x0A\x00", 6), 80, {{std::string("\x0A\x0A\x00\x0A", 4), 0}, kEnd},
       {{std::string("\x0A\x0A\x00\x0A", 4), 0}, kEnd}},
      {QM_ENC_QMCHAR, std::string("x\0\0\0\r\0\0\0\n\0\0\0", 12), 80, {{std::string("x\0\0\0", 4), 0}, kEnd},
       {{std::string("x\0\0\0", 4), 0}, kEnd}},
      // A record length below one unit still makes pieces of one unit.
      {QM_ENC_UTF16LE, std::string("a\0b\0\n\0", 6), 1, {{std::string("a\0", 2), P}, {std::string("b\0", 2), 0}, kEnd},
       {{std::string("a\0", 2), P}, {std::string("b\0", 2), P}, {"", 0}, kEnd}},
      // A record length below one unit behind a mark: the direct reader
      // reads a whole unit behind it and the units stay aligned.
      {QM_ENC_UTF16LE, std::string("\xFF\xFE" "a\0\n\0" "b\0\n\0", 10), 1,
       {{std::string("a\0", 2), 0}, {std::string("b\0", 2), 0}, kEnd},
       {{std::string("a\0", 2), P}, {"", 0}, {std::string("b\0", 2), P}, {"", 0}, kEnd}},
      {QM_ENC_QMCHAR, std::string("\xFF\xFE\0\0" "x\0\0\0" "\n\0\0\0" "y\0\0\0" "\n\0\0\0", 20), 3,
       {{std::string("x\0\0\0", 4), 0}, {std::string("y\0\0\0", 4), 0}, kEnd},
       {{std::string("x\0\0\0", 4), P}, {"", 0}, {std::string("y\0\0\0", 4), P}, {"", 0}, kEnd}},
      // A CR LF that one-unit reads split: the CR is never data.
      {QM_ENC_UTF16LE, std::string("a\0\r\0\n\0\r\0\n\0", 10), 1,
       {{std::string("a\0", 2), 0}, {"", 0}, kEnd}, {{std::string("a\0", 2), P}, {"", 0}, {"", 0}, kEnd}},
      // A file that ends inside a unit: the cut unit is no line end, only
      // the last bytes of the file.
      {QM_ENC_UTF16LE, std::string("a\0b\0\n", 5), 4, {{std::string("a\0b\0", 4), P}, {"\n", 0}, kEnd},
       {{std::string("a\0b\0", 4), P}, {"\n", P}, kEnd}},
  };
  for (const Wide& c : cases) {
    SCOPED_TRACE(testing::Message() << "encoding " << c.encoding << " record length " << c.recordLength);
    EXPECT_EQ(readFile(c.contents, c.recordLength, 1, c.encoding), c.buffered) << "buffered";
    EXPECT_EQ(readFile(c.contents, c.recordLength, 0, c.encoding), c.direct) << "direct";
  }
}

// Wide line ends are scanned sixteen bytes at a time at whole units.  Lines
// of every length from 0 to 40 units put LF and CR LF at every offset of a
// lane, CR and LF in neighbouring lanes, and records at every alignment;
// one CR LF stands right across each 8192-byte block boundary; and the
// lines are made of unit pairs whose bytes show an LF at an odd offset,
// which is no line end.
TEST_F(VarReadTest, WideLineEndsAtEveryOffsetOfTheScan) {
  struct Layout {
    uint32_t encoding;
    uint32_t width;
    bool bigEndian;
    uint32_t decoy[2];  // two units whose bytes hold an LF across them
  } layouts[] = {
      {QM_ENC_UTF16LE, 2, false, {0x0A30, 0x0100}},         // 30 0A 00 01
      {QM_ENC_UTF16BE, 2, true, {0x3000, 0x0A31}},          // 30 00 0A 31
      {QM_ENC_QMCHAR, 4, false, {0x000A0041, 0x00010000}},  // 41 00 0A 00 00 00 01 00
      {QM_ENC_UTF32BE, 4, true, {0x00010000, 0x000A0041}},  // 00 01 00 00 00 0A 00 41
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(testing::Message() << "encoding " << layout.encoding);
    auto encode = [&](const std::vector<uint32_t>& units) {
      std::string out;
      for (uint32_t unit : units)
        for (uint32_t i = 0; i < layout.width; ++i) {
          const uint32_t shift = 8 * (layout.bigEndian ? layout.width - 1 - i : i);
          out += static_cast<char>(unit >> shift & 0xFF);
        }
      return out;
    };
    const std::string lf = encode({'\n'}), crlf = encode({'\r', '\n'});
    std::string contents;
    std::vector<Piece> expected;
    size_t straddling = 0;
    for (uint32_t line = 0; contents.size() < 3 * 8192 + 100; ++line) {
      uint32_t units = line % 41;
      bool carriageReturn = line % 3 == 0;
      // Where this line would reach the next block, its CR ends the block.
      const size_t boundary = (contents.size() / 8192 + 1) * 8192;
      if (contents.size() + (units + 2) * layout.width > boundary) {
        units = static_cast<uint32_t>((boundary - contents.size()) / layout.width - 1);
        carriageReturn = true;
        ++straddling;
      }
      std::vector<uint32_t> text;
      for (uint32_t k = 0; k < units; ++k) text.push_back(k % 3 == 2 ? 'a' + line % 26 : layout.decoy[k % 3]);
      const std::string bytes = encode(text);
      contents += bytes + (carriageReturn ? crlf : lf);
      expected.push_back({bytes, 0});
    }
    expected.push_back(kEnd);
    EXPECT_EQ(straddling, 3u);
    // The shorter record length leaves a part of a scan of less than 32
    // bytes, where the line ends of the longer lines fall.
    for (uint32_t recordLength : {256u, 44 * layout.width})
      for (uint32_t buffered : {1u, 0u}) {
        IoeFile* file = openInput(contents, {.recordFormat = IOE_RECFM_VARIABLE, .buffered = buffered,
                                             .recordLength = recordLength, .fileEncoding = layout.encoding,
                                             .dataEncoding = layout.encoding});
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(readAll(file, 0, expected.size() + 10), expected)
            << "buffered " << buffered << " record length " << recordLength;
        closeAndCheck(file);
      }
  }
}

// What is converted is whole: a piece ends on the last whole character and
// the rest follows in the next piece; a direct piece fits its buffer.
TEST_F(VarReadTest, ConvertedPiecesAreWholeCharacters) {
  const std::string hundred(100, 'h');
  struct Converted {
    const char* what;
    uint32_t encoding;
    std::string contents;
    uint32_t recordLength;
    std::vector<Piece> buffered, direct;
    const char* osCharset = "ISO-8859-1";  // the host's operating-system encoding
  } cases[] = {
      {"a long ASCII line", QM_ENC_UTF8, hundred + "\n", 80,
       {{qmBytes(hundred.substr(0, 80)), P}, {qmBytes(hundred.substr(80)), 0}, kEnd},
       {{qmBytes(hundred.substr(0, 80)), P}, {qmBytes(hundred.substr(80)), 0}, kEnd}},
      {"a UTF-8 sequence across the cut", QM_ENC_UTF8, "abcd\xE2\x82\xAC\n", 5,
       {{qmBytes("abcd"), P}, {qmBytes("\xE2\x82\xAC"), 0}, kEnd},
       {{qmBytes("abcd"), P}, {qmBytes("\xE2\x82\xAC"), 0}, kEnd}},
      {"a surrogate pair across the cut", QM_ENC_UTF16LE, std::string("a\0\x3D\xD8\x00\xDE\n\0", 8), 4,
       {{qmBytes("a"), P}, {qmBytes("\xF0\x9F\x98\x80"), 0}, kEnd},
       {{qmBytes("a"), P}, {qmBytes("\xF0\x9F\x98\x80"), 0}, kEnd}},
      // A byte of a single-byte encoding is a whole character, whatever it
      // would begin in UTF-8.
      {"a Latin-1 byte at the cut", QM_ENC_OS, "caf\xE9s\n", 4,
       {{qmBytes("caf\xC3\xA9"), P}, {qmBytes("s"), 0}, kEnd}, {{qmBytes("caf\xC3\xA9"), P}, {qmBytes("s"), 0}, kEnd}},
      // An encoding of several bytes a character that is not one of the UTF
      // numbers is cut where its transcoder takes the piece.
      {"a wide operating-system encoding", QM_ENC_OS, "abcd\xE2\x82\xAC\xF0\x9F\x98\x80\n", 6,
       {{qmBytes("abcd"), P}, {qmBytes("\xE2\x82\xAC"), P}, {qmBytes("\xF0\x9F\x98\x80"), 0}, kEnd},
       {{qmBytes("abcd"), P}, {qmBytes("\xE2\x82\xAC"), P}, {qmBytes("\xF0\x9F\x98\x80"), 0}, kEnd}, "UTF-8"},
      // A character cut by the end of the file still fails to convert.
      // The direct reader cannot tell the end of the file from a short read:
      // the whole characters come first.
      {"a truncated character at the end", QM_ENC_UTF8, "ab\xE2", 80, {{"", QM_E_BADPARM}},
       {{qmBytes("ab"), P}, {"", QM_E_BADPARM}}},
  };
  for (const Converted& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(host().setOsEncoding(c.osCharset));
    EXPECT_EQ(readFile(c.contents, c.recordLength, 1, c.encoding, QM_ENC_QMCHAR), c.buffered) << "buffered";
    EXPECT_EQ(readFile(c.contents, c.recordLength, 0, c.encoding, QM_ENC_QMCHAR), c.direct) << "direct";
  }
  host().setOsEncoding("ISO-8859-1");
}

// A record length of 0 holds nothing but an empty line: every other line
// is refused, again and again, with nothing consumed; the end is the end.
TEST_F(VarReadTest, ARecordLengthOfZeroTakesOnlyEmptyLines) {
  const std::string bom = "\xEF\xBB\xBF";
  const Piece refused{"", IOE_E_RECTOOLONG};
  const struct {
    std::string contents;
    std::vector<Piece> pieces;
  } cases[] = {
      {"", {kEnd}},
      {bom, {kEnd}},
      {"\n\r\n", {{"", 0}, {"", 0}, kEnd}},
      {"\nab\n", {{"", 0}, refused}},
      {bom + "\r\nx", {{"", 0}, refused}},
  };
  for (uint32_t buffered : {1u, 0u}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "buffered " << buffered << ", " << c.contents.size() << " bytes");
      IoeFile* file = openInput(c.contents, {.recordFormat = IOE_RECFM_VARIABLE, .buffered = buffered,
                                             .recordLength = 0, .fileEncoding = QM_ENC_UTF8,
                                             .dataEncoding = QM_ENC_UTF8});
      ASSERT_NE(file, nullptr);
      EXPECT_EQ(readAll(file), c.pieces);
      EXPECT_EQ(readOnce(file), c.pieces.back()) << "a refusal consumes nothing";
      closeAndCheck(file);
    }
  }
}

// A direct read of a short line with a large record length asks the system
// for a block at a time up to the line end, not for the record length; the
// file still stands right after each record.
TEST_F(VarReadTest, ADirectReadCostsWhatTheLineHolds) {
  std::string contents;
  std::vector<std::string> lines;
  for (int i = 0; contents.size() < 5 * IOE_BLOCK_SIZE; ++i) {
    lines.push_back("line " + std::to_string(i) + std::string(33 - std::to_string(i).size(), '.'));
    contents += lines.back() + (i % 2 == 0 ? "\n" : "\r\n");
  }
  qmtest::writeFile(path("u"), contents);
  IoeFile* file = openOk(path("u"), {.access = IOE_ACCESS_UPDATE, .recordFormat = IOE_RECFM_VARIABLE,
                                     .recordLength = 256 * 1024, .fileEncoding = QM_ENC_UTF8,
                                     .dataEncoding = QM_ENC_UTF8});
  ASSERT_NE(file, nullptr);
  {
    qmtest::SyscallFault reads("read", {.nth = 0});
    uint64_t expected = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      ASSERT_EQ(readOnce(file), (Piece{lines[i], 0})) << "line " << i;
      expected += lines[i].size() + (i % 2 == 0 ? 1 : 2);
      uint64_t at = 0;
      ASSERT_EQ(file->note(file, &at), QM_OK);
      ASSERT_EQ(at, expected) << "line " << i;
    }
    EXPECT_EQ(readOnce(file), kEnd);
    EXPECT_LE(reads.largestRequest(), size_t{IOE_BLOCK_SIZE});
    // A block per record, and near the end of the file a read that meets it.
    EXPECT_LE(reads.calls(), 2 * lines.size() + 1);
  }
  closeAndCheck(file);
}

TEST_F(VarReadTest, ReadsLeaveTheUpdateFileRightAfterTheRecord) {
  qmtest::writeFile(path("u"), "one\r\ntwo\nthree\n");
  IoeFile* file = openOk(path("u"), {.access = IOE_ACCESS_UPDATE, .recordFormat = IOE_RECFM_VARIABLE,
                                     .fileEncoding = QM_ENC_UTF8, .dataEncoding = QM_ENC_UTF8});
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(readOnce(file), (Piece{"one", 0}));
  uint64_t at = 0;
  EXPECT_EQ(file->note(file, &at), QM_OK);
  EXPECT_EQ(at, 5u);
  ASSERT_EQ(file->write(file, "TWO", 3, 0, nullptr), QM_OK);
  EXPECT_EQ(readOnce(file), (Piece{"three", 0}));
  closeAndCheck(file);
  EXPECT_EQ(qmtest::readFile(path("u")), "one\r\nTWO\nthree\n");
}

TEST_F(VarReadTest, AReadThatFailsMidFileDeliversNothing) {
  std::string contents;
  for (int i = 0; i < 3000; ++i) contents += "line " + std::to_string(i) + "\n";
  for (uint32_t buffered : {0u, 1u}) {
    SCOPED_TRACE(buffered);
    IoeFile* file = openInput(contents, {.recordFormat = IOE_RECFM_VARIABLE, .buffered = buffered,
                                         .fileEncoding = QM_ENC_UTF8, .dataEncoding = QM_ENC_UTF8});
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(readOnce(file), (Piece{"line 0", 0}));
    {
      qmtest::SyscallFault fault("read", {.error = EIO});
      Piece failed;
      // The buffered reader meets the system only when its block runs out.
      for (int i = 0; i < 3000 && fault.injected() == 0; ++i) failed = readOnce(file);
      EXPECT_EQ(failed.status, IOE_E_SYSTEM);
    }
    // The next read goes on where the failed one stood.
    Piece next = readOnce(file);
    EXPECT_EQ(next.status, QM_OK);
    EXPECT_EQ(next.bytes.rfind("line ", 0), 0u) << next;
    closeAndCheck(file);
  }
}

// ---- A generated file of many lines ----

struct Generated {
  std::string bytes;                  // the file
  std::vector<std::u32string> lines;  // its lines, without line ends
  size_t longest = 0;                 // bytes of the longest line
};

// Lines of random lengths and characters of every UTF-8 length, LF and CR
// LF mixed; with `straddle`, CR LF ends are placed across every 8192-byte
// boundary of the file.
Generated generate(uint32_t encoding, size_t count, bool ascii, uint32_t seed) {
  std::mt19937 random(seed);
  const char32_t wide[] = {U'\u00E9', U'\u20AC', U'\U0001F600', U'\U0010FFFF', U'\u07FF', U'\uFFFD'};
  auto encode = [&](const std::u32string& text) {
    if (encoding == QM_ENC_UTF16LE || encoding == QM_ENC_UTF16BE)
      return qmtest::encodeUtf16(text, encoding == QM_ENC_UTF16BE);
    return qmtest::encodeUtf8(text);
  };
  const std::string lf = encode(U"\n"), crlf = encode(U"\r\n");
  Generated out;
  for (size_t i = 0; i < count; ++i) {
    std::u32string line;
    size_t length = random() % 5 == 0 ? random() % 400 : random() % 60;
    for (size_t k = 0; k < length; ++k) {
      if (!ascii && random() % 4 == 0)
        line += wide[random() % std::size(wide)];
      else
        line += static_cast<char32_t>('!' + random() % 90);
    }
    std::string bytes = encode(line);
    // Place a CR LF across the next block boundary where this line reaches it.
    size_t boundary = (out.bytes.size() / 8192 + 1) * 8192;
    bool straddles = ascii && out.bytes.size() + bytes.size() + 2 > boundary && boundary - 1 >= out.bytes.size();
    if (straddles) {
      line.resize(boundary - 1 - out.bytes.size());
      bytes = encode(line);
    }
    bool carriageReturn = straddles || random() % 2 == 0;
    out.longest = std::max(out.longest, bytes.size());
    out.bytes += bytes + (carriageReturn ? crlf : lf);
    out.lines.push_back(line);
  }
  return out;
}

class GeneratedFileTest : public VarReadTest {
 protected:
  void expectLines(const Generated& generated, uint32_t encoding, uint32_t dataEncoding) {
    for (uint32_t buffered : {1u, 0u}) {
      for (uint32_t recordLength : {static_cast<uint32_t>(generated.longest + 8), 37u}) {
        SCOPED_TRACE(testing::Message() << "buffered " << buffered << " record length " << recordLength);
        std::vector<Piece> pieces = readFile(generated.bytes, recordLength, buffered, encoding, dataEncoding);
        ASSERT_FALSE(pieces.empty());
        EXPECT_EQ(pieces.back(), kEnd);
        std::vector<std::string> lines = joinLines(pieces);
        ASSERT_EQ(lines.size(), generated.lines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
          std::string expected = dataEncoding == QM_ENC_QMCHAR ? qmBytes(generated.lines[i])
                                                               : qmtest::encodeUtf8(generated.lines[i]);
          ASSERT_EQ(lines[i], expected) << "line " << i;
        }
        if (recordLength > generated.longest && buffered == 1) {
          // Every line fits one record: no pieces at all.
          EXPECT_EQ(pieces.size(), generated.lines.size() + 1);
        }
      }
    }
  }
  std::vector<Piece> readFile(const std::string& contents, uint32_t recordLength, uint32_t buffered,
                              uint32_t encoding, uint32_t dataEncoding) {
    IoeFile* file = openInput(contents, {.recordFormat = IOE_RECFM_VARIABLE, .buffered = buffered,
                                         .recordLength = recordLength, .fileEncoding = encoding,
                                         .dataEncoding = dataEncoding});
    if (file == nullptr) return {};
    std::vector<Piece> pieces = readAll(file, 0, 100000);
    closeAndCheck(file);
    return pieces;
  }
};

TEST_F(GeneratedFileTest, LinesOfAsciiWithCrLfAcrossRefills) {
  Generated generated = generate(QM_ENC_UTF8, 6000, true, 1);
  size_t straddling = 0;
  for (size_t boundary = 8192; boundary < generated.bytes.size(); boundary += 8192)
    straddling += generated.bytes.compare(boundary - 1, 2, "\r\n") == 0;
  EXPECT_GT(straddling, 20u);
  expectLines(generated, QM_ENC_UTF8, QM_ENC_UTF8);
}

TEST_F(GeneratedFileTest, LinesOfEveryCharacterLengthConvertedToQMChar) {
  for (uint32_t encoding : {QM_ENC_UTF8, QM_ENC_UTF16LE, QM_ENC_UTF16BE}) {
    SCOPED_TRACE(encoding);
    expectLines(generate(encoding, 3000, false, encoding), encoding, QM_ENC_QMCHAR);
  }
}

}  // namespace
