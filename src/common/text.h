// Counted QMChar text and QMChar literals made at compile time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <emmintrin.h>

#include "qmioe/host.h"

namespace ioe {

// A view of counted QMChar text (not terminated).
struct QMText {
  const QMChar* data = nullptr;
  uint32_t length = 0;
};

// A QMChar copy of an ASCII literal, without a terminator: kFileSize = "FILESIZE".
template <std::size_t N>
struct QMLiteral {
  QMChar chars[N - 1];
  consteval QMLiteral(const char (&text)[N]) : chars{} {
    for (std::size_t i = 0; i + 1 < N; ++i) chars[i] = static_cast<unsigned char>(text[i]);
  }
  static constexpr uint32_t length() { return N - 1; }
  constexpr QMText text() const { return {chars, N - 1}; }
};

// The length of counted text that ends at its first NUL character when one
// comes before its length: a NUL-padded field is the text before the padding.
constexpr uint32_t lengthBeforeNul(const QMChar* text, uint32_t length) {
  uint32_t i = 0;
  if (!std::is_constant_evaluated()) {
    const __m128i zero = _mm_setzero_si128();
    for (; i + 4 <= length; i += 4) {
      const int found = _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i)), zero));
      if (found != 0) return i + static_cast<uint32_t>(__builtin_ctz(static_cast<unsigned>(found))) / 4;
    }
  }
  for (; i < length; ++i)
    if (text[i] == 0) return i;
  return length;
}

// A part of a path as the path builder takes it: up to its first NUL (a
// NUL-padded field ends there, so the padding cannot cut off the parts after
// it), without trailing blanks.
constexpr uint32_t pathPartLength(const QMChar* text, uint32_t length) {
  if (text == nullptr) return 0;
  length = lengthBeforeNul(text, length);
  while (length > 0 && text[length - 1] == ' ') --length;
  return length;
}

}  // namespace ioe
