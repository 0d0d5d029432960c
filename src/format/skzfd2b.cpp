// Floating-point text: the exact digits of the value, rounded half up at the
// last digit shown, laid out in fixed or exponent notation.  The text is
// planned as a head of characters, a run of zeros and a tail (the
// exponent), so that a precision far beyond the digits a double has costs
// no room: the zeros are counted, not stored.
#include <bit>
#include <cfloat>
#include <cstdint>

#include "format/exact_decimal.h"
#include "format/float_text.h"
#include "qmioe/format.h"

namespace ioe::fmt {
namespace {

constexpr int64_t kNoLimit = INT64_MAX / 4;
constexpr uint64_t kMissingMask = 0xFFFF000000000000u;

// The host's missing values: bytes 6 and 7 both 0xFF.  Byte 5 holds a code c;
// n = (256 - c) mod 256 selects ._ (1), . (2) or . and the letter n + 0x3E.
int32_t missingText(uint64_t bits, QMChar* text) {
  const uint32_t n = (256 - ((bits >> 40) & 0xFF)) & 0xFF;
  text[0] = '.';
  if (n == 2) return 1;
  text[1] = n == 1 ? QMChar{'_'} : static_cast<QMChar>(n + 0x3E);
  return 2;
}

// Copies the digits at places top..low (top >= low) into block[1..], block[0]
// a carry slot of 0; when low is the last place shown, rounds half up by the
// digit below it.  Returns the number of block units used (with the slot).
int32_t roundedBlock(const ExactDigits& digits, int64_t top, int64_t low, bool roundHere, uint8_t* block) {
  const int32_t used = static_cast<int32_t>(top - low) + 2;
  block[0] = 0;
  // Places top..low are digit indexes exponent - top .. exponent - low; outside the digits they are 0.
  const int32_t firstIndex = static_cast<int32_t>(digits.exponent - top);
  for (int32_t i = 1; i < used; ++i) {
    const int32_t index = firstIndex + i - 1;
    block[i] = index >= 0 && index < digits.count ? digits.digit[index] : 0;
  }
  if (roundHere && digits.at(low - 1) >= 5) {
    int32_t i = used - 1;
    while (block[i] == 9) block[i--] = 0;
    ++block[i];
  }
  return used;
}

void putDigits(FloatText& text, const uint8_t* from, int32_t count) {
  for (int32_t i = 0; i < count; ++i) text.head[text.headLength++] = static_cast<QMChar>('0' + from[i]);
}

// Trailing zeros of the fraction go, then the point when nothing follows it
// (unless the alternate form keeps it).
void finishFraction(FloatText& text, int32_t pointAt, bool strip, bool alternate) {
  if (strip) {
    text.zeros = 0;
    while (text.headLength > pointAt + 1 && text.head[text.headLength - 1] == '0') --text.headLength;
  }
  if (!alternate && text.zeros == 0 && text.headLength == pointAt + 1) --text.headLength;
}

void fixedText(const ExactDigits& digits, int64_t q, const FloatStyle& style, FloatText& text) {
  const int64_t last = -q;
  const int64_t top = digits.exponent > 0 ? digits.exponent : 0;
  const int64_t lowestKnown = digits.count == 0 ? 0 : int64_t{digits.exponent} - digits.count + 1;
  const int64_t low = last > lowestKnown ? last : (lowestKnown < 0 ? lowestKnown : 0);
  uint8_t block[kDigitRoom + 2];
  const int32_t used = roundedBlock(digits, top, low, low == last, block);
  const int32_t first = block[0] != 0 ? 0 : 1;
  const int32_t integerEnd = static_cast<int32_t>(top) + 2;  // block index after the units digit
  putDigits(text, block + first, integerEnd - first);
  const int32_t pointAt = text.headLength;
  text.head[text.headLength++] = style.point;
  putDigits(text, block + integerEnd, used - integerEnd);
  text.zeros = low - last;
  finishFraction(text, pointAt, style.strip(), style.alternate);
}

void exponentText(const ExactDigits& digits, int64_t q, const FloatStyle& style, FloatText& text) {
  int64_t exponent = digits.exponent;
  const int64_t last = exponent - q;
  const int64_t lowestKnown = int64_t{digits.exponent} - digits.count + 1;
  int64_t low = last > lowestKnown ? last : lowestKnown;
  if (low > exponent) low = exponent;  // the value 0: one digit
  uint8_t block[kDigitRoom + 2];
  int32_t used = roundedBlock(digits, exponent, low, low == last, block);
  int32_t first = 1;
  if (block[0] != 0) {  // 9.99 became 10.0: one place up, the last digit (a 0) goes
    first = 0;
    --used;
    ++exponent;
  }
  putDigits(text, block + first, 1);
  const int32_t pointAt = text.headLength;
  text.head[text.headLength++] = style.point;
  putDigits(text, block + first + 1, used - first - 1);
  text.zeros = low - last;
  finishFraction(text, pointAt, style.strip(), style.alternate);
  text.tail[text.tailLength++] = style.upper ? 'E' : 'e';
  text.tail[text.tailLength++] = exponent < 0 ? '-' : '+';
  const int32_t magnitude = static_cast<int32_t>(exponent < 0 ? -exponent : exponent);
  if (magnitude >= 100) text.tail[text.tailLength++] = static_cast<QMChar>('0' + magnitude / 100);
  text.tail[text.tailLength++] = static_cast<QMChar>('0' + magnitude / 10 % 10);
  text.tail[text.tailLength++] = static_cast<QMChar>('0' + magnitude % 10);
}

}  // namespace

Binary decompose(double value) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  const uint32_t biased = static_cast<uint32_t>(bits >> 52) & 0x7FF;
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  if (biased == 0) return {fraction, kMinExponent};
  return {fraction | (uint64_t{1} << 52), static_cast<int32_t>(biased) - 1075};
}

