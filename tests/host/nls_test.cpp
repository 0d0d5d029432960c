// The national-language service: conversions of the encoding table, the
// all-or-nothing rule of Transcode, encoding 62's byte round trip, widths,
// NeedsTranscoding and MeasureText.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "qmhost/host.hpp"

namespace {

using Bytes = std::vector<unsigned char>;

class NlsTest : public testing::Test {
 protected:
  QMNls* nls() { return host.nls(); }

  // Converts with a fresh transcoder; the status goes to *status.
  Bytes convert(uint32_t from, uint32_t to, const void* source, int32_t bytes, uint32_t capacity,
                QMStatus* status) {
    QMTranscoder* transcoder = nls()->CreateTranscoder(nls(), from, to, 0, 0);
    EXPECT_NE(transcoder, nullptr) << from << " -> " << to;
    if (transcoder == nullptr) return {};
    Bytes out(capacity + 1);
    uint32_t written = 0xFFFFFFFF;
    *status = transcoder->Transcode(transcoder, source, bytes, out.data(), capacity, &written, 0);
    EXPECT_LE(written, capacity);
    out.resize(written);
    EXPECT_EQ(transcoder->nls->DestroyTranscoder(transcoder), QM_OK);
    return out;
  }

  static Bytes qmBytes(std::u32string_view text) {
    Bytes out;
    for (char32_t c : text)
      for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<unsigned char>(c >> shift));
    return out;
  }

  qmhost::Host host;
};

struct Encoded {
  uint32_t encoding;
  std::u32string text;
  Bytes bytes;
};

const Encoded kEncoded[] = {
    {QM_ENC_UTF8, U"A\u00FC\u20AC\U0001F600", {0x41, 0xC3, 0xBC, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}},
    {QM_ENC_UTF16BE, U"A\u20AC\U0001F600", {0x00, 0x41, 0x20, 0xAC, 0xD8, 0x3D, 0xDE, 0x00}},
    {QM_ENC_UTF16LE, U"A\u20AC", {0x41, 0x00, 0xAC, 0x20}},
    {QM_ENC_UTF32BE, U"A\u20AC", {0, 0, 0, 0x41, 0, 0, 0x20, 0xAC}},
    {QM_ENC_QMCHAR, U"A\u20AC", {0x41, 0, 0, 0, 0xAC, 0x20, 0, 0}},
    {21, U"A\u20AC", {0x41, 0xA4}},               // ISO-8859-15
    {22, U"A\u20AC\u00E9", {0x41, 0x80, 0xE9}},  // WINDOWS-1252
    {23, U"Aa0 ", {0xC1, 0x81, 0xF0, 0x40}},      // IBM-1047
    {QM_ENC_OS, U"A\u00FF", {0x41, 0xFF}},        // ISO-8859-1
};

TEST_F(NlsTest, EncodersAndDecodersOfTheTable) {
  for (const Encoded& entry : kEncoded) {
    SCOPED_TRACE(entry.encoding);
    Bytes text = qmBytes(entry.text);
    QMTranscoder* encoder = nls()->CreateEncoder(nls(), entry.encoding, 0, 0);
    QMTranscoder* decoder = nls()->CreateDecoder(nls(), entry.encoding, 0, 0);
    ASSERT_TRUE(encoder && decoder);
    EXPECT_EQ(encoder->nls, nls());
    Bytes out(64);
    uint32_t written = 0;
    ASSERT_EQ(encoder->Transcode(encoder, text.data(), text.size(), out.data(), out.size(), &written, 0), QM_OK);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + written), entry.bytes);
    ASSERT_EQ(decoder->Transcode(decoder, entry.bytes.data(), entry.bytes.size(), out.data(), out.size(), &written,
                                 0),
              QM_OK);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + written), text);
    EXPECT_EQ(encoder->nls->DestroyTranscoder(encoder), QM_OK);
    EXPECT_EQ(decoder->nls->DestroyTranscoder(decoder), QM_OK);
  }
  EXPECT_EQ(host.accounting().census().transcoders, 0u);
}

TEST_F(NlsTest, OsEncodingRoundTripsEveryByte) {
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);
  QMStatus status;
  Bytes chars = convert(QM_ENC_OS, QM_ENC_QMCHAR, all.data(), 256, 1024, &status);
  ASSERT_EQ(status, QM_OK);
  ASSERT_EQ(chars.size(), 1024u);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(chars[4 * i] | chars[4 * i + 1] << 8 | chars[4 * i + 2] << 16, i);
  EXPECT_EQ(convert(QM_ENC_QMCHAR, QM_ENC_OS, chars.data(), 1024, 256, &status), all);
  EXPECT_EQ(status, QM_OK);
}

