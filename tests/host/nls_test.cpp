// The national-language service: conversions of the encoding table, the
// all-or-nothing rule of Transcode, encoding 62's byte round trip, widths,
// NeedsTranscoding and MeasureText, and the host's own conversions (and
// iconv's wide form for the other single-byte sets) against iconv(3) asked
// for UTF-32LE: every code point, every short UTF-8 sequence, mutated text.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "qmhost/host.hpp"

namespace {

using Bytes = std::vector<unsigned char>;

// Most tests go through convert(), which makes a transcoder for one pair of encodings, runs it
// once and destroys it. Tests about reuse, threads or the census create their transcoders
// directly. QMChar text is handled as raw bytes, low byte first, so that results of all encodings
// compare as plain byte vectors.
class NlsTest : public testing::Test {
 protected:
  QMNls* nls() { return host.nls(); }

  // Converts with a fresh transcoder; the status goes to *status.
  Bytes convert(uint32_t from, uint32_t to, const void* source, int32_t bytes, uint32_t capacity,
                QMStatus* status) {
    QMTranscoder* transcoder = nls()->CreateTranscoder(nls(), from, to, 0, 0);
    EXPECT_NE(transcoder, nullptr) << from << " -> " << to;
    if (transcoder == nullptr) return {};
    // One byte more than the capacity keeps data() a real pointer when the capacity is 0.
    Bytes out(capacity + 1);
    // Starts at a value no capacity here reaches, so a call that leaves the count unwritten fails
    // the check below.
    uint32_t written = 0xFFFFFFFF;
    *status = transcoder->Transcode(transcoder, source, bytes, out.data(), capacity, &written, 0);
    EXPECT_LE(written, capacity);
    out.resize(written);
    EXPECT_EQ(transcoder->nls->DestroyTranscoder(transcoder), QM_OK);
    return out;
  }

  // Lays text out as QMChar units, low byte first: U+20AC becomes AC 20 00 00.
  static Bytes qmBytes(std::u32string_view text) {
    Bytes out;
    for (char32_t c : text)
      for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<unsigned char>(c >> shift));
    return out;
  }

  qmhost::Host host;
};

// One text and its exact bytes in one encoding, used in both directions.
struct Encoded {
  uint32_t encoding;
  std::u32string text;
  Bytes bytes;
};

// The characters are chosen for their different lengths. In UTF-8 the first row takes 1, 2, 3 and
// 4 bytes. In UTF-16, U+1F600 needs a surrogate pair: less 0x10000 it is 0xF600, whose upper ten
// bits give D83D and lower ten DE00. The euro sign separates the single-byte sets, as A4 in one
// and 80 in another.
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

// An encoder goes from QMChar to the encoding and a decoder back, so each row is checked as two
// independent conversions against fixed bytes; two errors that cancel out in a round trip would
// still be seen. Only the first written bytes of out are compared, the buffer being larger than
// the results.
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

// In the host encoding byte n stands for code point n, so each of the 256 values must survive both
// ways. 256 bytes become 1024, four per QMChar, and both capacities are an exact fit.
TEST_F(NlsTest, OsEncodingRoundTripsEveryByte) {
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);
  QMStatus status;
  Bytes chars = convert(QM_ENC_OS, QM_ENC_QMCHAR, all.data(), 256, 1024, &status);
  ASSERT_EQ(status, QM_OK);
  ASSERT_EQ(chars.size(), 1024u);
  // Puts a QMChar together from its low bytes: for i = 0xE9 the bytes E9 00 00 give 0xE9.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(chars[4 * i] | chars[4 * i + 1] << 8 | chars[4 * i + 2] << 16, i);
  EXPECT_EQ(convert(QM_ENC_QMCHAR, QM_ENC_OS, chars.data(), 1024, 256, &status), all);
  EXPECT_EQ(status, QM_OK);
}

// "abc" takes 3 bytes and the euro sign 3 more, so 6 is the smallest capacity that succeeds. With
// 5 there are two bytes left after "abc", but a character is never written in part, so the result
// is the same as with 3.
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