void exactDigits(double value, int64_t lowestPlace, int64_t significant, ExactDigits& out) {
  const Binary binary = decompose(value);
  out.count = 0;
  out.exponent = 0;
  out.exact = true;
  if (binary.significand == 0) return;
  if (shortDigits(binary, lowestPlace, significant, out)) return;
  out.count = integerDigits(binary, out.digit);
  const bool integer = out.count > 0;
  if (integer) out.exponent = out.count - 1;
  if (binary.exponent >= 0 || (integer && out.count >= significant)) {
    out.exact = binary.exponent >= 0;
    if (out.exact)
      while (out.digit[out.count - 1] == 0) --out.count;
    return;
  }
  const FractionDigits fraction = fractionDigits(binary, -lowestPlace, significant - out.count, !integer,
                                                 out.digit + out.count);
  if (!integer) out.exponent = -fraction.leadingZeros - 1;
  out.count += fraction.count;
  out.exact = fraction.exact;
  if (out.exact)
    while (out.count > 0 && out.digit[out.count - 1] == 0) --out.count;
}

QMStatus planFloat(double value, const FloatStyle& style, int32_t precision, FloatText& text) {
  text.headLength = 0;
  text.zeros = 0;
  text.tailLength = 0;
  if (precision < 0) return QM_E_BADPARM;
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  if ((bits & kMissingMask) == kMissingMask) {
    text.headLength = missingText(bits, text.head);
    return QM_OK;
  }
  value = std::bit_cast<double>(bits & ~(uint64_t{1} << 63));  // the caller writes any sign
  if (!(value <= DBL_MAX)) {  // infinity or another not-a-number value
    const char* word = value > DBL_MAX ? (style.upper ? "INF" : "inf") : (style.upper ? "NAN" : "nan");
    for (int32_t i = 0; i < 3; ++i) text.head[text.headLength++] = static_cast<QMChar>(word[i]);
    return QM_OK;
  }
  const int64_t p = precision;
  ExactDigits digits;
  if (style.conversion == 'f') {
    exactDigits(value, -(p + 1), kNoLimit, digits);
    fixedText(digits, p, style, text);
  } else if (style.conversion == 'e') {
    exactDigits(value, -kNoLimit, p + 2, digits);
    exponentText(digits, p, style, text);
  } else {
    exactDigits(value, -kNoLimit, p + 2, digits);
    const int64_t x = digits.exponent;
    const int64_t exponentQ = p > 0 ? p - 1 : 0;
    if (digits.count == 0)
      fixedText(digits, p, style, text);
    else if (x >= 0 ? x >= p : -x - 1 > 3)
      exponentText(digits, exponentQ, style, text);
    else
      fixedText(digits, p - x - 1, style, text);
  }
  return text.length() > INT32_MAX ? QM_E_BADPARM : QM_OK;
}

}  // namespace ioe::fmt

namespace {

QMStatus writeFloat(double value, QMChar conversion, QMChar decimalPoint, uint8_t upper, int32_t precision,
                    uint8_t alternate, QMChar* destination, int32_t capacity, int32_t* length) {
  using namespace ioe::fmt;
  if (length != nullptr) *length = 0;
  if (conversion != 'e' && conversion != 'f' && conversion != 'g') return QM_E_BADPARM;
  FloatStyle style;
  style.conversion = conversion;
  style.point = decimalPoint;
  style.upper = upper != 0;
  style.alternate = alternate != 0;
  FloatText text;
  const QMStatus status = planFloat(value, style, precision, text);
  if (status != QM_OK) return status;
  const int64_t needed = text.length();
  if (length != nullptr) *length = static_cast<int32_t>(needed);
  if (needed > capacity) return QM_E_TRUNCATED;
  text.copyTo(destination);
  return QM_OK;
}

}  // namespace

QMIOE_API QMStatus skzfDouble(double value, QMChar conversion, QMChar decimalPoint, uint8_t upper,
                              int32_t precision, uint8_t alternate, QMChar* destination, int32_t capacity,
                              int32_t* length) {
  return writeFloat(value, conversion, decimalPoint, upper, precision, alternate, destination, capacity, length);
}

QMIOE_API QMStatus skzflDouble(long double value, QMChar conversion, QMChar decimalPoint, uint8_t upper,
                               int32_t precision, uint8_t alternate, QMChar* destination, int32_t capacity,
                               int32_t* length) {
  return writeFloat(static_cast<double>(value), conversion, decimalPoint, upper, precision, alternate, destination,
                    capacity, length);
}
