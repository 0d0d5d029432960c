// The integer part of a double as exact decimal digits: a 64-bit integer
// when it fits, otherwise a multi-limb integer divided by 10^9 limb by limb.
#include <bit>
#include <cstdint>

#include "format/exact_decimal.h"
#include "qmioe/format.h"

namespace ioe::fmt {
namespace {

// Moves the digits [from, end) to digits, skipping leading zeros.
int32_t takeSignificant(const uint8_t* from, const uint8_t* end, uint8_t* digits) {
  while (from < end && *from == 0) ++from;
  int32_t count = 0;
  while (from < end) digits[count++] = *from++;
  return count;
}

}  // namespace

int32_t integerDigits(Binary value, uint8_t* digits) {
  if (value.exponent < 0) {
    const uint64_t integer = value.exponent <= -64 ? 0 : value.significand >> -value.exponent;
    return integer == 0 ? 0 : decimalDigitsOf(integer, digits);
  }
  uint8_t scratch[kIntegerDigits + kChunkDigits];
  uint8_t* const end = scratch + sizeof scratch;
  uint8_t* cursor = end;
  // significand << exponent in 32-bit limbs, least significant first.
  uint32_t limbs[kIntegerLimbs + 1] = {};
  const int32_t word = value.exponent / kLimbBits, shift = value.exponent % kLimbBits;
  const uint64_t low = value.significand << shift;
  const uint32_t spill = shift == 0 ? 0 : static_cast<uint32_t>(value.significand >> (64 - shift));
  limbs[word] = static_cast<uint32_t>(low);
  limbs[word + 1] = static_cast<uint32_t>(low >> 32);
  limbs[word + 2 <= kIntegerLimbs ? word + 2 : kIntegerLimbs] |= spill;
  int32_t top = kIntegerLimbs;
  while (top >= 0 && limbs[top] == 0) --top;
  while (top >= 0) {
    uint32_t remainder = 0;
    for (int32_t i = top; i >= 0; --i) limbs[i] = divideStep(remainder, limbs[i], kChunk, remainder);
    putBackwards(remainder, kChunkDigits, cursor);
    cursor -= kChunkDigits;
    while (top >= 0 && limbs[top] == 0) --top;
  }
  return takeSignificant(cursor, end, digits);
}

}  // namespace ioe::fmt

// Integer digits of a value of at least 1, exact for every double.
QMIOE_API QMStatus skzfIDblToBuff(double value, QMChar* destination, int32_t capacity, int32_t* count,
                                  int32_t* trailingZeros) {
  uint8_t digits[ioe::fmt::kIntegerDigits + ioe::fmt::kChunkDigits];
  int32_t total = 0;
  if (value >= 1 && value <= DBL_MAX) total = ioe::fmt::integerDigits(ioe::fmt::decompose(value), digits);
  int32_t shown = total;
  if (trailingZeros != nullptr) {
    while (shown > 0 && digits[shown - 1] == 0) --shown;
    *trailingZeros = total - shown;
  }
  if (count != nullptr) *count = shown;
  if (shown > capacity) return QM_E_TRUNCATED;
  for (int32_t i = 0; i < shown; ++i) destination[i] = static_cast<QMChar>('0' + digits[i]);
  return QM_OK;
}