TEST_F(NlsTest, TranscodeFailsUnlessEverythingFits) {
  Bytes text = qmBytes(U"abc\u20AC");  // 6 bytes in UTF-8
  QMStatus status;
  EXPECT_EQ(convert(QM_ENC_QMCHAR, QM_ENC_UTF8, text.data(), text.size(), 6, &status).size(), 6u);
  EXPECT_EQ(status, QM_OK);
  // What fits is written and counted, but the call fails.
  const std::pair<uint32_t, Bytes> tooSmall[] = {{0, {}}, {3, {'a', 'b', 'c'}}, {5, {'a', 'b', 'c'}}};
  for (const auto& [capacity, fitted] : tooSmall) {
    SCOPED_TRACE(capacity);
    EXPECT_EQ(convert(QM_ENC_QMCHAR, QM_ENC_UTF8, text.data(), text.size(), capacity, &status), fitted);
    EXPECT_EQ(status, QM_E_TRUNCATED);
  }
}

struct Invalid {
  const char* what;
  uint32_t from, to;
  Bytes source;
};

const Invalid kInvalid[] = {
    {"byte 0xFF in UTF-8", QM_ENC_UTF8, QM_ENC_QMCHAR, {'a', 0xFF}},
    {"cut UTF-8 sequence", QM_ENC_UTF8, QM_ENC_QMCHAR, {'a', 0xE2, 0x82}},
    {"odd UTF-16 length", QM_ENC_UTF16LE, QM_ENC_QMCHAR, {'a', 0, 'b'}},
    {"lone surrogate", QM_ENC_QMCHAR, QM_ENC_UTF8, {0x00, 0xD8, 0, 0}},
    {"beyond Unicode", QM_ENC_QMCHAR, QM_ENC_UTF8, {0, 0, 0x11, 0}},
    {"U+0100 in ISO-8859-1", QM_ENC_QMCHAR, QM_ENC_OS, {0x00, 0x01, 0, 0}},
    {"U+00A4 in ISO-8859-15", QM_ENC_QMCHAR, 21, {0xA4, 0, 0, 0}},
};

TEST_F(NlsTest, InvalidInputFails) {
  for (const Invalid& entry : kInvalid) {
    SCOPED_TRACE(entry.what);
    QMStatus status;
    convert(entry.from, entry.to, entry.source.data(), entry.source.size(), 64, &status);
    EXPECT_NE(status, QM_OK);
  }
}

TEST_F(NlsTest, NulTerminatedSourceStopsAtItsUnit) {
  QMStatus status;
  const QMChar chars[] = {'h', 'i', 0, 'x'};
  EXPECT_EQ(convert(QM_ENC_QMCHAR, QM_ENC_UTF8, chars, -1, 16, &status), (Bytes{'h', 'i'}));
  EXPECT_EQ(status, QM_OK);
  const unsigned char utf16[] = {'h', 0, 0, 1, 0, 0, 'x', 0};  // U+0100 holds a zero byte
  EXPECT_EQ(convert(QM_ENC_UTF16LE, QM_ENC_UTF8, utf16, -1, 16, &status), (Bytes{'h', 0xC4, 0x80}));
  EXPECT_EQ(status, QM_OK);
}

TEST_F(NlsTest, OutputCountIsOptionalAndTranscodersAreReusable) {
  QMTranscoder* decoder = nls()->CreateDecoder(nls(), QM_ENC_UTF8, 0, 0);
  QMChar out[4] = {};
  EXPECT_EQ(decoder->Transcode(decoder, "\xE2\x82", 2, out, sizeof out, nullptr, 0), QM_E_BADPARM);
  // The failed call left no state behind: the next conversion starts afresh.
  EXPECT_EQ(decoder->Transcode(decoder, "\xE2\x82\xAC", 3, out, sizeof out, nullptr, 0), QM_OK);
  EXPECT_EQ(out[0], 0x20ACu);
  EXPECT_EQ(decoder->nls->DestroyTranscoder(decoder), QM_OK);
  EXPECT_NE(decoder->nls->DestroyTranscoder(decoder), QM_OK);
  EXPECT_EQ(host.accounting().census().doubleDestroys, 1u);
}

TEST_F(NlsTest, OneTranscoderServesSeveralThreads) {
  QMTranscoder* encoder = nls()->CreateEncoder(nls(), QM_ENC_UTF16BE, 0, 0);
  auto work = [&](QMChar c) {
    for (int i = 0; i < 2000; ++i) {
      QMChar text[3] = {c, c, c};
      unsigned char out[6];
      uint32_t written = 0;
      ASSERT_EQ(encoder->Transcode(encoder, text, sizeof text, out, sizeof out, &written, 0), QM_OK);
      ASSERT_EQ(written, 6u);
      ASSERT_EQ(out[5], static_cast<unsigned char>(c));
    }
  };
  std::thread first(work, 'a'), second(work, 'z');
  first.join();
  second.join();
  encoder->nls->DestroyTranscoder(encoder);
}

