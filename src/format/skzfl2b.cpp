// Unsigned integers as digits in a base from 2 to 16, and the digit tables.
#include <cstdint>

#include "format/digits.h"
#include "qmioe/format.h"

const QMChar UpTable[17] = {'0', '1', '2', '3', '4', '5', '6', '7', '8',
                                      '9', 'A', 'B', 'C', 'D', 'E', 'F', 0};
const QMChar LowTable[17] = {'0', '1', '2', '3', '4', '5', '6', '7', '8',
                                       '9', 'a', 'b', 'c', 'd', 'e', 'f', 0};

namespace {

// The count is reported in every case; the digits are copied only when
// they all fit, most significant first.
QMStatus placeDigits(uint64_t value, uint32_t base, uint8_t upper, QMChar* destination, int32_t capacity,
                     int32_t* count) {
  QMChar scratch[ioe::fmt::kMaxIntegerDigits];
  QMChar* const end = scratch + ioe::fmt::kMaxIntegerDigits;
  const int32_t n = ioe::fmt::unsignedDigits(value, ioe::fmt::clampBase(base), upper != 0, end);
  if (count != nullptr) *count = n;
  if (n > capacity) return QM_E_TRUNCATED;
  for (int32_t i = 0; i < n; ++i) destination[i] = end[i - n];
  return QM_OK;
}

}  // namespace

QMIOE_API QMStatus skzfIFast(uint32_t value, uint32_t base, uint8_t upper, QMChar* destination, int32_t capacity,
                             int32_t* count) {
  return placeDigits(value, base, upper, destination, capacity, count);
}

QMIOE_API QMStatus skzfIMax(uint64_t value, uint32_t base, uint8_t upper, QMChar* destination, int32_t capacity,
                            int32_t* count) {
  return placeDigits(value, base, upper, destination, capacity, count);
}
