// Floating-point conversion: the listed cases, then a differential run
// against an exact oracle.  glibc's snprintf with a precision of 1100
// prints every digit of a double's expansion exactly (no double has more
// than 767 significant digits); the test rounds that expansion half up
// itself and lays it out by the engine's rules, and compares.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "format/format_fixture.h"

namespace qmtest {
namespace {

// The text stays empty unless the second conversion in convert returns QM_OK, so a truncated or
// refused call is told apart by its status; length is the one the sizing call reported.
struct Converted {
  QMStatus status = QM_OK;
  int32_t length = -1;
  std::string text;
};

// Converts twice: a sizing call without a buffer, then a call into a buffer of the reported
// length, or of the given capacity when that is not negative. Each use therefore also checks that
// both calls agree on the length and that nothing is written out of bounds.
Converted convert(double value, char conversion, int32_t precision, bool alternate = false, bool upper = false,
                  QMChar point = '.', int32_t capacity = -1) {
  Converted c;
  c.status = skzfDouble(value, static_cast<QMChar>(conversion), point, upper, precision, alternate, nullptr, 0,
                        &c.length);
  // The sizing call has no room, so QM_E_TRUNCATED is its normal answer here; other failures are
  // refusals with no usable length to allocate by.
  if (c.status != QM_OK && c.status != QM_E_TRUNCATED) return c;
  const int32_t room = capacity < 0 ? c.length : capacity;
  // The eight extra units keep their 0xDEAD filler, so a write just past the allowed room shows up
  // in the loop below.
  std::vector<QMChar> buffer(static_cast<size_t>(room) + 8, 0xDEAD);
  int32_t length = -1;
  c.status = skzfDouble(value, static_cast<QMChar>(conversion), point, upper, precision, alternate, buffer.data(),
                        room, &length);
  EXPECT_EQ(length, c.length);
  if (c.status == QM_OK) c.text = utf8(buffer.data(), static_cast<uint32_t>(length));
  // Nothing past the text (nothing at all when it did not fit).
  const size_t untouched = c.status == QM_OK ? static_cast<size_t>(length) : 0;
  for (size_t i = untouched; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xDEADu) << "written past the text";
  return c;
}

// Copies the bits rather than converting the number, so not-a-number patterns and subnormals can
// be given exactly.
double fromBits(uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// An exact tie goes up: 0.125 gives 0.13. 2.675 gives 2.67 because the nearest double lies just
// below the tie. For 'g' the notation follows the exponent before rounding: 999.6 at precision 3
// has exponent 2, stays fixed and becomes 1000, not 1e+03.
TEST(FloatConversion, ListedCases) {
  struct Case {
    double value;
    char conversion;
    int32_t precision;
    bool alternate;
    const char* text;
  } const cases[] = {
      {0.125, 'f', 2, false, "0.13"},      {2.675, 'f', 2, false, "2.67"},     {9.996, 'f', 2, false, "10.00"},
      {0.0, 'f', 2, false, "0.00"},        {2.5, 'f', 0, false, "3"},          {2.5, 'f', 0, true, "3."},
      {123456.0, 'e', 3, false, "1.235e+05"}, {0.00012345, 'e', 3, false, "1.234e-04"},
      {0.0, 'e', 3, false, "0.000e+00"},   {1e300, 'e', 3, false, "1.000e+300"},
      {100000.0, 'g', 6, false, "100000"}, {1000000.0, 'g', 6, false, "1e+06"}, {0.0001, 'g', 6, false, "0.0001"},
      {0.00001, 'g', 6, false, "1e-05"},   {0.5, 'g', 6, false, "0.5"},        {0.0, 'g', 6, false, "0"},
      {0.5, 'g', 6, true, "0.500000"},     {9.9996, 'g', 3, false, "10"},      {999.6, 'g', 3, false, "1000"},
      {5.0, 'g', 0, false, "5e+00"},       {9.5, 'e', 0, false, "1e+01"},      {0.95, 'e', 0, true, "9.e-01"},
      {1.0, 'e', 0, false, "1e+00"},       {0.5, 'f', 0, false, "1"},          {1e-320, 'e', 2, false, "1.00e-320"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(convert(c.value, c.conversion, c.precision, c.alternate).text, c.text)
        << c.value << " " << c.conversion << c.precision;
  EXPECT_EQ(convert(123456.0, 'e', 3, false, true).text, "1.235E+05");
  EXPECT_EQ(convert(3.14159, 'f', 2, false, false, ',').text, "3,14");
}

// Precision and the alternate flag are set but must leave these texts alone. The negative infinity
// pattern gives INF without a sign, so a sign is not part of this conversion's result. Missing
// values keep their capital letter even when upper is false.
TEST(FloatConversion, MissingInfinityAndNotANumber) {
  struct Case {
    uint64_t bits;
    bool upper;
    const char* text;
  } const cases[] = {
      {0xFFFFFE0000000000ULL, false, "."},  {0xFFFFFF0000000000ULL, false, "._"}, {0xFFFFFD0000000000ULL, false, ".A"},
      {0xFFFFE40000000000ULL, true, ".Z"},  {0x7FF0000000000000ULL, false, "inf"}, {0xFFF0000000000000ULL, true, "INF"},
      {0x7FF8000000000000ULL, false, "nan"}, {0xFFF8000000000001ULL, true, "NAN"},
  };
  for (const Case& c : cases)
    for (char conversion : {'e', 'f', 'g'})
      EXPECT_EQ(convert(fromBits(c.bits), conversion, 6, true, c.upper).text, c.text) << std::hex << c.bits;
}

TEST(FloatConversion, TruncationAndRefusals) {
  Converted c = convert(3.25, 'f', 2, false, false, '.', 3);
  EXPECT_EQ(c.status, QM_E_TRUNCATED);
  EXPECT_EQ(c.length, 4);
  int32_t length = -1;
  QMChar unit = 0;
  // One integer digit, the point and INT32_MAX fraction digits exceed what a 32-bit length can
  // hold, so the call is refused instead of reporting a wrapped length.
  EXPECT_EQ(skzfDouble(1.0, 'f', '.', 0, INT32_MAX, 0, &unit, 1, &length), QM_E_BADPARM);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(skzfDouble(1.0, 'f', '.', 0, -1, 0, &unit, 1, &length), QM_E_BADPARM);
  EXPECT_EQ(skzfDouble(1.0, 'x', '.', 0, 1, 0, &unit, 1, &length), QM_E_BADPARM);
  EXPECT_EQ(skzfDouble(1.0, 'e', '.', 0, INT32_MAX - 10, 0, &unit, 1, &length), QM_E_TRUNCATED);
  // The six units beyond the precision are the leading digit, the point and the four of e+00. The
  // sum still fits in 32 bits, so this is truncation, not a refusal.
  EXPECT_EQ(length, INT32_MAX - 10 + 6);
  // The extended form rounds to double first.
  EXPECT_EQ(skzflDouble(0.1L, 'f', '.', 0, 20, 0, nullptr, 0, &length), QM_E_TRUNCATED);
  EXPECT_EQ(convert(0.1, 'f', 20).text, "0.10000000000000000555");
}

TEST(FloatConversion, IntegerAndFractionDigits) {
  QMChar buffer[400];
  int32_t count = -1, zeros = -1;
  // With a zeros out-parameter the trailing zeros of the integer are counted instead of written:
  // 1200 gives "12" and 2. With null there, as in the next call, they are written out.
  EXPECT_EQ(skzfIDblToBuff(1200.0, buffer, 400, &count, &zeros), QM_OK);
  EXPECT_EQ(utf8(buffer, count), "12");
  EXPECT_EQ(zeros, 2);
  EXPECT_EQ(skzfIDblToBuff(1200.75, buffer, 400, &count, nullptr), QM_OK);
  EXPECT_EQ(utf8(buffer, count), "1200");
  EXPECT_EQ(skzfIDblToBuff(0.5, buffer, 400, &count, &zeros), QM_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(skzfIDblToBuff(DBL_MAX, buffer, 400, &count, nullptr), QM_OK);
  EXPECT_EQ(count, 309);
  char expected[400];
  std::snprintf(expected, sizeof expected, "%.0f", DBL_MAX);
  EXPECT_EQ(utf8(buffer, count), expected);
  // A marker in the first unit shows that a number too long for the buffer leaves it untouched,
  // while count still reports the five digits needed.
  buffer[0] = 'q';
  EXPECT_EQ(skzfIDblToBuff(12345.0, buffer, 4, &count, nullptr), QM_E_TRUNCATED);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(buffer[0], 'q');

  int32_t produced = -1, leading = -1;
  EXPECT_EQ(skzfFDblToBuff(0.125, buffer, 5, &produced, nullptr), QM_OK);
  EXPECT_EQ(utf8(buffer, produced), "12500");
  // With a leading out-parameter the zeros after the point are counted, not written, and the
  // requested digits start at the first nonzero one: 0.00390625 gives 2 and then 3906.
  EXPECT_EQ(skzfFDblToBuff(0.00390625, buffer, 4, &produced, &leading), QM_OK);  // 2^-8
  EXPECT_EQ(leading, 2);
  EXPECT_EQ(utf8(buffer, produced), "3906");
  // Without a fraction, all three requested places count as leading zeros and no digit is
  // produced.
  EXPECT_EQ(skzfFDblToBuff(3.0, buffer, 3, &produced, &leading), QM_OK);
  EXPECT_EQ(produced, 0);
  EXPECT_EQ(leading, 3);
  EXPECT_EQ(skzfFDblToBuff(1e-300, buffer, 3, &produced, &leading), QM_OK);
  EXPECT_EQ(leading, 299);
  EXPECT_EQ(utf8(buffer, produced), "100");

  // Values without fraction digits: zero, no fraction bits (2^60, 1e300), and
  // infinity or not-a-number, which have no digits; a negative count is 0.
  struct NoFraction {
    double value;
    int32_t count;
  } const noFraction[] = {{0.0, 3}, {0x1p60, 3}, {1e300, 4}, {__builtin_inf(), 2}, {__builtin_nan(""), 2}, {0.5, -2}};
  for (const NoFraction& c : noFraction) {
    const int32_t shown = c.count < 0 ? 0 : c.count;
    produced = leading = -1;
    EXPECT_EQ(skzfFDblToBuff(c.value, buffer, c.count, &produced, &leading), QM_OK) << c.value;
    EXPECT_EQ(produced, 0) << c.value;
    EXPECT_EQ(leading, shown) << c.value;
    // Without the leading out-parameter the same zeros have to appear in the buffer, so the text
    // is as long as the requested count.
    EXPECT_EQ(skzfFDblToBuff(c.value, buffer, c.count, &produced, nullptr), QM_OK) << c.value;
    EXPECT_EQ(utf8(buffer, produced), std::string(static_cast<size_t>(shown), '0')) << c.value;
  }
  // Infinity and not-a-number have no integer digits either.
  for (double value : {__builtin_inf(), __builtin_nan("")}) {
    // Both start at -1 so that the zeros checked below must have been stored by the call.
    count = zeros = -1;
    EXPECT_EQ(skzfIDblToBuff(value, buffer, 400, &count, &zeros), QM_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(zeros, 0);
  }
}

// Every length or count out-parameter may be null.
TEST(FloatConversion, NullLengthOuts) {
  QMChar buffer[16] = {};
  EXPECT_EQ(skzfDouble(2.5, 'f', '.', 0, 1, 0, buffer, 16, nullptr), QM_OK);
  EXPECT_EQ(utf8(buffer, 3), "2.5");
  EXPECT_EQ(skzfDouble(2.5, 'f', '.', 0, 1, 0, buffer, 2, nullptr), QM_E_TRUNCATED);
  EXPECT_EQ(skzfDouble(2.5, 'q', '.', 0, 1, 0, buffer, 16, nullptr), QM_E_BADPARM);
  // The null zeros parameter also selects the form with trailing zeros written out, hence all four
  // digits of 1200.
  EXPECT_EQ(skzfIDblToBuff(1200.0, buffer, 16, nullptr, nullptr), QM_OK);
  EXPECT_EQ(utf8(buffer, 4), "1200");
  EXPECT_EQ(skzfIDblToBuff(12345.0, buffer, 4, nullptr, nullptr), QM_E_TRUNCATED);
  EXPECT_EQ(skzfFDblToBuff(0.125, buffer, 4, nullptr, nullptr), QM_OK);
  EXPECT_EQ(utf8(buffer, 4), "1250");
}

// ---- The exact oracle and the layout model ----

struct Exact {
  std::string digits;  // significant digits, no trailing zeros ("" for 0)
  int exponent = 0;    // place of digits[0]
  // Place n stands for 10 to the power n. For 1200 the digits are "12" and the exponent 3, so
  // places 3 and 2 give 1 and 2. Places outside the stored digits read as '0', which lets callers
  // ask for any width.
  char at(long place) const {
    const long index = exponent - place;
    return index >= 0 && index < static_cast<long>(digits.size()) ? digits[index] : '0';
  }
};

// Expects a finite value that is not negative: a minus sign would be stored as a digit, and the
// scan for 'e' relies on the exponent being there.
Exact oracle(double value) {
  static char text[1200];
  std::snprintf(text, sizeof text, "%.1100e", value);
  Exact e;
  const char* p = text;
  for (; *p != 'e'; ++p)
    if (*p != '.') e.digits.push_back(*p);
  // Reads the signed decimal exponent after the 'e'; it is the place of the first digit because
  // one digit stands before the point.
  e.exponent = std::atoi(p + 1);
  while (!e.digits.empty() && e.digits.back() == '0') e.digits.pop_back();
  if (e.digits.empty()) e.exponent = 0;
  return e;
}

// Digits at places top..last, rounded half up by the digit below last; a carry adds a digit in front.
std::string roundedDigits(const Exact& e, long top, long last, bool& carried) {
  std::string block;
  for (long place = top; place >= last; --place) block.push_back(e.at(place));
  carried = false;
  // One digit is enough to decide, since half up ignores what follows it; this holds only because
  // the digits are exact and not already rounded.
  if (e.at(last - 1) >= '5') {
    long i = static_cast<long>(block.size()) - 1;
    while (i >= 0 && block[i] == '9') block[i--] = '0';
    // The block was all nines: 9.996 to two places gives 999, which turns into 1000. The caller
    // must allow for the extra digit.
    if (i < 0) {
      block.insert(block.begin(), '1');
      carried = true;
    } else {
      ++block[i];
    }
  }
  return block;
}

// The point goes together with an empty fraction unless the alternate form is asked for, so 2.5 at
// precision 0 is "3", or "3." with the flag.
std::string finish(std::string integer, std::string fraction, bool strip, bool alternate) {
  if (strip)
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  return fraction.empty() && !alternate ? integer : integer + "." + fraction;
}

std::string fixedModel(const Exact& e, long q, bool strip, bool alternate) {
  bool carried;
  // Starting no lower than the units place gives values below 1 their leading 0.
  const long top = e.exponent > 0 ? e.exponent : 0;
  const std::string block = roundedDigits(e, top, -q, carried);
  // A carry lengthens the integer part, not the fraction: for 9.996 at two places the block 1000
  // splits into 10 and 00.
  const size_t integerDigits = static_cast<size_t>(top + 1 + (carried ? 1 : 0));
  return finish(block.substr(0, integerDigits), block.substr(integerDigits), strip, alternate);
}

std::string exponentModel(const Exact& e, long q, bool strip, bool alternate) {
  bool carried;
  std::string block = roundedDigits(e, e.exponent, e.exponent - q, carried);
  const int exponent = e.exponent + (carried ? 1 : 0);
  // A carry left one digit too many, and it is a zero. For 9.5 at precision 0 the block 10 is cut
  // to 1 while the exponent rises to 1, giving 1e+01.
  block.resize(static_cast<size_t>(q + 1));
  char tail[16];
  std::snprintf(tail, sizeof tail, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return finish(block.substr(0, 1), block.substr(1), strip, alternate) + tail;
}

std::string model(const Exact& e, char conversion, long p, bool alternate) {
  if (conversion == 'f') return fixedModel(e, p, false, alternate);
  if (conversion == 'e') return exponentModel(e, p, false, alternate);
  const bool strip = !alternate;
  // Zero is handled before the exponent test, which at precision 0 would choose exponent notation
  // for it (0 >= 0).
  if (e.digits.empty()) return fixedModel(e, p, strip, alternate);
  const long x = e.exponent;
  // For values below 1, -x - 1 is the number of zeros between the point and the first digit:
  // 0.0001 has three and stays fixed, 0.00001 has four and takes an exponent.
  const bool exponentForm = x >= 0 ? x >= p : -x - 1 > 3;
  if (exponentForm) return exponentModel(e, p > 0 ? p - 1 : 0, strip, alternate);
  // Turns significant digits into places after the point: at precision 5, 123.45 has exponent 2
  // and keeps 2 places. The result is never negative, since x >= p went to exponent notation.
  return fixedModel(e, p - x - 1, strip, alternate);
}

std::vector<double> testValues() {
  std::vector<double> values = {0.0, DBL_MAX, DBL_MIN, DBL_TRUE_MIN, std::nextafter(DBL_MIN, 0.0),
                                std::nextafter(DBL_MAX, 0.0), 1.0, 0.5, 9.5, 0.95, 0.05, 1e23, 5e-324, 2.5e-8};
  // Values whose quick digits are uncertain, so that the exact route gives them: scaled
  // past 2^64 at 19 digits (1.85e22 at %.17e), scaled by an inexact power of ten onto an
  // integer (1e15 at %.2e, 1e22), or too small to reach an integer in fixed notation.
  for (double v : {1.85e22, 1.88e22, 1e15, 1e22, 1e-300, 3e-310}) values.push_back(v);
  for (int k = -1074; k <= 1023; k += 7) values.push_back(std::ldexp(1.0, k));
  for (int k = -323; k <= 308; k += 3) values.push_back(std::strtod(("1e" + std::to_string(k)).c_str(), nullptr));
  // The constant seed makes each run test the same values, so a reported failure can be repeated.
  std::mt19937_64 random(20261218);
  for (int i = 0; i < 2500; ++i) {
    // Clearing the sign bit keeps the value within what oracle can read; infinities and
    // not-a-numbers are dropped by the next line.
    double v = fromBits(random() & 0x7FFFFFFFFFFFFFFFULL);
    if (std::isfinite(v)) values.push_back(v);
  }
  // Halfway cases: m / 2^n ends in a 5 at the n-th place after the point.
  for (int i = 0; i < 600; ++i) {
    const int n = 1 + static_cast<int>(random() % 30);
    // An odd m keeps the fraction from reducing, so the expansion has exactly n places, as 1 / 2^3
    // = 0.125 does. The shift of at least 11 leaves at most 53 bits, which a double holds exactly.
    const uint64_t m = (random() >> (11 + random() % 40)) | 1;
    values.push_back(std::ldexp(static_cast<double>(m), -n));
  }
  // Subnormals and values near powers of ten (long runs of 9s and 0s).
  for (int i = 0; i < 300; ++i) values.push_back(fromBits(random() & 0x000FFFFFFFFFFFFFULL));
  for (int i = 0; i < 300; ++i) {
    const double p10 = std::pow(10.0, static_cast<int>(random() % 600) - 300);
    // The neighbours on both sides of the computed power put carries through long runs of nines
    // and digits after long runs of zeros to the test.
    values.push_back(std::nextafter(p10, 0.0));
    values.push_back(std::nextafter(p10, INFINITY));
  }
  return values;
}

TEST(FloatConversion, MatchesExactExpansionRoundedHalfUp) {
  const std::vector<double> values = testValues();
  int failures = 0;
  for (double v : values) {
    const Exact e = oracle(v);
    for (char conversion : {'e', 'f', 'g'})
      for (bool alternate : {false, true})
        for (int32_t p = 0; p <= 40; ++p) {
          const std::string expected = model(e, conversion, p, alternate);
          const Converted got = convert(v, conversion, p, alternate);
          // The count rises on each mismatch but only the first 20 are printed, so a broad failure
          // stays readable and the total is still checked at the end.
          if (got.text != expected && ++failures <= 20)
            ADD_FAILURE() << std::hexfloat << v << " %" << (alternate ? "#" : "") << "." << p << conversion
                          << "\n  got      " << got.text << "\n  expected " << expected;
        }
  }
  EXPECT_EQ(failures, 0) << "of " << values.size() << " values";
}

TEST(FloatConversion, PrecisionsBeyondTheDigitsOfADouble) {
  // The precisions tried below sit on both sides of 767 significant digits and of 1074 places,
  // where the expansion of DBL_TRUE_MIN (2^-1074) ends. Beyond the oracle's digits Exact::at
  // supplies zeros, so even 5000 can be compared.
  const std::vector<double> values = {DBL_TRUE_MIN, DBL_MIN, 0.1, 1.0 / 3, 2.5, 1e300, DBL_MAX, 7e-200,
                                      std::nextafter(1.0, 0.0)};
  for (double v : values) {
    const Exact e = oracle(v);
    for (int32_t p : {100, 330, 400, 766, 767, 768, 1074, 1075, 1100, 1500, 5000})
      for (char conversion : {'e', 'f', 'g'})
        for (bool alternate : {false, true})
          EXPECT_EQ(convert(v, conversion, p, alternate).text, model(e, conversion, p, alternate))
              << std::hexfloat << v << " %." << p << conversion;
  }
}

}  // namespace
}  // namespace qmtest