TEST_F(NlsTest, UnknownEncodingsAreRefused) {
  for (uint32_t encoding : {0u, 1u, 28u, 99u}) {
    SCOPED_TRACE(encoding);
    EXPECT_EQ(nls()->CreateTranscoder(nls(), encoding, QM_ENC_QMCHAR, 0, 0), nullptr);
    EXPECT_EQ(nls()->CreateDecoder(nls(), encoding, 0, 0), nullptr);
    EXPECT_EQ(nls()->CreateEncoder(nls(), encoding, 0, 0), nullptr);
    QMEncodingInfo info;
    EXPECT_NE(nls()->GetEncodingInfo(nls(), encoding, &info), QM_OK);
    uint32_t bytes = 0;
    QMChar lf = '\n';
    EXPECT_NE(nls()->MeasureText(nls(), QM_ENC_QMCHAR, &lf, 4, encoding, &bytes), QM_OK);
  }
  EXPECT_EQ(host.accounting().census().transcoders, 0u);
}

TEST_F(NlsTest, EncodingWidths) {
  const std::pair<uint32_t, int> widths[] = {{QM_ENC_UTF8, 4},    {QM_ENC_UTF16BE, 4}, {QM_ENC_UTF16LE, 4},
                                             {QM_ENC_UTF32BE, 4}, {QM_ENC_QMCHAR, 4},  {21, 1},
                                             {22, 1},             {23, 1},             {QM_ENC_OS, 1}};
  for (auto [encoding, width] : widths) {
    QMEncodingInfo info{};
    ASSERT_EQ(nls()->GetEncodingInfo(nls(), encoding, &info), QM_OK) << encoding;
    EXPECT_EQ(info.maxBytesPerChar, width) << encoding;
  }
}

TEST_F(NlsTest, NeedsTranscodingComparesCharacterSets) {
  struct Case {
    uint32_t first, second;
    bool needed;
  };
  const Case cases[] = {{27, 27, false}, {62, 62, false}, {20, 20, false}, {27, 26, true},
                        {27, 20, true},  {62, 21, true},  {0, 0, true},    {0, 62, true},
                        {27, 0, true},   {99, 99, true}};
  for (const Case& c : cases)
    EXPECT_EQ(nls()->NeedsTranscoding(nls(), c.first, c.second) != 0, c.needed) << c.first << ", " << c.second;
  ASSERT_TRUE(host.setOsEncoding("ISO-8859-15"));
  EXPECT_EQ(nls()->NeedsTranscoding(nls(), 62, 21), 0);
  EXPECT_FALSE(host.setOsEncoding("KOI8-R"));
}

TEST_F(NlsTest, MeasureTextCountsTargetBytes) {
  const QMChar lf = '\n';
  const std::pair<uint32_t, uint32_t> sizes[] = {{QM_ENC_UTF8, 1}, {QM_ENC_UTF16LE, 2}, {QM_ENC_QMCHAR, 4}, {23, 1}};
  for (auto [encoding, size] : sizes) {
    uint32_t bytes = 0;
    EXPECT_EQ(nls()->MeasureText(nls(), QM_ENC_QMCHAR, &lf, 4, encoding, &bytes), QM_OK);
    EXPECT_EQ(bytes, size) << encoding;
  }
  std::vector<QMChar> longText(10000, 0x20AC);  // 30000 bytes of UTF-8, more than one scratch area
  uint32_t bytes = 0;
  EXPECT_EQ(nls()->MeasureText(nls(), QM_ENC_QMCHAR, longText.data(), 40000, QM_ENC_UTF8, &bytes), QM_OK);
  EXPECT_EQ(bytes, 30000u);
  const unsigned char bad[] = {0xFF};
  EXPECT_NE(nls()->MeasureText(nls(), QM_ENC_UTF8, bad, 1, QM_ENC_QMCHAR, &bytes), QM_OK);
}

TEST_F(NlsTest, KernelCharServiceDecodesHostBytes) {
  QMTranscoder* toQMChar = host.kernel()->charService->toQMChar;
  ASSERT_NE(toQMChar, nullptr);
  QMChar out[3] = {};
  EXPECT_EQ(toQMChar->Transcode(toQMChar, "a\xE9z", 3, out, sizeof out, nullptr, 0), QM_OK);
  EXPECT_EQ(out[1], 0xE9u);
  EXPECT_EQ(host.accounting().census().transcoders, 0u);  // the kernel's own is not counted
}

}  // namespace
