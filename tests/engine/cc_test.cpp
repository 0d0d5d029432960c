// Line-end tables: the exported QMChar tables and the per-file copies in the
// file's encoding, with and without conversion.
#include <map>

#include "engine/engine_fixture.h"

namespace {

using qmtest::EngineTest;
using qmtest::OpenOptions;

// Checks the tables of line-end sequences in two forms: the exported ones in four-byte characters,
// and the copies that an open file keeps in its own encoding. The expected tables below are
// written by hand, and encode turns their entries into the bytes a given encoding should produce.
// The file tests then compare each slot with those bytes, first as an open sets them up and then
// through direct calls to setupCCTable. The copies belong to the file, and closing it frees them.
constexpr char32_t LF = 0x0A, FF = 0x0C, CR = 0x0D, SP = 0x20;

// Two conventions of nine entries each, one after the other. An entry's place is its meaning, so
// the empty and the repeated entries must stay where they are.
const std::vector<std::u32string> kOutbound = {
    {LF},         {LF, LF},         {LF, LF, LF},             {LF, FF},     {CR}, {CR}, {}, {FF}, {SP},
    {CR, LF},     {CR, LF, CR, LF}, {CR, LF, CR, LF, CR, LF}, {CR, LF, FF}, {CR}, {CR}, {}, {FF}, {SP},
};
// Two conventions of three entries each, with the same contents in both.
const std::vector<std::u32string> kInbound = {{LF}, {FF}, {CR}, {LF}, {FF}, {CR}};

// The stored length is in bytes, so it must be a multiple of 4 and is divided by 4 to count
// characters.
std::u32string textOf(const IoeCCEntry& entry) {
  EXPECT_EQ(entry.length % 4, 0u);
  return std::u32string(reinterpret_cast<const char32_t*>(entry.chars), entry.length / 4);
}

TEST(CarriageControl, ExportedTables) {
  // The sizes must agree before the loop, which indexes both tables with one counter.
  ASSERT_EQ(std::size(sk_outbound_cc), kOutbound.size());
  for (size_t i = 0; i < kOutbound.size(); ++i) {
    EXPECT_EQ(sk_outbound_cc[i].length, 4 * kOutbound[i].size()) << i;
    EXPECT_EQ(textOf(sk_outbound_cc[i]), kOutbound[i]) << i;
  }
  ASSERT_EQ(std::size(sk_inbound_cc), kInbound.size());
  for (size_t i = 0; i < kInbound.size(); ++i) {
    EXPECT_EQ(sk_inbound_cc[i].length, 4u) << i;
    EXPECT_EQ(textOf(sk_inbound_cc[i]), kInbound[i]) << i;
  }
}

// The bytes of line-end characters in the encodings the tests use.
std::string encode(const std::u32string& text, uint32_t encoding) {
  // Holds only the four characters that the tables use; at would throw for another one.
  static const std::map<char32_t, char> kEbcdic = {{LF, '\x25'}, {FF, '\x0C'}, {CR, '\x0D'}, {SP, '\x40'}};
  std::string out;
  for (char32_t c : text) {
    // The four characters are all below 0x80, so one byte holds each and the wider encodings only
    // add zeros. CR LF in UTF-16LE becomes 0D 00 0A 00.
    char b = static_cast<char>(c);
    switch (encoding) {
      case QM_ENC_UTF16BE: out += std::string{'\0', b}; break;
      case QM_ENC_UTF16LE: out += std::string{b, '\0'}; break;
      case QM_ENC_UTF32BE: out += std::string{'\0', '\0', '\0', b}; break;
      case QM_ENC_QMCHAR: out += std::string{b, '\0', '\0', '\0'}; break;
      case 23: out += kEbcdic.at(c); break;
      default: out += b;  // UTF-8 and the single-byte Latin sets
    }
  }
  return out;
}

class CarriageControlTest : public EngineTest {
 protected:
  // The first argument says where a convention starts in the expected table: 0 for the first, or
  // the number of slots for the second.
  void expectSlots(const IoeCCSlot* slots, size_t count, const std::vector<std::u32string>& table, size_t first,
                   uint32_t encoding) {
    for (size_t i = 0; i < count; ++i) {
      SCOPED_TRACE(testing::Message() << "slot " << i);
      // Holds for the empty entry too: its copy has length 0 but a pointer that is not null. A
      // null pointer means that no table was set up.
      ASSERT_NE(slots[i].bytes, nullptr);
      EXPECT_EQ(qmtest::bytesOf(slots[i].bytes, slots[i].length), encode(table[first + i], encoding));
    }
  }
  void expectEmpty(const IoeCCSlot* slots, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(slots[i].bytes, nullptr) << i;
      EXPECT_EQ(slots[i].length, 0u) << i;
    }
  }
};

