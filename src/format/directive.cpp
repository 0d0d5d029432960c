// The directive parser: the grammar's tables (directive.h) read by one
// small walk over the characters of a directive.
#include <cstdint>

#include "format/directive.h"

namespace ioe::fmt {

namespace {

constexpr int32_t kNumberLimit = INT32_MAX;

struct Cursor {
  const QMChar* format;
  int32_t length;
  int32_t at;
  QMChar peek() const { return at < length ? format[at] : 0; }
  QMChar next() { return at < length ? format[at++] : (++at, 0); }
  static bool digit(QMChar c) { return c >= '0' && c <= '9'; }
  // A run of digits, saturated at 2^31 - 1.
  int32_t number() {
    int64_t value = 0;
    while (digit(peek())) {
      value = value * 10 + (next() - '0');
      if (value > kNumberLimit) value = kNumberLimit;
    }
    return static_cast<int32_t>(value);
  }
};

// "*" then either a positional number closed by "$" or nothing.
void readStar(Cursor& cursor, Directive& d, int32_t& from) {
  cursor.next();
  if (!Cursor::digit(cursor.peek())) {
    from = kSequentialStar;
    return;
  }
  const int32_t number = cursor.number();
  if (cursor.peek() != '$' || number < 1 || number > kPositionalArguments) {
    d.badNumber = true;
    return;
  }
  cursor.next();
  from = number;
}

}  // namespace

void parseDirective(const QMChar* format, int32_t length, int32_t start, Directive& d) {
  d.start = start;
  // The common directive: "%" and its conversion alone.
  if (start + 1 < length && format[start + 1] != '%') {
    const ConversionInfo& info = conversionOf(format[start + 1]);
    if (info.kind != kBadConversion) {
      d.conversion = format[start + 1];
      d.info = info;
      d.kind = kArgKind[info.kind][kNoModifier];
      d.end = start + 2;
      return;
    }
  }
  Cursor cursor{format, length, start + 1};
  bool flagsAllowed = true;
  if (cursor.peek() >= '1' && cursor.peek() <= '9') {
    const int32_t number = cursor.number();
    if (cursor.peek() == '$') {
      cursor.next();
      if (number > kPositionalArguments) d.badNumber = true;
      d.argument = number;
    } else {
      d.width = number;  // digits without "$" are the width; no flags follow
      flagsAllowed = false;
    }
  }
  if (flagsAllowed) {
    while (const int flag = flagOf(cursor.peek())) {
      d.flags |= static_cast<uint8_t>(flag);
      cursor.next();
    }
    if (Cursor::digit(cursor.peek()))
      d.width = cursor.number();
    else if (cursor.peek() == '*')
      readStar(cursor, d, d.widthFrom);
  }
  if (d.flags & kLeft) d.flags &= static_cast<uint8_t>(~kZero);
  if (d.flags & kPlus) d.flags &= static_cast<uint8_t>(~kBlank);
  if (!d.badNumber && cursor.peek() == '.') {
    cursor.next();
    if (cursor.peek() == '*')
      readStar(cursor, d, d.precisionFrom);
    else
      d.precision = cursor.number();
  }
  if (!d.badNumber) {
    Modifier state = kNoModifier;
    for (int column; (column = modifierColumn(cursor.peek())) >= 0;) {
      const Modifier nextState = kModifierNext[state][column];
      if (nextState == kModifierEnd) break;
      state = nextState;
      cursor.next();
    }
    d.modifier = state;
    d.conversion = cursor.next();
    d.info = conversionOf(d.conversion);
    d.kind = kArgKind[d.info.kind][state];
    const bool decorated = d.flags != 0 || d.width >= 0 || d.widthFrom != 0 || d.precision >= 0 ||
                           d.precisionFrom != 0 || d.argument != 0;
    if (d.info.kind == kPercent && decorated) d.kind = kInvalid;
    // A positional directive reads its value by number: without one (only a
    // positional width or precision) it has nothing to read, and a plain "*"
    // in it has no place to come from.  ("%" with either is malformed above.)
    const bool mixedStars = d.widthFrom == kSequentialStar || d.precisionFrom == kSequentialStar;
    if (d.positional() && (mixedStars || d.argument == 0)) d.kind = kInvalid;
  }
  d.end = cursor.at < length ? cursor.at : length;
}

}  // namespace ioe::fmt
