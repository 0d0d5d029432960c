// Integer, character and string directives against glibc's swprintf, over
// random combinations of flags, widths, precisions and modifiers where the
// two conventions agree (wchar_t is 32 bits here, like QMChar).  Left out:
// "0" together with a precision (the C library then pads with blanks), "#"
// with "0" for x and X (the C library puts 0x before the zeros), "#" for o
// with a value of 0 and a precision of 0 (the C library still writes "0"),
// pointers (the C library always writes 0x), and a long long 0 with "0" and
// no width (glibc's wide printf on i386 drops the digit: "%0llu" of 0 gives
// nothing).
#include <algorithm>
#include <cwchar>
#include <random>
#include <string>
#include <vector>

#include "format/format_fixture.h"

namespace qmtest {
namespace {

struct Piece {
  std::string format;
  enum { kInt, kLongLong, kString, kChar } kind;
  int32_t i = 0;
  long long ll = 0;
};

const wchar_t* const kWideStrings[] = {L"", L"a", L"hello", L"\u00E9t\u00E9", L"a longer string of text"};

std::string makeDirective(std::mt19937& random, Piece& piece) {
  const char conversions[] = "diuoxXsc";
  const char conversion = conversions[random() % 8];
  std::string flags;
  for (char flag : std::string("-+ #0"))
    if (random() % 4 == 0) flags.push_back(flag);
  const bool numeric = conversion != 's' && conversion != 'c';
  int width = random() % 3 == 0 ? -1 : static_cast<int>(random() % 14);
  int precision = random() % 3 == 0 ? -1 : static_cast<int>(random() % 14);
  if (!numeric) {
    flags.erase(std::remove_if(flags.begin(), flags.end(), [](char f) { return f != '-'; }), flags.end());
    if (conversion == 'c') precision = -1;
  }
  if (precision >= 0 && flags.find('0') != std::string::npos) flags.erase(flags.find('0'), 1);
  const bool hex = conversion == 'x' || conversion == 'X';
  if (hex && flags.find('#') != std::string::npos && flags.find('0') != std::string::npos)
    flags.erase(flags.find('0'), 1);
  std::string modifier;
  if (numeric) modifier = random() % 3 == 0 ? "ll" : random() % 2 ? "l" : "";
  // Edges of the digit count (powers of ten and one below) and of the types.
  const int64_t special[] = {0,          1,         -1,         INT32_MIN,  INT32_MAX, INT64_MIN, INT64_MAX,
                             9,          10,        99,         100,        255,       999999999, 1000000000,
                             -999999999, 4294967295, 9999999999, 10000000000};
  constexpr size_t kSpecials = sizeof special / sizeof special[0];
  const int64_t value = random() % 3 == 0 ? special[random() % kSpecials]
                                          : static_cast<int64_t>((uint64_t{random()} << 32) | random()) >>
                                                (random() % 60);
  if (conversion == 'o' && flags.find('#') != std::string::npos && precision == 0 &&
      (modifier == "ll" ? value == 0 : static_cast<int32_t>(value) == 0))
    precision = 1;
  if (modifier == "ll" && value == 0 && width <= 0) {
    flags.erase(std::remove(flags.begin(), flags.end(), '0'), flags.end());
    width = -1;
  }
  std::string text(1, '%');
  text.append(flags);
  if (width >= 0) text.append(std::to_string(width));
  if (precision >= 0) text.append(1, '.').append(std::to_string(precision));
  if (conversion == 's') {
    piece.kind = Piece::kString;
    piece.i = static_cast<int32_t>(random() % 5);
  } else if (conversion == 'c') {
    piece.kind = Piece::kChar;
    piece.i = static_cast<int32_t>(0x20 + random() % 0x2000);
  } else if (modifier == "ll") {
    piece.kind = Piece::kLongLong;
    piece.ll = value;
  } else {
    piece.kind = Piece::kInt;
    piece.i = static_cast<int32_t>(value);
  }
  piece.format = text.append(modifier).append(1, conversion);
  return piece.format;
}

std::u32string toQM(const std::wstring& text) { return std::u32string(text.begin(), text.end()); }

TEST(FormatAgainstSwprintf, IntegerStringAndCharacterDirectives) {
  std::mt19937 random(12);
  int failures = 0;
  for (int round = 0; round < 20000; ++round) {
    Piece piece;
    const std::string directive = makeDirective(random, piece);
    std::string format(1, '<');
    format.append(directive).append(1, '>');
    // The C library names the wide string and character directives ls and lc.
    const bool wide = piece.kind == Piece::kString || piece.kind == Piece::kChar;
    std::string wideFormat(1, '<');
    wideFormat.append(directive, 0, directive.size() - 1);
    if (wide) wideFormat.append(1, 'l');
    wideFormat.append(1, directive.back()).append(1, '>');
    const std::wstring wformat(wideFormat.begin(), wideFormat.end());
    wchar_t expected[256];
    Formatted got;
    int n = -1;
    switch (piece.kind) {
      case Piece::kInt:
        n = std::swprintf(expected, 256, wformat.c_str(), piece.i);
        got = formatText(format, piece.i);
        break;
      case Piece::kLongLong:
        n = std::swprintf(expected, 256, wformat.c_str(), piece.ll);
        got = formatText(format, piece.ll);
        break;
      case Piece::kString:
        n = std::swprintf(expected, 256, wformat.c_str(), kWideStrings[piece.i]);
        got = formatText(format, reinterpret_cast<const QMChar*>(kWideStrings[piece.i]));
        break;
      case Piece::kChar:
        n = std::swprintf(expected, 256, wformat.c_str(), static_cast<wint_t>(piece.i));
        got = formatText(format, piece.i);
        break;
    }
    ASSERT_GE(n, 0) << format;
    const std::string want = utf8(toQM(std::wstring(expected, static_cast<size_t>(n))));
    if ((got.text != want || got.length != n || got.status != QM_OK) && ++failures <= 20)
      ADD_FAILURE() << format << "\n  got      " << got.text << "\n  expected " << want;
  }
  EXPECT_EQ(failures, 0);
}

TEST(FormatAgainstSwprintf, MixedFormats) {
  const std::wstring name = L"qmioe";
  const std::u32string qmName = toQM(name);
  wchar_t expected[256];
  const int n = std::swprintf(expected, 256, L"%s=%-6d|%+.3lld|%#X|%5.2ls|%lc%%|%010u", "x", -42, 77LL, 255U,
                              name.c_str(), L'z', 123456U);
  const Formatted got = formatText("%hs=%-6d|%+.3lld|%#X|%5.2s|%c%%|%010u", "x", -42, 77LL, 255U, units(qmName),
                                   static_cast<int32_t>('z'), 123456U);
  EXPECT_EQ(got.text, utf8(toQM(std::wstring(expected, static_cast<size_t>(n)))));
}

}  // namespace
}  // namespace qmtest
