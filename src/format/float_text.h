// The text of one floating-point conversion, planned before it is written:
// a head of characters, a run of zeros (counted, never stored) and a tail
// holding the exponent.
#pragma once

#include <cstdint>

#include "format/exact_decimal.h"
#include "qmioe/format.h"

namespace ioe::fmt {

struct FloatStyle {
  QMChar conversion = 'f';  // 'e', 'f' or 'g'
  QMChar point = '.';
  bool upper = false;
  bool alternate = false;
  // 'g' without the alternate form drops trailing fraction zeros.
  bool strip() const { return conversion == 'g' && !alternate; }
};

struct FloatText {
  QMChar head[kDigitRoom + 4];
  int32_t headLength = 0;
  int64_t zeros = 0;
  QMChar tail[6];
  int32_t tailLength = 0;

  int64_t length() const { return int64_t{headLength} + zeros + tailLength; }
  // Writes the whole text; the destination holds length() units.
  void copyTo(QMChar* destination) const {
    for (int32_t i = 0; i < headLength; ++i) *destination++ = head[i];
    for (int64_t i = 0; i < zeros; ++i) *destination++ = '0';
    for (int32_t i = 0; i < tailLength; ++i) *destination++ = tail[i];
  }
};

// Plans the text of a non-negative value (missing values, infinity and
// not-a-number included).  QM_E_BADPARM: a negative precision or a text
// longer than 2^31 - 1 units.
QMStatus planFloat(double value, const FloatStyle& style, int32_t precision, FloatText& text);

}  // namespace ioe::fmt
