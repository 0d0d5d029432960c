// Digits of an unsigned integer, least significant first, backwards from
// the end of a scratch area: shared by the exported conversions and the
// format engine, which calls it without going through an exported entry.
#pragma once

#include <cstdint>

#include "qmioe/format.h"

namespace ioe::fmt {

constexpr int32_t kMaxIntegerDigits = 64;  // 2^64 - 1 in base 2

// Above 16 is 16; 0 and 1 are 10.
constexpr uint32_t clampBase(uint32_t base) { return base > 16 ? 16 : base < 2 ? 10 : base; }

template <typename Unsigned>
__attribute__((always_inline)) inline int32_t digitsBackwards(Unsigned value, Unsigned base, const QMChar* table,
                                                              QMChar* end) {
  QMChar* cursor = end;
  do {
    const Unsigned quotient = value / base;
    *--cursor = table[value - quotient * base];
    value = quotient;
  } while (value != 0);
  return static_cast<int32_t>(end - cursor);
}

// The same with the base known at compile time: the division becomes a multiplication.
template <typename Unsigned, Unsigned kBase>
inline int32_t digitsBackwards(Unsigned value, const QMChar* table, QMChar* end) {
  return digitsBackwards<Unsigned>(value, kBase, table, end);
}

// "00" to "99" as QMChar pairs: decimal digits two at a time.
constexpr auto kDecimalPairs = [] {
  struct Pairs {
    QMChar at[200];
  } pairs{};
  for (int32_t i = 0; i < 100; ++i) {
    pairs.at[2 * i] = static_cast<QMChar>('0' + i / 10);
    pairs.at[2 * i + 1] = static_cast<QMChar>('0' + i % 10);
  }
  return pairs;
}();

inline int32_t decimalBackwards(uint32_t value, QMChar* end) {
  QMChar* cursor = end;
  while (value >= 100) {
    const uint32_t pair = value % 100;
    value /= 100;
    *--cursor = kDecimalPairs.at[2 * pair + 1];
    *--cursor = kDecimalPairs.at[2 * pair];
  }
  if (value >= 10) {
    *--cursor = kDecimalPairs.at[2 * value + 1];
    *--cursor = kDecimalPairs.at[2 * value];
  } else {
    *--cursor = static_cast<QMChar>('0' + value);
  }
  return static_cast<int32_t>(end - cursor);
}

// The number of decimal digits of value (1 for 0): from its bit length,
// then one comparison with a power of ten (value | 1 is on the same side of
// every power of ten as value, and makes 0 count as one digit).
inline int32_t decimalCount(uint32_t value) {
  value |= 1;
  static constexpr uint32_t kPowers[10] = {1,      10,      100,      1000,      10000,
                                           100000, 1000000, 10000000, 100000000, 1000000000};
  const int32_t estimate = ((32 - __builtin_clz(value)) * 1233) >> 12;  // 1233 / 4096 is log10 2
  return estimate + (estimate < 10 && value >= kPowers[estimate] ? 1 : 0);
}

template <typename Unsigned>
inline int32_t digitsIn(Unsigned value, uint32_t base, const QMChar* table, QMChar* end) {
  switch (base) {
    case 10:
      return digitsBackwards<Unsigned, 10>(value, table, end);
    case 16:
      return digitsBackwards<Unsigned, 16>(value, table, end);
    case 8:
      return digitsBackwards<Unsigned, 8>(value, table, end);
    default:
      return digitsBackwards<Unsigned>(value, static_cast<Unsigned>(base), table, end);
  }
}

// The digits of value in base (2 to 16), written backwards ending at end;
// returns their count.  A value that fits 32 bits needs no 64-bit division.
inline int32_t unsignedDigits(uint64_t value, uint32_t base, bool upper, QMChar* end) {
  const QMChar* table = upper ? UpTable : LowTable;
  if (value >> 32 == 0) {
    if (base == 10) return decimalBackwards(static_cast<uint32_t>(value), end);
    return digitsIn<uint32_t>(static_cast<uint32_t>(value), base, table, end);
  }
  return digitsIn<uint64_t>(value, base, table, end);
}

}  // namespace ioe::fmt
