// The fraction of a double as exact decimal digits: the fraction is held as
// a fixed-point number with its point above the top limb and multiplied by
// 10^9; what carries out of the top limb are the next nine digits.  The
// expansion ends when the fraction becomes 0, after at most 1074 places.
#include <cstdint>

#include "format/exact_decimal.h"
#include "qmioe/format.h"

namespace ioe::fmt {

FractionDigits fractionDigits(Binary value, int64_t places, int64_t significant, bool countLeading,
                              uint8_t* digits) {
  FractionDigits out;
  const int32_t k = -value.exponent;  // binary places after the point
  if (k <= 0) return out;
  const uint64_t fraction = k >= 64 ? value.significand : value.significand & ((uint64_t{1} << k) - 1);
  if (fraction == 0) return out;

  // fraction / 2^k == limbs / 2^(32 x used): shift the fraction up to the limb boundary.
  const int32_t used = (k + kLimbBits - 1) / kLimbBits;
  const int32_t shift = used * kLimbBits - k;
  uint32_t limbs[kFractionLimbs + 1] = {};
  const uint64_t low = fraction << shift;
  limbs[0] = static_cast<uint32_t>(low);
  limbs[1] = static_cast<uint32_t>(low >> 32);
  limbs[2] = shift == 0 ? 0 : static_cast<uint32_t>(fraction >> (64 - shift));
  int32_t lo = 0, hi = 2;
  while (limbs[hi] == 0) --hi;
  while (limbs[lo] == 0) ++lo;

  int64_t covered = 0;  // places after the point produced so far (leading zeros included)
  bool started = !countLeading;
  out.exact = false;
  while (true) {
    if (lo > hi) {
      out.exact = true;
      break;
    }
    if (covered >= places || (started && out.count >= significant)) break;
    // limbs x 10^9: the carry out of the top limb are the next nine digits.
    uint32_t carry = 0;
    for (int32_t i = lo; i <= hi; ++i) {
      const uint64_t product = uint64_t{limbs[i]} * kChunk + carry;
      limbs[i] = static_cast<uint32_t>(product);
      carry = static_cast<uint32_t>(product >> 32);
    }
    uint32_t chunk = 0;
    if (hi + 1 < used) {
      if (carry != 0) limbs[++hi] = carry;
    } else {
      chunk = carry;
    }
    while (lo <= hi && limbs[lo] == 0) ++lo;
    covered += kChunkDigits;
    if (!started && chunk == 0) {
      out.leadingZeros += kChunkDigits;
      continue;
    }
    uint8_t nine[kChunkDigits];
    putBackwards(chunk, kChunkDigits, nine + kChunkDigits);
    for (uint8_t digit : nine) {
      if (!started && digit == 0) {
        ++out.leadingZeros;
        continue;
      }
      started = true;
      digits[out.count++] = digit;
    }
  }
  // Zeros at the end of an exact expansion carry no information.
  if (out.exact)
    while (out.count > 0 && digits[out.count - 1] == 0) --out.count;
  return out;
}

}  // namespace ioe::fmt

// Fraction digits, exact, filled with zeros past the end of the expansion.
QMIOE_API QMStatus skzfFDblToBuff(double value, QMChar* destination, int32_t count, int32_t* produced,
                                  int32_t* leadingZeros) {
  using namespace ioe::fmt;
  if (count < 0) count = 0;
  uint8_t digits[kFractionDigits + kChunkDigits];
  FractionDigits fraction;
  if (value > 0 && value <= DBL_MAX)
  {
    // Leading zeros that are only counted do not use up the count.
    const bool countLeading = leadingZeros != nullptr;
    fraction = fractionDigits(decompose(value), countLeading ? INT64_MAX : count, count, countLeading, digits);
  }
  int32_t skipped = 0;
  if (leadingZeros != nullptr) {
    // A fraction without a non-zero digit among the count places is all leading zeros.
    skipped = fraction.count == 0 ? count : fraction.leadingZeros;
    *leadingZeros = skipped;
  }
  const int32_t written = leadingZeros != nullptr && fraction.count == 0 ? 0 : count;
  const int32_t fromDigits = fraction.count < written ? fraction.count : written;
  for (int32_t i = 0; i < fromDigits; ++i) destination[i] = static_cast<QMChar>('0' + digits[i]);
  for (int32_t i = fromDigits; i < written; ++i) destination[i] = '0';
  if (produced != nullptr) *produced = written;
  return QM_OK;
}