// A conversion that must fail; what names the case in a failure message.
struct Invalid {
  const char* what;
  uint32_t from, to;
  Bytes source;
};

// The first three are malformed sources, the rest well-formed units without a counterpart in the
// target. QMChar sources are low byte first: 00 D8 00 00 is the surrogate U+D800, and 00 00 11 00
// is 0x110000, one past the last code point. U+00A4 is absent from ISO-8859-15 because the euro
// sign has its place.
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
    // A capacity of 64 is ample for these sources, so the failure is due to the input and not to
    // truncation.
    convert(entry.from, entry.to, entry.source.data(), entry.source.size(), 64, &status);
    EXPECT_NE(status, QM_OK);
  }
}

// A length of -1 means that the source ends at its first zero unit, which is not converted. The
// unit is as wide as the source encoding's: in the UTF-16 text, bytes 1 and 2 are both zero but
// belong to 'h' and to U+0100, and the end is the aligned pair at bytes 4 and 5. A search by
// single bytes, or by unaligned pairs, would stop too early.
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
  // The sequence lacks its third byte, which is an error and not a request for more input: a call
  // converts a complete text.
  EXPECT_EQ(decoder->Transcode(decoder, "\xE2\x82", 2, out, sizeof out, nullptr, 0), QM_E_BADPARM);
  // The failed call left no state behind: the next conversion starts afresh.
  EXPECT_EQ(decoder->Transcode(decoder, "\xE2\x82\xAC", 3, out, sizeof out, nullptr, 0), QM_OK);
  EXPECT_EQ(out[0], 0x20ACu);
  EXPECT_EQ(decoder->nls->DestroyTranscoder(decoder), QM_OK);
  // A second destroy is refused and goes into the same doubleDestroys count that locks and lists
  // use.
  EXPECT_NE(decoder->nls->DestroyTranscoder(decoder), QM_OK);
  EXPECT_EQ(host.accounting().census().doubleDestroys, 1u);
}

// The threads share one transcoder without a lock around it. Each uses its own letter, so output
// mixed up between calls would show, and the fault counter must have grown by exactly 4 * 3000 =
// 12000, which a lost increment would spoil.
TEST_F(NlsTest, OneDirectTranscoderServesSeveralThreadsAndCountsEveryCall) {
  QMTranscoder* decoder = nls()->CreateDecoder(nls(), QM_ENC_OS, 0, 0);
  constexpr int kThreads = 4, kCalls = 3000;
  const uint64_t before = host.faults().count(qmhost::Event::Transcode);
  auto work = [&](char c) {
    for (int i = 0; i < kCalls; ++i) {
      const char text[3] = {c, c, c};
      QMChar out[3] = {};
      uint32_t written = 0;
      ASSERT_EQ(decoder->Transcode(decoder, text, sizeof text, out, sizeof out, &written, 0), QM_OK);
      // The count is in bytes, not characters: three QMChars are 12.
      ASSERT_EQ(written, sizeof out);
      ASSERT_EQ(out[2], static_cast<QMChar>(c));
    }
  };
  std::vector<std::thread> threads;
  for (char c : {'a', 'k', 'q', 'z'}) threads.emplace_back(work, c);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(host.faults().count(qmhost::Event::Transcode), before + kThreads * kCalls);
  EXPECT_EQ(decoder->nls->DestroyTranscoder(decoder), QM_OK);
}

// The same sharing for an encoder to UTF-16BE. Three characters give 6 bytes, and out[5] is the
// low byte of the last one, so it must be the thread's own letter.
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

// What a conversion gave: status, and the bytes written.
struct Outcome {
  QMStatus status;
  Bytes written;
  bool operator==(const Outcome&) const = default;
};

// Lets googletest print a readable line when two outcomes differ; the size is shown instead of the
// bytes, as some texts are thousands of units long.
std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  return out << "status " << outcome.status << ", " << outcome.written.size() << " bytes";
}

