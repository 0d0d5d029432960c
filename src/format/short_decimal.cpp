// The first few significant digits of a double without big integers: the
// value times a power of ten, from a 128-bit table, bracketed from below and
// above; when both ends floor to the same integer, its digits are exact.
// Otherwise (the scaled value lies within about 2^-64 of an integer, as for
// short exact decimals) the caller takes the exact big-integer route.
#include <bit>
#include <cstdint>

#include "format/exact_decimal.h"

namespace ioe::fmt {
namespace {

constexpr int32_t kMostDigits = 19;  // below 2^64
// Powers of ten the short path can scale by: 10^kLowestPower to 10^kHighestPower
// cover every double at up to 19 significant digits, and fixed notation
// with up to 19 digits of fraction.
constexpr int32_t kLowestPower = -310;
constexpr int32_t kHighestPower = 345;
constexpr int32_t kPowers = kHighestPower - kLowestPower + 1;
constexpr int32_t kWideLimbs = 28;  // 5^345 < 2^802; 2^850 / 5^310 needs 850 bits
constexpr int32_t kQuotientBits = 850;

// 10^k lies in [mantissa, mantissa + 1) x 2^exponent; the mantissa has 128 bits, top bit set.
struct Power {
  uint32_t limb[4];  // least significant first
  int32_t exponent;
};

struct Wide {
  uint32_t limb[kWideLimbs] = {};
  constexpr int32_t bits() const {
    for (int32_t i = kWideLimbs - 1; i >= 0; --i)
      if (limb[i] != 0) return i * 32 + (32 - std::countl_zero(limb[i]));
    return 0;
  }
  constexpr uint32_t bit(int32_t n) const { return n < 0 ? 0 : (limb[n / 32] >> (n % 32)) & 1; }
  // The 128 bits from the top bit down (zeros below the number's end): its floor at 128 bits.
  constexpr Power top(int32_t exponentOfBitZero) const {
    const int32_t length = bits();
    Power p{{0, 0, 0, 0}, length - 128 + exponentOfBitZero};
    for (int32_t i = 0; i < 128; ++i)
      if (bit(length - 128 + i)) p.limb[i / 32] |= 1u << (i % 32);
    return p;
  }
  constexpr void multiply(uint32_t factor) {
    uint64_t carry = 0;
    for (uint32_t& l : limb) {
      const uint64_t product = uint64_t{l} * factor + carry;
      l = static_cast<uint32_t>(product);
      carry = product >> 32;
    }
  }
  constexpr void divide(uint32_t divisor) {
    uint64_t remainder = 0;
    for (int32_t i = kWideLimbs - 1; i >= 0; --i) {
      const uint64_t dividend = (remainder << 32) | limb[i];
      limb[i] = static_cast<uint32_t>(dividend / divisor);
      remainder = dividend % divisor;
    }
  }
};

// 10^k = 5^k x 2^k with 5^k exact; 10^-j = 2^-j / 5^j with 2^850 / 5^j
// floored by exact divisions (the floor of a floor is the floor).
constexpr auto kPowerTable = [] {
  struct Table {
    Power at[kPowers];
  } table{};
  Wide five;
  five.limb[0] = 1;
  for (int32_t k = 0; k <= kHighestPower; ++k) {
    table.at[k - kLowestPower] = five.top(k);
    five.multiply(5);
  }
  Wide quotient;
  quotient.limb[kQuotientBits / 32] = 1u << (kQuotientBits % 32);
  for (int32_t j = 1; j <= -kLowestPower; ++j) {
    quotient.divide(5);
    table.at[-j - kLowestPower] = quotient.top(-kQuotientBits - j);
  }
  return table;
}();

// floor(value x 2^-shift) of a 192-bit number as 64 bits; false when it does not fit.
bool extract(const uint32_t (&n)[6], int32_t shift, uint64_t& out) {
  if (shift < 0 || shift >= 192) return false;
  const int32_t word = shift / 32, bit = shift % 32;
  uint32_t w[4] = {};
  for (int32_t i = 0; i < 4 && word + i < 6; ++i) {
    const uint32_t low = n[word + i] >> bit;
    const uint32_t high = bit != 0 && word + i + 1 < 6 ? n[word + i + 1] << (32 - bit) : 0;
    w[i] = low | high;
  }
  if (w[2] != 0 || w[3] != 0) return false;
  out = (uint64_t{w[1]} << 32) | w[0];
  return true;
}

// floor(significand x 2^exponent x 10^k) when it is certain and below 2^64.
bool scaled(const Binary& value, int32_t k, uint64_t& result) {
  if (k < kLowestPower || k > kHighestPower) return false;
  const Power& power = kPowerTable.at[k - kLowestPower];
  const uint32_t m[2] = {static_cast<uint32_t>(value.significand), static_cast<uint32_t>(value.significand >> 32)};
  uint32_t low[6] = {};  // significand x mantissa
  for (int32_t i = 0; i < 2; ++i) {
    uint64_t carry = 0;
    for (int32_t j = 0; j < 4; ++j) {
      const uint64_t t = uint64_t{m[i]} * power.limb[j] + low[i + j] + carry;
      low[i + j] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    low[i + 4] = static_cast<uint32_t>(carry);
  }
  // The true product is below significand x (mantissa + 1).
  uint32_t high[6];
  uint64_t carry = value.significand - 1;
  for (int32_t i = 0; i < 6; ++i) {
    const uint64_t t = uint64_t{low[i]} + static_cast<uint32_t>(carry);
    high[i] = static_cast<uint32_t>(t);
    carry = (carry >> 32) + (t >> 32);
  }
  const int32_t shift = -(value.exponent + power.exponent);
  uint64_t floorLow = 0, floorHigh = 0;
  if (!extract(low, shift, floorLow) || !extract(high, shift, floorHigh)) return false;
  if (floorLow != floorHigh) return false;
  result = floorLow;
  return true;
}

constexpr uint64_t kTenTo[20] = {1ULL, 10ULL, 100ULL, 1000ULL, 10000ULL, 100000ULL, 1000000ULL, 10000000ULL,
                                 100000000ULL, 1000000000ULL, 10000000000ULL, 100000000000ULL,
                                 1000000000000ULL, 10000000000000ULL, 100000000000000ULL,
                                 1000000000000000ULL, 10000000000000000ULL, 100000000000000000ULL,
                                 1000000000000000000ULL, 10000000000000000000ULL};

int32_t digitCount(uint64_t value) {
  int32_t count = 1;
  while (count < 20 && value >= kTenTo[count]) ++count;
  return count;
}

}  // namespace

// In pieces of nine from the end: two 32-bit divisions per piece.
int32_t decimalDigitsOf(uint64_t value, uint8_t* digits) {
  const int32_t count = digitCount(value);
  uint8_t* end = digits + count;
  for (; end - digits > kChunkDigits; end -= kChunkDigits) {
    uint32_t chunk;
    value = divideByChunk(value, chunk);
    putBackwards(chunk, kChunkDigits, end);
  }
  putBackwards(static_cast<uint32_t>(value), static_cast<int32_t>(end - digits), end);
  return count;
}

// The short route of exactDigits: true when it produced the digits asked for.
bool shortDigits(const Binary& value, int64_t lowestPlace, int64_t significant, ExactDigits& out) {
  const int32_t length = 64 - std::countl_zero(value.significand);
  // floor(log10 value) is x or x + 1 (78913 / 2^18 is just below log10 2).
  const int32_t x = ((value.exponent + length - 1) * 78913) >> 18;
  int32_t k;
  if (significant <= kMostDigits) {
    k = static_cast<int32_t>(significant) - 1 - x;
  } else if (lowestPlace < 0 && -lowestPlace <= kMostDigits && x + 1 - lowestPlace < kMostDigits) {
    k = static_cast<int32_t>(-lowestPlace);  // fixed notation: every digit down to lowestPlace
  } else {
    return false;
  }
  uint64_t t = 0;
  if (!scaled(value, k, t)) return false;
  if (significant <= kMostDigits) {
    const auto wanted = static_cast<int32_t>(significant);
    if (t >= kTenTo[wanted]) {  // floor(log10 value) was x + 1: one digit fewer
      t /= 10;
      --k;
    }
    if (t < kTenTo[wanted - 1]) return false;
  }
  out.count = t == 0 ? 0 : decimalDigitsOf(t, out.digit);
  out.exponent = t == 0 ? 0 : out.count - 1 - k;
  out.exact = false;
  return true;
}

}  // namespace ioe::fmt
