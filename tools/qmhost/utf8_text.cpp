// UTF-8 checked, cut and made in bulk (utf8_text.h).
#include "utf8_text.h"

#include <tmmintrin.h>

#include <cstring>

#include "qmhost/utf8_lead.hpp"

namespace qmhost_tool {

namespace {

// The well-formed sequences: a lead byte gives the length and the range of
// the second byte, which keeps out overlong forms, surrogates and values
// above U+10FFFF; any further byte is 80..BF.
// A lead byte's sequence: ASCII is one byte alone.
constexpr qmhost::Utf8Lead leadOf(uint8_t byte) { return byte < 0x80 ? qmhost::Utf8Lead{1, 0, 0} : qmhost::utf8Lead(byte); }

constexpr struct LeadTable {
  qmhost::Utf8Lead leads[256];
  constexpr LeadTable() : leads{} {
    for (int byte = 0; byte < 256; ++byte) leads[byte] = leadOf(static_cast<uint8_t>(byte));
  }
} kLeads;

constexpr uint64_t kHighBits = 0x8080808080808080ull;

}  // namespace

namespace {

// A sequence at a time, for machines without SSSE3.
bool isUtf8BySequence(const uint8_t* bytes, size_t count) {
  size_t at = 0;
  while (at < count) {
    // Eight ASCII bytes at a time.
    if (count - at >= 8) {
      uint64_t word;
      std::memcpy(&word, bytes + at, sizeof word);
      if ((word & kHighBits) == 0) {
        at += 8;
        continue;
      }
    }
    const qmhost::Utf8Lead lead = kLeads.leads[bytes[at]];
    if (lead.length == 1) {
      ++at;
      continue;
    }
    if (lead.length == 0 || count - at < lead.length) return false;
    const uint8_t second = bytes[at + 1];
    if (second < lead.secondLow || second > lead.secondHigh) return false;
    for (size_t k = 2; k < lead.length; ++k)
      if ((bytes[at + k] & 0xC0) != 0x80) return false;
    at += lead.length;
  }
  return true;
}

// Sixteen bytes at a time, by the lookup method of Keiser and Lemire
// ("Validating UTF-8 in less than one instruction per byte", 2021): each
// byte with the one before it is looked up by the high and the low half of
// the first and the high half of the second, and the three flag sets ANDed
// say which fault the pair shows; the third and fourth bytes of a sequence
// are told apart by the lead two and three bytes back.
namespace bits {
constexpr uint8_t kTooShort = 1 << 0;   // a lead or ASCII byte, then a lead byte
constexpr uint8_t kTooLong = 1 << 1;    // ASCII, then a continuation byte
constexpr uint8_t kOverlong3 = 1 << 2;  // E0 80..9F
constexpr uint8_t kTooLarge = 1 << 3;   // F4 90..BF, F5..FF
constexpr uint8_t kSurrogate = 1 << 4;  // ED A0..BF
constexpr uint8_t kOverlong2 = 1 << 5;  // C0, C1
constexpr uint8_t kTooLarge1000 = 1 << 6;
constexpr uint8_t kOverlong4 = 1 << 6;  // F0 80..8F
constexpr uint8_t kTwoContinuations = 1 << 7;
constexpr uint8_t kCarry = kTooShort | kTooLong | kTwoContinuations;
}  // namespace bits

[[gnu::target("ssse3")]] inline __m128i lookup(__m128i table, __m128i halves) {
  return _mm_shuffle_epi8(table, halves);
}

[[gnu::target("ssse3")]] inline __m128i highHalves(__m128i bytes) {
  return _mm_and_si128(_mm_srli_epi16(bytes, 4), _mm_set1_epi8(0x0F));
}

// The faults of the sixteen bytes of input, prev the sixteen before them.
[[gnu::target("ssse3")]] __m128i faultsOf(__m128i input, __m128i prev) {
  using namespace bits;
  const __m128i firstHigh = _mm_setr_epi8(
      kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTwoContinuations,
      kTwoContinuations, kTwoContinuations, kTwoContinuations, kTooShort | kOverlong2, kTooShort,
      kTooShort | kOverlong3 | kSurrogate, static_cast<char>(kTooShort | kTooLarge | kTooLarge1000 | kOverlong4));
  constexpr char kLarge = static_cast<char>(kCarry | kTooLarge | kTooLarge1000);
  const __m128i firstLow = _mm_setr_epi8(static_cast<char>(kCarry | kOverlong3 | kOverlong2 | kOverlong4),
                                         static_cast<char>(kCarry | kOverlong2), static_cast<char>(kCarry),
                                         static_cast<char>(kCarry), static_cast<char>(kCarry | kTooLarge), kLarge,
                                         kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge,
                                         static_cast<char>(kCarry | kTooLarge | kTooLarge1000 | kSurrogate), kLarge,
                                         kLarge);
  constexpr char kCont1000 =
      static_cast<char>(kTooLong | kOverlong2 | kTwoContinuations | kOverlong3 | kTooLarge1000 | kOverlong4);
  constexpr char kCont1001 = static_cast<char>(kTooLong | kOverlong2 | kTwoContinuations | kOverlong3 | kTooLarge);
  constexpr char kCont101 = static_cast<char>(kTooLong | kOverlong2 | kTwoContinuations | kSurrogate | kTooLarge);
  const __m128i secondHigh =
      _mm_setr_epi8(kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
                    kCont1000, kCont1001, kCont101, kCont101, kTooShort, kTooShort, kTooShort, kTooShort);
  const __m128i prev1 = _mm_alignr_epi8(input, prev, 15);
  const __m128i special =
      _mm_and_si128(_mm_and_si128(lookup(firstHigh, highHalves(prev1)),
                                  lookup(firstLow, _mm_and_si128(prev1, _mm_set1_epi8(0x0F)))),
                    lookup(secondHigh, highHalves(input)));
  // Only a lead of three or four bytes, two or three bytes back, leaves its
  // high bit after these subtractions.
  const __m128i third = _mm_subs_epu8(_mm_alignr_epi8(input, prev, 14), _mm_set1_epi8(static_cast<char>(0xE0 - 0x80)));
  const __m128i fourth = _mm_subs_epu8(_mm_alignr_epi8(input, prev, 13), _mm_set1_epi8(static_cast<char>(0xF0 - 0x80)));
  const __m128i expected = _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(static_cast<char>(0x80)));
  return _mm_xor_si128(expected, special);
}

[[gnu::target("ssse3")]] bool isUtf8ByBlock(const uint8_t* bytes, size_t count) {
  __m128i prev = _mm_setzero_si128();
  __m128i faults = _mm_setzero_si128();
  // A sequence that the last block leaves open: its lead in the last three
  // bytes, wanting bytes after them.
  const __m128i open = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xF0 - 1),
                                     static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1));
  __m128i prevOpen = _mm_setzero_si128();
  size_t at = 0;
  for (; count - at >= 16; at += 16) {
    const __m128i input = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    if (_mm_movemask_epi8(input) == 0) {
      // ASCII: only a sequence the block before left open is a fault.
      faults = _mm_or_si128(faults, prevOpen);
      prevOpen = _mm_setzero_si128();
    } else {
      faults = _mm_or_si128(faults, faultsOf(input, prev));
      prevOpen = _mm_subs_epu8(input, open);
    }
    prev = input;
  }
  if (at < count) {
    // The rest, behind zeros: a sequence cut by the end is followed by ASCII.
    alignas(16) uint8_t last[16] = {};
    std::memcpy(last, bytes + at, count - at);
    faults = _mm_or_si128(faults, faultsOf(_mm_load_si128(reinterpret_cast<const __m128i*>(last)), prev));
  } else {
    faults = _mm_or_si128(faults, prevOpen);
  }
  return _mm_movemask_epi8(_mm_cmpeq_epi8(faults, _mm_setzero_si128())) == 0xFFFF;
}

}  // namespace

