// The format engine: directives, padding, positional arguments, malformed
// directives and truncation, as a host sees them through qmzFormatBuff.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "format/format_fixture.h"

namespace qmtest {
namespace {

const std::u32string kAbc = U"abc";
const std::u32string kAbcdef = U"abcdef";
const std::u32string kA = U"a";
const std::u32string kB = U"b";
const std::u32string kAb = U"ab";

void expectText(const Formatted& f, const std::string& text) {
  EXPECT_EQ(f.status, QM_OK) << text;
  EXPECT_EQ(f.text, text);
  EXPECT_EQ(f.length, static_cast<int32_t>(qm(text).size())) << text;
}

TEST(FormatEngine, PercentAndLiterals) {
  expectText(formatText("100%"), "100%");
  expectText(formatText("%d%%", 5), "5%");
  expectText(formatText("%5%"), "<<%5%>>");
  expectText(formatText("plain text"), "plain text");
  expectText(formatText("%"), "%");
  expectText(formatText(""), "");
}

TEST(FormatEngine, RejectedModifierConsumesNoArgument) {
  expectText(formatText("%hd", 1), "<<%hd>>");
  expectText(formatText("%hd %d", 1), "<<%hd>> 1");
  // A width from "*" is read while the directive is parsed, before it is found malformed.
  expectText(formatText("%*hd %d", 5, 1), "<<%*hd>> 1");
  expectText(formatText("%lld|%Ld|%hp|%lc|%lf|%hhd", 1LL, 2), "1|<<%Ld>>|<<%hp>>|<<%lc>>|<<%lf>>|<<%hh>>d");
  expectText(formatText("%k%y", 1), "<<%k>><<%y>>");
  // Conversion characters beyond ASCII name no conversion.
  expectText(formatText("%\u00E9|%l\U0001F600|%5\u263A", 1), "<<%\u00E9>>|<<%l\U0001F600>>|<<%5\u263A>>");
  // A directive cut off by the end of the format.
  expectText(formatText("ab%-"), "ab<<%->>");
  expectText(formatText("%5"), "<<%5>>");
}

TEST(FormatEngine, IntegerFlagsAndPrecision) {
  struct Case {
    const char* format;
    int32_t value;
    const char* text;
  } const cases[] = {
      {"%05d", -42, "-0042"}, {"%-5d|", 42, "42   |"}, {"%+d", 5, "+5"},       {"% d", 5, " 5"},
      {"%+ d", 5, "+5"},      {"%.0d", 0, ""},         {"%.3d", 7, "007"},     {"%#o", 8, "010"},
      {"%#x", 0, "0"},        {"%#x", 31, "0x1f"},     {"%#08x", 31, "00000x1f"}, {"%X", 255, "FF"},
      {"%u", -1, "4294967295"}, {"%d", INT32_MIN, "-2147483648"}, {"%i", 12, "12"}, {"%o", 0, "0"},
      {"%#.0o", 0, ""},       {"%5.3d", -7, " -007"},  {"%-+6d|", 3, "+3    |"}, {"%ld", -3, "-3"},
      {"%+05d", 42, "+0042"}, {"% 05d", 42, " 0042"},  {"%#o", 0, "0"},       {"%#.5o", 8, "00010"},
      // Zero padding holds with a precision too.
      {"%08.3d", 5, "00000005"}, {"%-08.3d|", 5, "005     |"},
  };
  for (const Case& c : cases) expectText(formatText(c.format, c.value), c.text);
  expectText(formatText("%lld", INT64_MIN), "-9223372036854775808");
  expectText(formatText("%llu", UINT64_MAX), "18446744073709551615");
  expectText(formatText("%.0llu", UINT64_MAX), "18446744073709551615");
  expectText(formatText("%#llx", 0x123456789abcdef0ULL), "0x123456789abcdef0");
  expectText(formatText("%#llo", 1ULL << 63), "01000000000000000000000");
}

TEST(FormatEngine, Pointers) {
  void* address = reinterpret_cast<void*>(0x1000);
  expectText(formatText("%p", address), "1000");
  expectText(formatText("%#P", address), "0X1000");
  expectText(formatText("%#p", static_cast<void*>(nullptr)), "0");
  expectText(formatText("%8p|", address), "    1000|");
}

TEST(FormatEngine, Strings) {
  expectText(formatText("%.*S", 3, units(kAbcdef)), "abc");
  expectText(formatText("%S", units(kAbcdef)), "<<%S>>");
  // S without a precision has read its pointer: the next directive reads the next argument.
  expectText(formatText("%S%d", units(kAbcdef), 7), "<<%S>>7");
  expectText(formatText("%.2s", units(kAbc)), "ab");
  expectText(formatText("%s", static_cast<const QMChar*>(nullptr)), "");
  expectText(formatText("%5s", units(kAb)), "   ab");
  expectText(formatText("%-5s|", units(kAb)), "ab   |");
  expectText(formatText("%05s", units(kAb)), "   ab");
  expectText(formatText("%.9s", units(kAbc)), "abc");
  expectText(formatText("%hs|%.2hs|%.3hS|%4hs", "bytes", "xyz", "abcdef", "q"), "bytes|xy|abc|   q");
  expectText(formatText("%.*S", -1, units(kAbc)), "<<%.*S>>");
  expectText(formatText("%c%C%hc%Lc|%3c|%-3c|", 'a', 0x263A, 'b', 'c', 'd', 'e'), "a\u263Abc|  d|e  |");
}

TEST(FormatEngine, StarWidthAndPrecision) {
  expectText(formatText("%*d|", 5, 42), "   42|");
  expectText(formatText("%*d|", -5, 42), "42   |");
  expectText(formatText("%.*d", 4, 42), "0042");
  expectText(formatText("%.*d", -4, 42), "42");
  expectText(formatText("%*.*f", 8, 2, 3.14159), "    3.14");
  // Left-justified by a negative width: the zero flag has no front to pad.
  expectText(formatText("%0*d|%0*.1f|", -5, 42, -6, 2.5), "42   |2.5   |");
}

TEST(FormatEngine, PositionalArguments) {
  expectText(formatText("%2$s-%1$s", units(kA), units(kB)), "b-a");
  expectText(formatText("%1$*2$d", 42, 5), "   42");
  expectText(formatText("%1$.*2$f", 2.5, 3), "2.500");
  expectText(formatText("x%1$d y%1$d z", 7), "x7 y7 z");
  expectText(formatText("%3$lld %1$c %2$.1f", 'q', 0.25, 123456789012LL), "123456789012 q 0.3");
  // An argument after a gap is not read: it formats as zero.
  expectText(formatText("%1$d %3$d", 1, 2, 3), "1 0");
  expectText(formatText("%1$d %3$f|%3$s|", 1, 2, 3), "1 0.000000||");
  // All ten numbers, read in number order whatever order they are used in.
  expectText(formatText("%10$d%9$d%8$d%7$d%6$d%5$d%4$d%3$d%2$d%1$d", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), "10987654321");
  // A sequential directive has no argument number to read in a positional format.
  expectText(formatText("%1$d %d %%", 1, 2), "1 <<%d>> %");
  // Nor has a plain "*" in a positional directive, or a positional width without an argument number.
  expectText(formatText("%1$d|%2$d|%1$*d|%1$.*d|%*2$d|%.*2$d|%*2$%", 1, 2),
             "1|2|<<%1$*d>>|<<%1$.*d>>|<<%*2$d>>|<<%.*2$d>>|<<%*2$%>>");
  // A malformed positional directive uses no argument: 1 is not read, so reading stops before 2.
  expectText(formatText("%1$hd %2$d", 1, 2), "<<%1$hd>> 0");
}

// One positional argument serving directives of several kinds is read as the
// highest kind; an integer directive truncates a floating value toward zero
// (not-a-number: 0; beyond 64 bits: the end of the range), a 32-bit directive
// takes the low 32 bits of a 64-bit integer.
TEST(FormatEngine, OneArgumentReadAsAnotherKind) {
  struct Case {
    const char* format;
    double value;
    const char* text;
  } const cases[] = {
      {"%1$d|%1$lld|%1$.2f", 2.75, "2|2|2.75"},
      {"%1$d|%1$lld|%1$.2f", -2.75, "-2|-2|-2.75"},
      {"%1$d|%1$lld|%1$f", __builtin_nan(""), "0|0|nan"},
      {"%1$lld|%1$.0e", 1e300, "9223372036854775807|1e+300"},
      {"%1$lld|%1$.0e", -1e300, "-9223372036854775808|-1e+300"},
      {"%1$lld|%1$f", __builtin_inf(), "9223372036854775807|inf"},
      {"%1$lld|%1$.0f", 9223372036854775808.0, "9223372036854775807|9223372036854775808"},
      {"%1$lld|%1$.0f", -9223372036854775808.0, "-9223372036854775808|-9223372036854775808"},
      {"%1$lld|%1$.0f", 9223372036854774784.0, "9223372036854774784|9223372036854774784"},
      {"%1$p|%1$x|%1$.1f", 4096.5, "1000|1000|4096.5"},
      // A pointer is its 32-bit address, whatever the 64 bits its value was truncated to.
      {"%1$p|%1$#P|%1$llx|%1$.1f", 4294971392.5, "1000|0X1000|100001000|4294971392.5"},
  };
  for (const Case& c : cases) expectText(formatText(c.format, c.value), c.text);
  expectText(formatText("%1$d|%1$lld|%1$Lf", 2.75L), "2|2|2.750000");
  expectText(formatText("%1$lld|%1$Le", 1e30L), "9223372036854775807|1.000000e+30");
  expectText(formatText("%1$lld|%1$Lf", -1e4000L), "-9223372036854775808|-inf");
  expectText(formatText("%1$lld|%1$Lf", __builtin_nanl("")), "0|nan");
  expectText(formatText("%1$d|%1$x|%1$lld", 4294967301LL), "5|5|4294967301");
  // A width or precision from a floating argument.
  expectText(formatText("%2$*1$d|%1$.1f", 5.9, 42), "   42|5.9");
  expectText(formatText("%1$.1f|%2$.*1$d", 3.5, 7), "3.5|007");
}

TEST(FormatEngine, BadPositionalNumbers) {
  for (const char* format : {"%11$d", "%*5d", "%1$*11$d", "%.*0$d", "ab%*12$d"}) {
    const Formatted f = formatText(format, 1, 2);
    EXPECT_EQ(f.status, QM_E_BADFORMAT) << format;
    EXPECT_EQ(f.length, 0) << format;
  }
  // A leading 0 is a flag: "%0$d" is a zero flag and the conversion "$".
  expectText(formatText("%0$d", 1), "<<%0$>>d");
  // Numbers too long for 32 bits saturate and are refused, never wrapped.
  EXPECT_EQ(formatText("%4294967297$d", 1).status, QM_E_BADFORMAT);
}

TEST(FormatEngine, Truncation) {
  Formatted f = formatWith(3, U"abcdef");
  EXPECT_EQ(f.status, QM_E_TRUNCATED);
  EXPECT_EQ(f.length, 6);
  EXPECT_EQ(f.text, "");
  f = formatWith(6, U"abcdef");
  EXPECT_EQ(f.status, QM_OK);
  EXPECT_EQ(f.text, "abcdef");
  f = formatWith(4, U"ab%dcd", 123);
  EXPECT_EQ(f.status, QM_E_TRUNCATED);
  EXPECT_EQ(f.length, 7);
  EXPECT_EQ(f.text, "ab");
  // A digit run, a character or a sign that does not fit is not written either.
  struct Piece {
    const char32_t* format;
    int32_t capacity, length;
  } const pieces[] = {{U"ab%x", 3, 6}, {U"ab%c", 2, 3}, {U"ab%+x", 2, 6}, {U"ab%+d", 2, 7}};
  for (const Piece& c : pieces) {
    f = formatWith(c.capacity, c.format, 0x1234);
    EXPECT_EQ(f.status, QM_E_TRUNCATED) << c.capacity;
    EXPECT_EQ(f.text, "ab");
    EXPECT_EQ(f.length, c.length);
  }
  // After a piece that did not fit, a later small piece is not written either.
  f = formatWith(5, U"ab%dc", 1234);
  EXPECT_EQ(f.text, "ab");
  EXPECT_EQ(f.length, 7);
  // Capacity 0 sizes the buffer.
  f = formatWith(0, U"%s=%05.1f", units(kAbc), 2.25);
  EXPECT_EQ(f.status, QM_E_TRUNCATED);
  EXPECT_EQ(f.length, 9);
  EXPECT_EQ(f.text, "");
  EXPECT_EQ(formatWith(0, U"").status, QM_OK);
  // Without a buffer only the length comes back, whatever the capacity says.
  const std::u32string format = U"%d-%d";
  int32_t length = -1;
  EXPECT_EQ(qmzFormatBuff(nullptr, units(format), 0, nullptr, 100, &length, 12, 345), QM_E_TRUNCATED);
  EXPECT_EQ(length, 6);
}

TEST(FormatEngine, HugeLengthsAreRefusedNotWrapped) {
  QMChar buffer[8];
  int32_t length = -1;
  const std::u32string cases[] = {U"%.2147483647dx", U"%2147483647d%d", U"%.2147483647f", U"%.2147483646e",
                                  U"%99999999999d%99999999999d"};
  for (const std::u32string& format : cases) {
    length = -1;
    EXPECT_EQ(qmzFormatBuff(nullptr, units(format), 0, buffer, 8, &length, 1, 2), QM_E_BADPARM) << utf8(format);
    EXPECT_EQ(length, 0);
  }
  // Just inside the limit the full length is reported.
  const std::u32string atLimit = U"%.2147483647d";
  EXPECT_EQ(qmzFormatBuff(nullptr, units(atLimit), 0, buffer, 8, &length, 1), QM_E_TRUNCATED);
  EXPECT_EQ(length, INT32_MAX);
  // A width of -2^31 from an argument: left-justified over 2^31 - 1 places, never negated past the range.
  const std::u32string minimumWidth = U"%*d";
  buffer[0] = 0;
  EXPECT_EQ(qmzFormatBuff(nullptr, units(minimumWidth), 0, buffer, 8, &length, INT32_MIN, 7), QM_E_TRUNCATED);
  EXPECT_EQ(length, INT32_MAX);
  EXPECT_EQ(buffer[0], QMChar{'7'});
  const std::u32string nearLimit = U"%.2147483640f";
  EXPECT_EQ(qmzFormatBuff(nullptr, units(nearLimit), 0, buffer, 8, &length, 1.0), QM_E_TRUNCATED);
  EXPECT_EQ(length, 2147483642);
}

TEST(FormatEngine, FormatEndsAtZeroUnitWhenLengthIsZero) {
  const QMChar format[] = {'a', '%', 'd', 0, 'z'};
  QMChar buffer[8];
  int32_t length = -1;
  EXPECT_EQ(qmzFormatBuff(nullptr, format, 0, buffer, 8, &length, 9), QM_OK);
  EXPECT_EQ(utf8(buffer, static_cast<uint32_t>(length)), "a9");
  EXPECT_EQ(qmzFormatBuff(nullptr, format, -1, buffer, 8, &length), QM_E_BADPARM);
}

TEST(FormatEngine, RefusedParametersNoRoomAndNoLengthOut) {
  const std::u32string format = U"a%db";
  const std::u32string empty;
  // A negative format length or a null format with a length is refused; a
  // negative capacity fits no text, not even the empty one, and reports its
  // full length.  Nothing is written in any of them.
  struct Case {
    const QMChar* format;
    int32_t formatLength, capacity;
    QMStatus status;
    int32_t length;
  } const cases[] = {
      {units(format), -1, 8, QM_E_BADPARM, 0},        {units(format), INT32_MIN, 8, QM_E_BADPARM, 0},
      {nullptr, 4, 8, QM_E_BADPARM, 0},                {nullptr, 1, 0, QM_E_BADPARM, 0},
      {nullptr, 0, 8, QM_OK, 0},                       {units(format), 0, -1, QM_E_TRUNCATED, 3},
      {units(format), 4, INT32_MIN, QM_E_TRUNCATED, 3}, {units(empty), 0, -1, QM_E_TRUNCATED, 0},
  };
  for (const Case& c : cases) {
    QMChar buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), QMChar{0xEEEE});
    int32_t length = -1;
    EXPECT_EQ(qmzFormatBuff(nullptr, c.format, c.formatLength, buffer, c.capacity, &length, 7), c.status)
        << (c.format != nullptr) << " " << c.formatLength << " " << c.capacity;
    EXPECT_EQ(length, c.length);
    EXPECT_TRUE(std::all_of(std::begin(buffer), std::end(buffer), [](QMChar unit) { return unit == 0xEEEE; }));
  }
  // The length out-parameter may be null: the text and the status are the same.
  QMChar buffer[8] = {};
  EXPECT_EQ(qmzFormatBuff(nullptr, units(format), 0, buffer, 8, nullptr, 7), QM_OK);
  EXPECT_EQ(utf8(buffer, 3), "a7b");
  EXPECT_EQ(qmzFormatBuff(nullptr, units(format), 0, buffer, 2, nullptr, 7), QM_E_TRUNCATED);
  const std::u32string bad = U"%11$d";
  EXPECT_EQ(qmzFormatBuff(nullptr, units(bad), 0, buffer, 8, nullptr, 7), QM_E_BADFORMAT);
}

