// The exact decimal expansion of a double, digit by digit, in work areas
// sized at compile time from the double's exponent range: no heap, no
// variable-length array.  A double is m x 2^e with an integer m below 2^53,
// so its integer part has at most 309 decimal digits and its fraction ends
// after at most 1074 places; every digit here is exact.
#pragma once

#include <cfloat>
#include <cstdint>

namespace ioe::fmt {

constexpr int32_t kMinExponent = DBL_MIN_EXP - DBL_MANT_DIG;  // -1074: the exponent of 2^-1074
constexpr int32_t kIntegerBits = DBL_MAX_EXP;                 // an integer part is below 2^1024
constexpr int32_t kFractionBits = -kMinExponent;              // binary places of the smallest value
constexpr int32_t kLimbBits = 32;
constexpr int32_t kIntegerLimbs = (kIntegerBits + kLimbBits - 1) / kLimbBits;
constexpr int32_t kFractionLimbs = (kFractionBits + kLimbBits - 1) / kLimbBits;
// Decimal digits of a number below 2^bits: floor(bits x log10 2) + 1.
constexpr int32_t decimalDigitsBelow(int32_t bits) { return static_cast<int32_t>(int64_t{bits} * 30103 / 100000) + 1; }
constexpr int32_t kIntegerDigits = decimalDigitsBelow(kIntegerBits);  // 309
// One binary place of fraction adds exactly one decimal place.
constexpr int32_t kFractionDigits = kFractionBits;
// Digits come in chunks of nine (one multiplication or division by 10^9).
constexpr int32_t kChunkDigits = 9;
constexpr uint32_t kChunk = 1000000000u;
// A value with fraction bits has an integer part below 2^53.
constexpr int32_t kMixedDigits = decimalDigitsBelow(DBL_MANT_DIG) + kFractionDigits;
constexpr int32_t kDigitRoom = (kIntegerDigits > kMixedDigits ? kIntegerDigits : kMixedDigits) + kChunkDigits;
static_assert(kIntegerDigits == 309 && kFractionLimbs == 34 && kIntegerLimbs == 32, "double's range");

// A finite non-negative double as significand x 2^exponent.
struct Binary {
  uint64_t significand = 0;
  int32_t exponent = 0;
};
Binary decompose(double value);

// Significant digits (0 to 9) of a value: digit[0] stands at the decimal
// place `exponent` (10^exponent) and is not 0 unless count is 0 (the value
// 0).  When exact is set, every digit after the count is 0; otherwise the
// digits stop where the request was met.
struct ExactDigits {
  uint8_t digit[kDigitRoom];
  int32_t count = 0;
  int32_t exponent = 0;
  bool exact = true;

  // The digit at a decimal place (0 above the first digit and past the last).
  uint8_t at(int64_t place) const {
    const int64_t index = int64_t{exponent} - place;
    return index >= 0 && index < count ? digit[index] : 0;
  }
};

// Generates the digits of value (finite, not negative) at least down to the
// decimal place lowestPlace (-1: one digit after the point) or until
// `significant` significant digits exist, whichever comes first, or to the
// end of the expansion.  May produce a few digits more (whole chunks).
void exactDigits(double value, int64_t lowestPlace, int64_t significant, ExactDigits& out);

// The same digits by a short route when at most 19 significant digits are
// asked for, or fixed notation needs at most 19 digits: false when it cannot
// be sure of them (then exactDigits takes the exact route).  The digits it
// gives are exact; it does not say where the expansion ends (exact false).
bool shortDigits(const Binary& value, int64_t lowestPlace, int64_t significant, ExactDigits& out);

// The integer part of significand x 2^exponent as decimal digits, most
// significant first, without leading zeros; returns the count (0 for an
// integer part of 0).  digits has room for kIntegerDigits + kChunkDigits.
int32_t integerDigits(Binary value, uint8_t* digits);

// The fraction digits of significand x 2^exponent (exponent < 0).  With
// countLeading, zeros before the first non-zero digit are counted in
// leadingZeros instead of stored.  Stops once `places` places after the
// point are covered (leading zeros included) or `significant` digits are
// stored after the first non-zero one, or at the end of the expansion
// (exact).  digits has room for kFractionDigits + kChunkDigits.
struct FractionDigits {
  int32_t leadingZeros = 0;
  int32_t count = 0;
  bool exact = true;
};
FractionDigits fractionDigits(Binary value, int64_t places, int64_t significant, bool countLeading,
                              uint8_t* digits);

// Two decimal digits per entry: 00 to 99.
constexpr auto kDigitPairs = [] {
  struct Pairs {
    uint8_t at[200];
  } pairs{};
  for (int32_t i = 0; i < 100; ++i) {
    pairs.at[2 * i] = static_cast<uint8_t>(i / 10);
    pairs.at[2 * i + 1] = static_cast<uint8_t>(i % 10);
  }
  return pairs;
}();

// Exactly `count` digits of value (below 10^count), written backwards before end.
inline void putBackwards(uint32_t value, int32_t count, uint8_t* end) {
  for (; count >= 2; count -= 2) {
    const uint32_t pair = value % 100;
    value /= 100;
    *--end = kDigitPairs.at[2 * pair + 1];
    *--end = kDigitPairs.at[2 * pair];
  }
  if (count == 1) *--end = static_cast<uint8_t>(value);
}

// The decimal digits of a value other than 0, most significant first;
// returns their count (at most 20).
int32_t decimalDigitsOf(uint64_t value, uint8_t* digits);

// (high x 2^32 + low) / divisor for high < divisor, so the quotient fits 32 bits.
inline uint32_t divideStep(uint32_t high, uint32_t low, uint32_t divisor, uint32_t& remainder) {
#if defined(__i386__) || defined(__x86_64__)
  uint32_t quotient;
  asm("divl %4" : "=a"(quotient), "=d"(remainder) : "a"(low), "d"(high), "rm"(divisor) : "cc");
  return quotient;
#else
  const uint64_t dividend = (uint64_t{high} << 32) | low;
  remainder = static_cast<uint32_t>(dividend % divisor);
  return static_cast<uint32_t>(dividend / divisor);
#endif
}

// value / 10^9 and its remainder with two 32-bit divisions.
inline uint64_t divideByChunk(uint64_t value, uint32_t& remainder) {
  uint32_t r = 0;
  const uint32_t high = divideStep(0, static_cast<uint32_t>(value >> 32), kChunk, r);
  const uint32_t low = divideStep(r, static_cast<uint32_t>(value), kChunk, remainder);
  return (uint64_t{high} << 32) | low;
}

}  // namespace ioe::fmt
