// Blocks of QMChar units (UTF-32LE words) and the bytes of a one-byte
// character set, one for one, moved four and sixteen at a time in SSE2
// registers.  Every load and store is unaligned and touches exactly the
// units named, so a caller that goes block by block writes nothing past
// its count.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace qmhost::detail {

// Stores the four bytes at bytes as four QMChar units at out.
inline void storeWidened4(unsigned char* out, const unsigned char* bytes) {
  uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  const __m128i zero = _mm_setzero_si128();
  const __m128i four = _mm_cvtsi32_si128(static_cast<int>(word));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(_mm_unpacklo_epi8(four, zero), zero));
}

// Stores the sixteen bytes at bytes as sixteen QMChar units at out.
inline void storeWidened16(unsigned char* out, const unsigned char* bytes) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i low = _mm_unpacklo_epi8(sixteen, zero), high = _mm_unpackhi_epi8(sixteen, zero);
  auto* to = reinterpret_cast<__m128i*>(out);
  _mm_storeu_si128(to, _mm_unpacklo_epi16(low, zero));
  _mm_storeu_si128(to + 1, _mm_unpackhi_epi16(low, zero));
  _mm_storeu_si128(to + 2, _mm_unpacklo_epi16(high, zero));
  _mm_storeu_si128(to + 3, _mm_unpackhi_epi16(high, zero));
}

// Whether every unit of the block (units OR'd together) is below 0x100.
inline bool allBelow256(__m128i block) {
  const __m128i high = _mm_and_si128(block, _mm_set1_epi32(~0xFF));
  return _mm_movemask_epi8(_mm_cmpeq_epi32(high, _mm_setzero_si128())) == 0xFFFF;
}

inline __m128i load4Units(const unsigned char* in) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in)); }

// Whether the four units at in are all below 0x100.
inline bool fourBelow256(const unsigned char* in) { return allBelow256(load4Units(in)); }

// Whether the sixteen units at in are all below 0x100.
inline bool sixteenBelow256(const unsigned char* in) {
  const __m128i any = _mm_or_si128(_mm_or_si128(load4Units(in), load4Units(in + 16)),
                                   _mm_or_si128(load4Units(in + 32), load4Units(in + 48)));
  return allBelow256(any);
}

// Stores four units below 0x100 at in as four bytes at out (the packs
// saturate, so a larger unit would not come out as its low byte).
inline void storeNarrowed4(unsigned char* out, const unsigned char* in) {
  const __m128i words = _mm_packs_epi32(load4Units(in), load4Units(in));
  const int four = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
  std::memcpy(out, &four, sizeof four);
}

// Stores sixteen units below 0x100 at in as sixteen bytes at out.
inline void storeNarrowed16(unsigned char* out, const unsigned char* in) {
  const __m128i low = _mm_packs_epi32(load4Units(in), load4Units(in + 16));
  const __m128i high = _mm_packs_epi32(load4Units(in + 32), load4Units(in + 48));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(low, high));
}

}  // namespace qmhost::detail