// The outcome iconv(3) gives, converting all of source as a transcoder
// does (reset, convert, flush; E2BIG is QM_E_TRUNCATED, else QM_E_BADPARM).
Outcome iconvOutcome(iconv_t cd, const Bytes& source, size_t capacity) {
  // An empty vector's data() may be null, and iconv takes a null input as a request to reset, not
  // as an empty text. The static byte gives it a real address.
  static char empty = 0;
  Bytes out(capacity + 1);
  // iconv's parameter is not const, though it just reads the source; it moves the pointer in, not
  // the bytes.
  char* in = source.empty() ? &empty : const_cast<char*>(reinterpret_cast<const char*>(source.data()));
  char* to = reinterpret_cast<char*>(out.data());
  size_t inLeft = source.size(), outLeft = capacity;
  // The descriptor is reused for thousands of texts, so state left by a failed one must be dropped
  // first.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  QMStatus status = QM_OK;
  // The flush runs only when the conversion succeeded, so errno still belongs to the call that
  // failed when it is read.
  if (iconv(cd, &in, &inLeft, &to, &outLeft) == static_cast<size_t>(-1) ||
      iconv(cd, nullptr, nullptr, &to, &outLeft) == static_cast<size_t>(-1))
    status = errno == E2BIG ? QM_E_TRUNCATED : QM_E_BADPARM;
  // What was written before a failure is kept, since the partial output is compared too.
  out.resize(capacity - outLeft);
  return {status, out};
}

// What a transcoder gives converting all of source into capacity bytes.
// Like iconv, it leaves the target's bytes past those it reports alone.
Outcome transcoderOutcome(QMTranscoder* transcoder, const Bytes& source, size_t capacity) {
  constexpr unsigned char kUntouched = 0xEE;
  Bytes target(capacity + 1, kUntouched);
  uint32_t written = 0;
  const QMStatus status = transcoder->Transcode(transcoder, source.data(), static_cast<int32_t>(source.size()),
                                                target.data(), static_cast<uint32_t>(capacity), &written, 0);
  EXPECT_LE(written, capacity);
  EXPECT_EQ(std::count(target.begin() + std::min<size_t>(written, capacity), target.end(), kUntouched),
            static_cast<std::ptrdiff_t>(capacity + 1 - std::min<size_t>(written, capacity)))
      << "a byte past the " << written << " reported is written";
  target.resize(std::min<size_t>(written, capacity));
  return {status, target};
}