bool isUtf8(const uint8_t* bytes, size_t count) {
  static const bool blocks = __builtin_cpu_supports("ssse3");
  return blocks ? isUtf8ByBlock(bytes, count) : isUtf8BySequence(bytes, count);
}

size_t wholeUtf8(const uint8_t* bytes, size_t count) {
  size_t lead = count;
  for (size_t back = 0; back < 4 && lead > 0; ++back) {
    --lead;
    if ((bytes[lead] & 0xC0) != 0x80) break;
  }
  if (lead >= count || (bytes[lead] & 0xC0) == 0x80) return count;
  const uint8_t first = bytes[lead];
  const size_t length = first < 0x80 ? 1 : first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
  const size_t whole = lead + length > count ? lead : count;
  return whole == 0 ? count : whole;
}

size_t encodeUtf8(const QMChar* text, size_t count, char* out) {
  char* at = out;
  for (size_t i = 0; i < count; ++i) {
    const QMChar c = text[i];
    if (c < 0x80) {
      *at++ = static_cast<char>(c);
    } else if (c < 0x800) {
      at[0] = static_cast<char>(0xC0 | c >> 6);
      at[1] = static_cast<char>(0x80 | (c & 0x3F));
      at += 2;
    } else if (c < 0x10000) {
      at[0] = static_cast<char>(0xE0 | c >> 12);
      at[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
      at[2] = static_cast<char>(0x80 | (c & 0x3F));
      at += 3;
    } else {
      at[0] = static_cast<char>(0xF0 | c >> 18);
      at[1] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
      at[2] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
      at[3] = static_cast<char>(0x80 | (c & 0x3F));
      at += 4;
    }
  }
  return static_cast<size_t>(at - out);
}

size_t firstNonCharacter(const QMChar* text, size_t count) {
  // Blocks are tested without a branch a value, and searched only when one fails.
  constexpr size_t kBlock = 64;
  size_t at = 0;
  for (; count - at >= kBlock; at += kBlock) {
    bool bad = false;
    for (size_t i = at; i < at + kBlock; ++i) bad |= !isCharacter(text[i]);
    if (bad) break;
  }
  for (; at < count; ++at)
    if (!isCharacter(text[at])) return at;
  return count;
}

}  // namespace qmhost_tool