TEST_F(CarriageControlTest, FileCopiesInTheFileEncoding) {
  // An input open needs an existing file; the other modes use a separate one.
  qmtest::writeFile(path("in"), "");
  // The expected maximum is the longest entry in bytes. Output has up to three characters, so
  // UTF-16 gives 6, while input has one, which gives 2.
  struct Case {
    uint32_t encoding, access, ccMaxLength;
  } cases[] = {
      {QM_ENC_QMCHAR, IOE_ACCESS_OUTPUT, 12},  // no conversion
      {QM_ENC_QMCHAR, IOE_ACCESS_INPUT, 4},    // no conversion
      {QM_ENC_UTF8, IOE_ACCESS_OUTPUT, 3},     {QM_ENC_UTF8, IOE_ACCESS_INPUT, 1},
      {QM_ENC_UTF8, IOE_ACCESS_UPDATE, 3},     {QM_ENC_UTF16LE, IOE_ACCESS_OUTPUT, 6},
      {QM_ENC_UTF16BE, IOE_ACCESS_APPEND, 6},  {QM_ENC_UTF16BE, IOE_ACCESS_INPUT, 2},
      {QM_ENC_UTF32BE, IOE_ACCESS_OUTPUT, 12}, {QM_ENC_UTF32BE, IOE_ACCESS_UPDATE, 12},
      {23, IOE_ACCESS_UPDATE, 3},              {QM_ENC_OS, IOE_ACCESS_INPUT, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "encoding " << c.encoding << " access " << c.access);
    OpenOptions options{.access = c.access, .recordFormat = IOE_RECFM_VARIABLE, .fileEncoding = c.encoding,
                  .dataEncoding = c.encoding};
    IoeFile* file = openOk(c.access == IOE_ACCESS_INPUT ? path("in") : path("out"), options);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->ccMaxLength, c.ccMaxLength);
    // Update reads and writes, so it is the one mode that fills both tables; append fills only the
    // outbound one.
    bool in = c.access == IOE_ACCESS_INPUT || c.access == IOE_ACCESS_UPDATE;
    bool out = c.access != IOE_ACCESS_INPUT;
    if (in)
      expectSlots(file->inboundCC, IOE_INBOUND_CC, kInbound, 0, c.encoding);
    else
      expectEmpty(file->inboundCC, IOE_INBOUND_CC);
    if (out)
      expectSlots(file->outboundCC, IOE_OUTBOUND_CC, kOutbound, 0, c.encoding);
    else
      expectEmpty(file->outboundCC, IOE_OUTBOUND_CC);
    closeAndCheck(file);
  }
}

// Update access would fill both tables for a variable format, so the empty slots here come from
// the format alone.
TEST_F(CarriageControlTest, BinaryAndStreamFilesHaveNoTables) {
  for (uint32_t format : {IOE_RECFM_BINARY, IOE_RECFM_STREAM}) {
    IoeFile* file = openOk(path("f"), {.access = IOE_ACCESS_UPDATE, .recordFormat = format,
                                       .fileEncoding = QM_ENC_UTF8, .dataEncoding = QM_ENC_UTF8});
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->ccMaxLength, 0u);
    expectEmpty(file->inboundCC, IOE_INBOUND_CC);
    expectEmpty(file->outboundCC, IOE_OUTBOUND_CC);
    closeAndCheck(file);
  }
}

