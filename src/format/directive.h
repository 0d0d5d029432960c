// The directive grammar of the format engine as data: which conversion a
// character names, how length modifiers follow one another, and which
// argument kind each valid modifier and conversion pair reads.  A pair the
// table marks kInvalid makes the directive malformed.
#pragma once

#include <cstdint>

#include "qmioe/host.h"

namespace ioe::fmt {

// What a conversion produces.
enum Class : uint8_t {
  kBadConversion,
  kSigned,         // d i
  kUnsigned,       // u o x X
  kPointer,        // p P
  kCharacter,      // c C
  kString,         // s: up to the first 0 unit (or precision units)
  kCountedString,  // S: exactly precision units
  kFloat,          // e E f g G
  kPercent,        // %
  kClasses
};

// Length modifiers; kModifierEnd ends the modifier.
enum Modifier : uint8_t { kNoModifier, kShort, kLong, kLongLong, kLongDouble, kModifiers, kModifierEnd = kModifiers };

// Argument kinds in ascending rank (a positional argument used by several
// directives keeps the highest).  kNoArgument: the directive reads none.
enum ArgKind : uint8_t {
  kNoArgument,
  kCharacterArg,
  kInt,
  kLongArg,
  kLongLongArg,
  kPointerArg,
  kDouble,
  kLongDoubleArg,
  kInvalid
};

struct ConversionInfo {
  Class kind = kBadConversion;
  uint8_t base = 10;
  bool upper = false;
  QMChar floating = 0;  // 'e', 'f' or 'g' for the floating conversions
};

constexpr auto kConversions = [] {
  struct Table {
    ConversionInfo at[128];
  } table{};
  auto set = [&](char c, Class kind, uint8_t base = 10, bool upper = false, char floating = 0) {
    table.at[static_cast<unsigned char>(c)] = {kind, base, upper, static_cast<QMChar>(floating)};
  };
  set('d', kSigned);
  set('i', kSigned);
  set('u', kUnsigned);
  set('o', kUnsigned, 8);
  set('x', kUnsigned, 16);
  set('X', kUnsigned, 16, true);
  set('p', kPointer, 16);
  set('P', kPointer, 16, true);
  set('c', kCharacter);
  set('C', kCharacter);
  set('s', kString);
  set('S', kCountedString);
  set('e', kFloat, 10, false, 'e');
  set('E', kFloat, 10, true, 'e');
  set('f', kFloat, 10, false, 'f');
  set('g', kFloat, 10, false, 'g');
  set('G', kFloat, 10, true, 'g');
  set('%', kPercent);
  return table;
}();

inline const ConversionInfo& conversionOf(QMChar c) {
  static constexpr ConversionInfo kBad{};
  return c < 128 ? kConversions.at[c] : kBad;
}

// The modifier reader: the state so far and the next character ('h', 'l',
// 'L' as columns 0 to 2) give the next state.
constexpr Modifier kModifierNext[kModifiers][3] = {
    /* none */ {kShort, kLong, kLongDouble},
    /* h    */ {kModifierEnd, kModifierEnd, kModifierEnd},
    /* l    */ {kModifierEnd, kLongLong, kModifierEnd},
    /* ll   */ {kModifierEnd, kModifierEnd, kModifierEnd},
    /* L    */ {kModifierEnd, kModifierEnd, kModifierEnd},
};

constexpr int modifierColumn(QMChar c) { return c == 'h' ? 0 : c == 'l' ? 1 : c == 'L' ? 2 : -1; }

// The argument each valid pair reads.  Columns: none, h, l, ll, L.
constexpr ArgKind kArgKind[kClasses][kModifiers] = {
    /* bad        */ {kInvalid, kInvalid, kInvalid, kInvalid, kInvalid},
    /* d i        */ {kInt, kInvalid, kLongArg, kLongLongArg, kInvalid},
    /* u o x X    */ {kInt, kInvalid, kLongArg, kLongLongArg, kInvalid},
    /* p P        */ {kPointerArg, kInvalid, kInvalid, kInvalid, kInvalid},
    /* c C        */ {kCharacterArg, kCharacterArg, kInvalid, kInvalid, kCharacterArg},
    /* s          */ {kPointerArg, kPointerArg, kInvalid, kInvalid, kInvalid},
    /* S          */ {kPointerArg, kPointerArg, kInvalid, kInvalid, kInvalid},
    /* e E f g G  */ {kDouble, kInvalid, kInvalid, kInvalid, kLongDoubleArg},
    /* %          */ {kNoArgument, kInvalid, kInvalid, kInvalid, kInvalid},
};

// Flags.
constexpr uint8_t kLeft = 1, kPlus = 2, kBlank = 4, kAlternate = 8, kZero = 16;
constexpr int flagOf(QMChar c) {
  return c == '-' ? kLeft : c == '+' ? kPlus : c == ' ' ? kBlank : c == '#' ? kAlternate : c == '0' ? kZero : 0;
}

constexpr int32_t kPositionalArguments = 10;
constexpr int32_t kSequentialStar = -1;  // a width or precision from the next argument

// One directive as parsed: no argument is read here.
struct Directive {
  int32_t start = 0;  // the "%"
  int32_t end = 0;    // after the last character read (at most the format's length)
  QMChar conversion = 0;
  ConversionInfo info;
  Modifier modifier = kNoModifier;
  ArgKind kind = kInvalid;  // kInvalid: malformed
  uint8_t flags = 0;
  int32_t argument = 0;    // 1 to 10 positional, 0 sequential
  int32_t width = -1;      // -1: none
  int32_t widthFrom = 0;   // kSequentialStar, a positional number, or 0 (digits)
  int32_t precision = -1;  // -1: none
  int32_t precisionFrom = 0;
  bool badNumber = false;  // a positional number outside 1 to 10, or "*" digits without "$"

  bool positional() const { return argument > 0 || widthFrom > 0 || precisionFrom > 0; }
  bool malformed() const { return kind == kInvalid; }
};

// Parses the directive at format[start] == '%' into d (as constructed); a
// character past the end of the format reads as 0.
void parseDirective(const QMChar* format, int32_t length, int32_t start, Directive& d);

}  // namespace ioe::fmt
