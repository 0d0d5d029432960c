// The conversions the engine places: integers in a base, counted QMChar
// strings and byte strings through the kernel's transcoder.
#include <string>
#include <vector>

#include "format/format_fixture.h"
#include "support/extension_fixture.h"

namespace qmtest {
namespace {

struct Digits {
  QMStatus status;
  int32_t count;
  std::string text;
};

Digits fast(uint32_t value, uint32_t base, bool upper, int32_t capacity = 64) {
  std::vector<QMChar> buffer(70, 0xDEAD);
  Digits d{QM_OK, -1, {}};
  d.status = skzfIFast(value, base, upper, buffer.data(), capacity, &d.count);
  size_t n = 0;
  while (buffer[n] != 0xDEAD) ++n;
  d.text = utf8(buffer.data(), static_cast<uint32_t>(n));
  return d;
}

TEST(IntegerConversion, BasesAndTables) {
  struct Case {
    uint32_t value, base;
    bool upper;
    const char* text;
  } const cases[] = {{255, 16, true, "FF"}, {255, 16, false, "ff"}, {255, 1, true, "255"}, {255, 0, true, "255"},
                     {255, 37, true, "FF"}, {0, 10, false, "0"},    {8, 8, false, "10"},   {5, 2, false, "101"},
                     {UINT32_MAX, 10, false, "4294967295"}, {35, 36, false, "23"}};
  for (const Case& c : cases) {
    const Digits d = fast(c.value, c.base, c.upper);
    EXPECT_EQ(d.status, QM_OK);
    EXPECT_EQ(d.text, c.text);
    EXPECT_EQ(d.count, static_cast<int32_t>(std::string(c.text).size()));
  }
  const Digits none = fast(0, 10, false, 0);
  EXPECT_EQ(none.status, QM_E_TRUNCATED);
  EXPECT_EQ(none.count, 1);
  EXPECT_EQ(none.text, "");
  EXPECT_EQ(fast(12345, 10, false, 4).status, QM_E_TRUNCATED);
  EXPECT_EQ(fast(12345, 10, false, -1).text, "");

  QMChar buffer[64];
  int32_t count = 0;
  EXPECT_EQ(skzfIMax(UINT64_MAX, 10, 0, buffer, 64, &count), QM_OK);
  EXPECT_EQ(utf8(buffer, count), "18446744073709551615");
  EXPECT_EQ(skzfIMax(UINT64_MAX, 2, 0, buffer, 64, &count), QM_OK);
  EXPECT_EQ(utf8(buffer, count), std::string(64, '1'));
  EXPECT_EQ(skzfIMax(0xABCDEF0123ULL, 16, 1, buffer, 64, &count), QM_OK);
  EXPECT_EQ(utf8(buffer, count), "ABCDEF0123");
  EXPECT_EQ(UpTable[15], static_cast<QMChar>('F'));
  EXPECT_EQ(LowTable[10], static_cast<QMChar>('a'));
  EXPECT_EQ(UpTable[16], 0u);
  EXPECT_EQ(LowTable[16], 0u);
}

TEST(StringConversion, CountedQMChar) {
  int32_t length = -1;
  EXPECT_EQ(skzfQMString(nullptr, 7, nullptr, 0, &length), QM_OK);
  EXPECT_EQ(length, 0);
  const std::u32string text = U"hello";
  QMChar buffer[8] = {};
  EXPECT_EQ(skzfQMString(units(text), 5, buffer, 4, &length), QM_E_TRUNCATED);
  EXPECT_EQ(length, 5);
  EXPECT_EQ(buffer[0], 0u);
  EXPECT_EQ(skzfQMString(units(text), 5, buffer, 5, &length), QM_OK);
  EXPECT_EQ(utf8(buffer, 5), "hello");
  // A negative length is the empty string.
  EXPECT_EQ(skzfQMString(units(text), -3, buffer, 0, &length), QM_OK);
  EXPECT_EQ(length, 0);
}

// Every length or count out-parameter may be null: the text and the status are the same without it.
TEST(StringConversion, NullLengthOuts) {
  QMChar buffer[24] = {};
  EXPECT_EQ(skzfIFast(255, 16, 1, buffer, 8, nullptr), QM_OK);
  EXPECT_EQ(utf8(buffer, 2), "FF");
  EXPECT_EQ(skzfIFast(255, 16, 1, buffer, 1, nullptr), QM_E_TRUNCATED);
  EXPECT_EQ(skzfIMax(UINT64_MAX, 16, 0, buffer, 24, nullptr), QM_OK);
  EXPECT_EQ(utf8(buffer, 16), "ffffffffffffffff");
  const std::u32string text = U"hello";
  EXPECT_EQ(skzfQMString(units(text), 5, buffer, 5, nullptr), QM_OK);
  EXPECT_EQ(utf8(buffer, 5), "hello");
  EXPECT_EQ(skzfQMString(units(text), 5, buffer, 4, nullptr), QM_E_TRUNCATED);
  EXPECT_EQ(skzfString("xyz", 3, buffer, 3, nullptr), QM_OK);
  EXPECT_EQ(utf8(buffer, 3), "xyz");
  EXPECT_EQ(skzfString("xyz", 3, buffer, 2, nullptr), QM_E_TRUNCATED);
}

class ByteStringTest : public ExtensionTest {};

TEST_F(ByteStringTest, ThroughTheKernelTranscoder) {
  QMChar buffer[8] = {};
  uint32_t length = 0;
  const uint64_t before = host().faults().count(qmhost::Event::Transcode);
  EXPECT_EQ(skzfString("abc", 3, buffer, 2, &length), QM_E_TRUNCATED);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(buffer[0], 0u);
  EXPECT_EQ(host().faults().count(qmhost::Event::Transcode), before);
  EXPECT_EQ(skzfString(nullptr, 3, buffer, 0, &length), QM_OK);
  EXPECT_EQ(length, 0u);
  // Encoding 62 is ISO-8859-1 here: every byte is its character.
  EXPECT_EQ(skzfString("a\xE9z", 3, buffer, 8, &length), QM_OK);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(utf8(buffer, 3), "a\u00E9z");
  EXPECT_EQ(host().faults().count(qmhost::Event::Transcode), before + 1);
  // A byte encoding with two bytes to a character: one character per byte is
  // reported; the units the transcoder did not produce are U+FFFD, never left unset.
  ASSERT_TRUE(host().setOsEncoding("UTF-8"));
  EXPECT_EQ(skzfString("a\xC3\xA9", 3, buffer, 8, &length), QM_OK);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(utf8(buffer, 3), "a\u00E9\uFFFD");
  // The engine takes the reported length.
  const Formatted f = formatText("[%hs]", "\xC3\xA9");
  EXPECT_EQ(f.text, "[\u00E9\uFFFD]");
}

// A host without a kernel, a character service or its transcoder: each byte
// is its own character (the UTF-8 encoding set here would otherwise apply).
TEST_F(ByteStringTest, WithoutATranscoderEachByteIsACharacter) {
  ASSERT_TRUE(host().setOsEncoding("UTF-8"));
  QMKernel* const kernel = Exported_QMHandle;
  ASSERT_NE(kernel, nullptr);
  QMKernelCharService noTranscoder = *kernel->charService;
  noTranscoder.toQMChar = nullptr;
  QMKernel noService = *kernel, withoutTranscoder = *kernel;
  noService.charService = nullptr;
  withoutTranscoder.charService = &noTranscoder;
  const uint64_t before = host().faults().count(qmhost::Event::Transcode);
  for (QMKernel* without : {static_cast<QMKernel*>(nullptr), &noService, &withoutTranscoder}) {
    QMChar buffer[4] = {};
    uint32_t length = 0;
    Exported_QMHandle = without;
    const QMStatus status = skzfString("a\xC3\xA9", 3, buffer, 4, &length);
    Exported_QMHandle = kernel;
    EXPECT_EQ(status, QM_OK);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(utf8(buffer, 3), "a\u00C3\u00A9");
  }
  EXPECT_EQ(host().faults().count(qmhost::Event::Transcode), before);
}

}  // namespace
}  // namespace qmtest