TEST_F(CarriageControlTest, CrLfConventionHalves) {
  // The longest outbound entry is CR LF three times: 6 characters, or 24 bytes at four each. The
  // inbound maximum allows for a two-character CR LF, hence 8 and 2, although the inbound entries
  // themselves hold one character.
  struct Case {
    uint32_t encoding, direction, ccMaxLength;
  } cases[] = {
      {QM_ENC_QMCHAR, 0, 8},
      {QM_ENC_QMCHAR, 1, 24},
      {QM_ENC_UTF8, 0, 2},
      {QM_ENC_UTF8, 1, 6},
      {QM_ENC_UTF16LE, 1, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "encoding " << c.encoding << " direction " << c.direction);
    // A stream file has no tables of its own to start with.
    IoeFile* file = openOk(path("f"), {.recordFormat = IOE_RECFM_STREAM, .fileEncoding = c.encoding,
                                       .dataEncoding = c.encoding});
    ASSERT_NE(file, nullptr);
    // Convention 2 selects the second half of each table, which is why the comparisons below start
    // one full set of slots further on.
    ASSERT_EQ(setupCCTable(file, c.direction, 2), QM_OK);
    EXPECT_EQ(file->ccMaxLength, c.ccMaxLength);
    if (c.direction == 0)
      expectSlots(file->inboundCC, IOE_INBOUND_CC, kInbound, IOE_INBOUND_CC, c.encoding);
    else
      expectSlots(file->outboundCC, IOE_OUTBOUND_CC, kOutbound, IOE_OUTBOUND_CC, c.encoding);
    // The record layer's close frees the copies.
    closeAndCheck(file);
  }
}

TEST_F(CarriageControlTest, BadDirectionOrConventionChangesNothing) {
  IoeFile* file = openOk(path("f"), {.recordFormat = IOE_RECFM_STREAM, .fileEncoding = QM_ENC_UTF8,
                                     .dataEncoding = QM_ENC_UTF8});
  ASSERT_NE(file, nullptr);
  qmhost::Census before = host().accounting().census();
  // An arbitrary mark that shows whether a refused call wrote to the field.
  file->ccMaxLength = 77;
  // Directions 0 and 1 and conventions 1 and 2 are valid, so each case breaks exactly one of the
  // two arguments.
  struct Case {
    uint32_t direction, row;
  } cases[] = {{2, 1}, {0xFFFFFFFF, 1}, {0, 0}, {1, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(setupCCTable(file, c.direction, c.row), IOE_E_FAILED) << c.direction << " " << c.row;
    EXPECT_TRUE(host().accounting().census().sameLive(before));
    EXPECT_EQ(file->ccMaxLength, 77u);
    expectEmpty(file->inboundCC, IOE_INBOUND_CC);
    expectEmpty(file->outboundCC, IOE_OUTBOUND_CC);
  }
  // Takes the mark away again, so the file is closed with the value it had after opening.
  file->ccMaxLength = 0;
  closeAndCheck(file);
}

TEST_F(CarriageControlTest, FailedConversionFreesOnlyItsOwnCopies) {
  IoeFile* file = openOk(path("f"), {.recordFormat = IOE_RECFM_STREAM, .fileEncoding = QM_ENC_UTF8,
                                     .dataEncoding = QM_ENC_UTF8});
  ASSERT_NE(file, nullptr);
  // The inbound copies exist before the outbound setup fails, so cleaning up too much would show
  // as well as cleaning up too little.
  ASSERT_EQ(setupCCTable(file, 0, 1), QM_OK);
  qmhost::Census before = host().accounting().census();
  // Failing the first, fourth or ninth conversion stops the setup at different depths, so there
  // may be outbound copies to take back.
  for (uint64_t k : {1u, 4u, 9u}) {
    SCOPED_TRACE(k);
    host().faults().fail(qmhost::Event::Transcode, k);
    EXPECT_EQ(setupCCTable(file, 1, 1), QM_E_NOMEM);
    // Cleared at once, so a leftover fault cannot reach the checks or the next round.
    host().faults().clearAll();
    expectEmpty(file->outboundCC, IOE_OUTBOUND_CC);
    EXPECT_TRUE(host().accounting().census().sameLive(before)) << qmhost::describe(host().accounting().census());
    expectSlots(file->inboundCC, IOE_INBOUND_CC, kInbound, 0, QM_ENC_UTF8);
  }
  // Not getting a transcoder at all has a status different from that of a conversion that fails.
  host().faults().failNext(qmhost::Event::CreateTranscoder);
  EXPECT_EQ(setupCCTable(file, 1, 1), IOE_E_FAILED);
  EXPECT_TRUE(host().accounting().census().sameLive(before));
  closeAndCheck(file);
}

}  // namespace