// Texts of units around one special unit at every place, with a cut last
// unit or without, converted into every capacity up to more than enough,
// texts of blocks of sixteen units converted into the capacities around
// the special unit, and a long text whose special unit lies past iconv's
// inner buffer: the
// host's own loops for ISO-8859-1, and iconv's wide form for the other
// single-byte sets, give what iconv gives asked for UTF-32LE.
TEST_F(NlsTest, SingleByteConversionsGiveWhatIconvGives) {
  struct Pair {
    uint32_t from, to;
    const char* fromName;
    const char* toName;
  };
  const Pair pairs[] = {{QM_ENC_OS, QM_ENC_QMCHAR, "ISO-8859-1", "UTF-32LE"},
                        {QM_ENC_QMCHAR, QM_ENC_OS, "UTF-32LE", "ISO-8859-1"},
                        {QM_ENC_QMCHAR, QM_ENC_QMCHAR, "UTF-32LE", "UTF-32LE"},
                        {QM_ENC_OS, QM_ENC_OS, "ISO-8859-1", "ISO-8859-1"},
                        {QM_ENC_QMCHAR, 21, "UTF-32LE", "ISO-8859-15"},
                        {22, QM_ENC_QMCHAR, "CP1252", "UTF-32LE"},
                        {QM_ENC_QMCHAR, 22, "UTF-32LE", "CP1252"},
                        {23, QM_ENC_QMCHAR, "IBM1047", "UTF-32LE"}};
  // 0x81 has no character in CP1252, U+00A4 none in ISO-8859-15.
  const uint32_t specials[] = {0,      'A',    0x7F,   0x80,   0x81,   0xA4,     0xFF,     0x100,
                               0xD7FF, 0xD800, 0xDFFF, 0xE000, 0xFEFF, 0x10FFFF, 0x110000, 0xFFFFFFFF};
  for (const Pair& pair : pairs) {
    SCOPED_TRACE(std::string(pair.fromName) + " -> " + pair.toName);
    const size_t in = pair.from == QM_ENC_QMCHAR ? 4 : 1;
    const size_t out = pair.to == QM_ENC_QMCHAR ? 4 : 1;
    QMTranscoder* transcoder = nls()->CreateTranscoder(nls(), pair.from, pair.to, 0, 0);
    iconv_t cd = iconv_open(pair.toName, pair.fromName);
    ASSERT_TRUE(transcoder != nullptr && cd != reinterpret_cast<iconv_t>(-1));
    auto check = [&](const Bytes& source, size_t capacity) {
      if (HasFailure()) return;  // the first difference tells enough
      ASSERT_EQ(transcoderOutcome(transcoder, source, capacity), iconvOutcome(cd, source, capacity))
          << source.size() << " bytes into " << capacity;
    };
    auto text = [&](size_t units, size_t place, uint32_t special, size_t cut) {
      Bytes bytes;
      for (size_t i = 0; i < units; ++i) {
        const uint32_t c = i == place ? special : 'a' + i % 26;
        for (size_t b = 0; b < in; ++b) bytes.push_back(static_cast<unsigned char>(c >> (8 * b)));
      }
      bytes.insert(bytes.end(), cut, 'z');
      return bytes;
    };
    for (uint32_t special : specials) {
      if (in == 1 && special > 0xFF) continue;
      SCOPED_TRACE(special);
      for (size_t units = 0; units <= 11; ++units)
        for (size_t place = 0; place <= units; ++place)
          for (size_t cut = 0; cut < in; ++cut)
            for (size_t capacity = 0; capacity <= (units + 1) * out + 1; ++capacity)
              check(text(units, place, special, cut), capacity);
      // Texts of one and two blocks of sixteen units and more, so that the
      // special unit falls in a whole block, in a group of four and in the
      // units after the last one, with the room running out around it.
      for (size_t units : {15, 16, 17, 19, 31, 33, 35})
        for (size_t place = 0; place <= units; ++place) {
          const size_t rooms[] = {place > 0 ? place - 1 : 0, place, place + 1, units};
          for (size_t room : rooms)
            for (size_t extra = 0; extra < out; ++extra) check(text(units, place, special, 0), room * out + extra);
        }
      for (size_t place : {8159, 8160, 8161})
        for (size_t capacity : {place - 1, place, place + 1, size_t{9000}})
          for (size_t extra = 0; extra < out; ++extra) check(text(9000, place, special, 0), capacity * out + extra);
    }
    iconv_close(cd);
    EXPECT_EQ(nls()->DestroyTranscoder(transcoder), QM_OK);
  }
}

// The Unicode forms the host converts QMChar text to and from itself.
struct UnicodeForm {
  uint32_t encoding;
  const char* iconvName;
};
const UnicodeForm kUnicodeForms[] = {
    {QM_ENC_UTF8, "UTF-8"}, {QM_ENC_UTF16LE, "UTF-16LE"}, {QM_ENC_UTF16BE, "UTF-16BE"}, {QM_ENC_UTF32BE, "UTF-32BE"}};

// A transcoder and iconv between the same pair, compared on one source.
class Compared {
 public:
  Compared(QMNls* nls, uint32_t from, uint32_t to, const char* fromName, const char* toName)
      : transcoder_(nls->CreateTranscoder(nls, from, to, 0, 0)), cd_(iconv_open(toName, fromName)) {
    EXPECT_NE(transcoder_, nullptr);
    EXPECT_NE(cd_, reinterpret_cast<iconv_t>(-1));
  }
  ~Compared() {
    iconv_close(cd_);
    transcoder_->nls->DestroyTranscoder(transcoder_);
  }
  Compared(const Compared&) = delete;
  Compared& operator=(const Compared&) = delete;