TEST(FormatEngine, LocaleDecimalPoint) {
  static QMLocaleData data{};
  data.decimalPoint = ',';
  QMLocaleContext context{};
  context.data = &data;
  const std::u32string format = U"%.2f %g";
  QMChar buffer[32];
  int32_t length = 0;
  ASSERT_EQ(qmzFormatBuff(&context, units(format), 0, buffer, 32, &length, 3.14159, 0.5), QM_OK);
  EXPECT_EQ(utf8(buffer, static_cast<uint32_t>(length)), "3,14 0,5");
  context.data = nullptr;
  ASSERT_EQ(qmzFormatBuff(&context, units(format), 0, buffer, 32, &length, 3.14159, 0.5), QM_OK);
  EXPECT_EQ(utf8(buffer, static_cast<uint32_t>(length)), "3.14 0.5");
}

TEST(FormatEngine, FloatSignsAndSpecialValues) {
  double missing;
  const uint64_t missingBits = 0xFFFFFD0000000000ULL;
  std::memcpy(&missing, &missingBits, sizeof missing);
  expectText(formatText("%f|%+f|% .1f", -1.5, 2.0, 0.25), "-1.500000|+2.000000| 0.3");
  expectText(formatText("%f|%.1f", -0.0, -0.04), "0.000000|-0.0");
  expectText(formatText("%f|%E|%+g|%5f|%05f", -__builtin_inf(), __builtin_inf(), __builtin_nan(""), __builtin_inf(),
                        -__builtin_inf()),
             "-inf|INF|+nan|  inf| -inf");
  expectText(formatText("%f|%+f|%05f", missing, missing, missing), ".A|+.A|   .A");
  expectText(formatText("%08.2f|%-8.2f|%+08.2f", -3.14159, 3.14159, 3.14159), "-0003.14|3.14    |+0003.14");
  expectText(formatText("%Lf|%Le", 1.25L, 1e-4000L * 1e-900L), "1.250000|0.000000e+00");
  expectText(formatText("%1$d %1$f", 2.75), "2 2.750000");
  expectText(formatText("%#g|%#.0f|%05f|%-05.1f|", 0.5, 2.5, __builtin_nan(""), 2.5), "0.500000|3.|  nan|2.5  |");
}

}  // namespace
}  // namespace qmtest