  // Both outcomes into capacity bytes, which must agree.
  void check(const Bytes& source, size_t capacity) {
    if (testing::Test::HasFailure()) return;  // the first difference tells enough
    const Outcome ours = transcoderOutcome(transcoder_, source, capacity);
    ASSERT_EQ(ours, iconvOutcome(cd_, source, capacity)) << source.size() << " bytes into " << capacity << ": "
                                                          << hex(source);
  }
  Outcome iconvAnswer(const Bytes& source, size_t capacity) { return iconvOutcome(cd_, source, capacity); }

 private:
  static std::string hex(const Bytes& bytes) {
    std::string text;
    char piece[4];
    for (size_t i = 0; i < std::min<size_t>(bytes.size(), 48); ++i) {
      std::snprintf(piece, sizeof piece, "%02x ", bytes[i]);
      text += piece;
    }
    return text;
  }
  QMTranscoder* transcoder_;
  iconv_t cd_;
};

Bytes wordBytes(const std::vector<uint32_t>& words) {
  Bytes bytes(4 * words.size());
  if (!words.empty()) std::memcpy(bytes.data(), words.data(), bytes.size());
  return bytes;
}

// Every scalar value, encoded and decoded as one text; every unit that is
// no scalar value alone and right after a character that just fits; every
// UTF-8 sequence of two and three bytes, and of four from a lead of F0 up;
// and the old forms of five and six bytes from every lead of F8 up; each
// with room and with no room left before it.
TEST_F(NlsTest, UnicodeFormsGiveWhatIconvGivesOnEveryCodePoint) {
  std::vector<uint32_t> scalars;
  for (uint32_t c = 0; c <= 0x10FFFF; ++c)
    if (c < 0xD800 || c > 0xDFFF) scalars.push_back(c);
  const Bytes every = wordBytes(scalars);
  for (const UnicodeForm& form : kUnicodeForms) {
    SCOPED_TRACE(form.iconvName);
    Compared encoder(nls(), QM_ENC_QMCHAR, form.encoding, "UTF-32LE", form.iconvName);
    Compared decoder(nls(), form.encoding, QM_ENC_QMCHAR, form.iconvName, "UTF-32LE");
    encoder.check(every, 4 * every.size());
    const Outcome encoded = encoder.iconvAnswer(every, 4 * every.size());
    ASSERT_EQ(encoded.status, QM_OK);
    decoder.check(encoded.written, every.size());
    for (uint32_t c = 0xD800; c != 0; c = c == 0xDFFF ? 0x110000 : c == 0x110010 ? 0xFFFFFFF0 : c + 1)
      for (size_t capacity : {size_t{0}, size_t{1}, size_t{4}, size_t{8}}) encoder.check(wordBytes({'a', c}), capacity);
  }
  Compared decoder(nls(), QM_ENC_UTF8, QM_ENC_QMCHAR, "UTF-8", "UTF-32LE");
  for (uint32_t lead = 0x80; lead <= 0xFF; ++lead)
    for (uint32_t second = 0; second <= 0xFF; ++second) {
      for (uint32_t third = 0; third <= 0xFF; third += lead >= 0xE0 ? 1 : 0x100) {
        const Bytes three = {'a', static_cast<unsigned char>(lead), static_cast<unsigned char>(second),
                             static_cast<unsigned char>(third)};
        decoder.check(three, 16);
        decoder.check(three, 4);
      }
      if (lead < 0xF0 || second < 0x80 || second > 0xBF) continue;
      for (uint32_t third = 0x80; third <= 0xBF; ++third)
        for (uint32_t fourth = 0x70; fourth <= 0xC0; ++fourth) {
          const Bytes four = {'a', static_cast<unsigned char>(lead), static_cast<unsigned char>(second),
                              static_cast<unsigned char>(third), static_cast<unsigned char>(fourth)};
          decoder.check(four, 16);
          decoder.check(four, 4);
        }
    }
  for (uint32_t lead = 0xF8; lead <= 0xFF; ++lead)
    for (uint32_t second = 0; second <= 0xFF; ++second)
      for (uint32_t third = 0x7F; third <= 0xC0; ++third)
        for (unsigned char last : {0x80, 0xBF, 0xC0}) {
          const Bytes six = {'a', static_cast<unsigned char>(lead), static_cast<unsigned char>(second),
                             static_cast<unsigned char>(third), 0xBF, 0x80, last, 'z'};
          for (size_t length = 6; length <= six.size(); ++length)
            for (size_t capacity : {4, 16}) decoder.check(Bytes(six.begin(), six.begin() + length), capacity);
        }
}

// Random text of characters of one to four UTF-8 bytes, some of it with
// bytes flipped or cut short, converted both ways into every capacity; and
// long texts whose flaw lies past iconv's inner buffer.
TEST_F(NlsTest, UnicodeFormsGiveWhatIconvGivesOnMutatedText) {
  std::mt19937 random(18);
  for (const UnicodeForm& form : kUnicodeForms) {
    SCOPED_TRACE(form.iconvName);
    Compared encoder(nls(), QM_ENC_QMCHAR, form.encoding, "UTF-32LE", form.iconvName);
    Compared decoder(nls(), form.encoding, QM_ENC_QMCHAR, form.iconvName, "UTF-32LE");
    auto character = [&] {
      const uint32_t ranges[] = {0x80, 0x800, 0x10000, 0x110000};
      uint32_t c = random() % ranges[random() % 4];
      return c >= 0xD800 && c <= 0xDFFF ? c - 0x800 : c;
    };
    for (int round = 0; round < 3000; ++round) {
      std::vector<uint32_t> text(random() % 40);
      for (uint32_t& c : text) c = random() % 2 != 0 ? 'a' + random() % 26 : character();
      Bytes chars = wordBytes(text);
      if (round % 4 == 0 && !chars.empty()) chars[random() % chars.size()] ^= static_cast<unsigned char>(1u << random() % 8);
      if (round % 5 == 1) chars.resize(chars.size() - std::min<size_t>(chars.size(), 1 + random() % 3));
      for (size_t capacity = 0; capacity <= chars.size() + 4; ++capacity) encoder.check(chars, capacity);
      Bytes bytes = encoder.iconvAnswer(wordBytes(text), 4 * chars.size()).written;
      if (round % 2 == 0 && !bytes.empty())
        for (int flips = 0; flips <= round % 3; ++flips) bytes[random() % bytes.size()] = static_cast<unsigned char>(random());
      if (round % 5 == 0 && !bytes.empty()) bytes.pop_back();
      for (size_t capacity = 0; capacity <= 4 * bytes.size() + 4; ++capacity) decoder.check(bytes, capacity);
    }
    for (size_t place : {8159, 8160, 8161, 16320}) {
      std::vector<uint32_t> text(20000, 'x');
      for (uint32_t flaw : {0xD800u, 0x110000u}) {
        text[place] = flaw;
        for (size_t capacity : {place - 1, place, place + 1, size_t{90000}}) encoder.check(wordBytes(text), capacity);
      }
      text[place] = 0x20AC;
      Bytes bytes = encoder.iconvAnswer(wordBytes(text), 90000).written;
      for (unsigned char flaw : {0xFF, 0xF5})
        for (size_t at : {place, place + 1}) {
          Bytes flawed = bytes;
          flawed[at] = flaw;
          for (size_t capacity : {4 * place - 4, 4 * place, 4 * place + 4, size_t{90000}}) decoder.check(flawed, capacity);
        }
    }
  }
}

// Blocks of eight characters of one to three UTF-8 bytes in every mix of
// widths, as one text; and runs of one to three blocks of the widest and
// narrowest shapes (ASCII, three bytes, half and half either way, and a
// mix), each followed by a unit that goes on, ends the run or is invalid,
// converted into every capacity up to more than enough: the encoders that
// take several characters at a time give what iconv gives, and write
// nothing past the bytes they report.
TEST_F(NlsTest, UnicodeFormsGiveWhatIconvGivesOnBlocksOfMixedWidths) {
  const uint32_t widths[] = {'a', 0x3B1, 0x4E2D};  // one, two and three UTF-8 bytes
  std::vector<uint32_t> mixes;
  for (unsigned pattern = 0; pattern < 6561; ++pattern)
    for (unsigned k = 0, rest = pattern; k < 8; ++k, rest /= 3) mixes.push_back(widths[rest % 3] + k);
  const std::vector<uint32_t> shapes[] = {{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'},
                                          {0x4E00, 0x4E01, 0x4E02, 0x4E03, 0x4E04, 0x4E05, 0x4E06, 0xFFFD},
                                          {'a', 'b', 'c', 'd', 0x4E00, 0x4E01, 0x4E02, 0xFFFF},
                                          {0x800, 0x4E01, 0x4E02, 0x4E03, 'e', 'f', 'g', 'h'},
                                          {'a', 0x3B1, 0x4E2D, 0x7FF, 'e', 0x80, 0xE000, 'h'}};
  const size_t kShapes = std::size(shapes);
  for (const UnicodeForm& form : kUnicodeForms) {
    SCOPED_TRACE(form.iconvName);
    Compared encoder(nls(), QM_ENC_QMCHAR, form.encoding, "UTF-32LE", form.iconvName);
    encoder.check(wordBytes(mixes), 4 * mixes.size());
    for (size_t run = 1, runs = kShapes; run <= 3; ++run, runs *= kShapes)
      for (size_t pick = 0; pick < runs; ++pick)
        for (uint32_t follower : {uint32_t{'z'}, uint32_t{0x10000}, uint32_t{0xD800}})
          for (size_t place : {0, 5}) {
            std::vector<uint32_t> text;
            for (size_t k = 0, rest = pick; k < run; ++k, rest /= kShapes)
              text.insert(text.end(), shapes[rest % kShapes].begin(), shapes[rest % kShapes].end());
            text.insert(text.end(), place, 'y');
            text.insert(text.end(), {follower, 'w', 'x', 'y', 'z'});
            const Bytes source = wordBytes(text);
            for (size_t capacity = 0; capacity <= source.size(); ++capacity) encoder.check(source, capacity);
          }
  }
}

// Each way into the service has to refuse the number by itself, including MeasureText, where it is
// the target. The census at the end shows that the refused creations left nothing counted.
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

// The width is the maximum per character, not the unit size: UTF-16 reports 4 because of surrogate
// pairs, UTF-8 because of its longest sequence.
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

// Equal numbers need no conversion only when the encoding is known: 0 with 0 and 99 with 99 still
// answer yes. The comparison is by character set, so once the host encoding is ISO-8859-15, 62 and
// 21 name the same set and the answer changes from yes to no.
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
  // An unsupported name is refused with false.
  EXPECT_FALSE(host.setOsEncoding("KOI8-R"));
}

// The source length is given in bytes, 4 for the one line feed, and the answer is the size the
// target would take, without a target buffer.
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
  // Measuring checks the input as a conversion does: a byte that cannot occur in UTF-8 makes it
  // fail.
  const unsigned char bad[] = {0xFF};
  EXPECT_NE(nls()->MeasureText(nls(), QM_ENC_UTF8, bad, 1, QM_ENC_QMCHAR, &bytes), QM_OK);
}

// This transcoder belongs to the kernel, so the test uses it without creating or destroying it.
// Three host bytes give three QMChars, an exact fit for out, and E9 becomes U+00E9.
TEST_F(NlsTest, KernelCharServiceDecodesHostBytes) {
  QMTranscoder* toQMChar = host.kernel()->charService->toQMChar;
  ASSERT_NE(toQMChar, nullptr);
  QMChar out[3] = {};
  EXPECT_EQ(toQMChar->Transcode(toQMChar, "a\xE9z", 3, out, sizeof out, nullptr, 0), QM_OK);
  EXPECT_EQ(out[1], 0xE9u);
  EXPECT_EQ(host.accounting().census().transcoders, 0u);  // the kernel's own is not counted
}

}  // namespace
