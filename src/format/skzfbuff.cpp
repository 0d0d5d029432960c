// The format engine: literal pieces and directives written through one
// sticky output.  Every piece is written whole or not at all; its full
// length counts toward the total in either case, and once a piece did not
// fit nothing later is written.  Lengths are summed in 64 bits, so no
// width, precision or text can wrap the total; a total past 2^31 - 1 is
// refused.
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "format/digits.h"
#include "format/directive.h"
#include "format/float_text.h"
#include "qmioe/format.h"
#include "qmioe/runtime.h"

namespace ioe::fmt {

namespace {

// One argument value as read from the argument list, by kind.
struct Value {
  ArgKind kind = kNoArgument;  // kNoArgument: empty, reads as zero
  union {
    int64_t integer;  // character, int, long (sign-extended), long long; a pointer zero-extended
    double real;
    long double extended;
  };
  Value() : integer(0) {}
};

void readValue(va_list& args, ArgKind kind, Value& value) {
  value.kind = kind;
  value.integer = 0;
  switch (kind) {
    case kCharacterArg:
    case kInt:
    case kLongArg:
      value.integer = va_arg(args, int32_t);
      break;
    case kLongLongArg:
      value.integer = va_arg(args, long long);
      break;
    case kPointerArg:
      value.integer = static_cast<int64_t>(reinterpret_cast<uintptr_t>(va_arg(args, void*)));
      break;
    case kDouble:
      value.real = va_arg(args, double);
      break;
    case kLongDoubleArg:
      value.extended = va_arg(args, long double);
      break;
    default:
      value.kind = kNoArgument;
      break;
  }
}

// A floating value truncated toward zero into 64 bits (not-a-number: 0; beyond the range: its end).
int64_t truncated(long double value) {
  if (!(value == value)) return 0;
  if (value >= 9223372036854775807.0L) return INT64_MAX;
  if (value <= -9223372036854775808.0L) return INT64_MIN;
  return static_cast<int64_t>(value);
}

int64_t asInteger(const Value& value) {
  if (value.kind == kDouble) return truncated(value.real);
  if (value.kind == kLongDoubleArg) return truncated(value.extended);
  return value.integer;
}

// A floating directive ranks its argument at least a double: the only other
// value it meets is an argument left unread after a gap, which is 0.
double asDouble(const Value& value) {
  if (value.kind == kDouble) return value.real;
  if (value.kind == kLongDoubleArg) return static_cast<double>(value.extended);
  return static_cast<double>(value.integer);
}

const void* asPointer(const Value& value) {
  return reinterpret_cast<const void*>(static_cast<uintptr_t>(static_cast<uint32_t>(asInteger(value))));
}

// The sticky output: a piece that does not fit sets truncated, and from then
// on pieces are only counted.
struct Output {
  QMChar* cursor;
  int32_t remaining;
  int64_t total = 0;
  bool truncated = false;

  // Room for a piece of n units, or null when it is not to be written.
  QMChar* take(int64_t n) {
    total += n;
    if (truncated) return nullptr;
    if (n > remaining) {
      truncated = true;
      remaining = 0;
      return nullptr;
    }
    QMChar* at = cursor;
    cursor += n;
    remaining -= static_cast<int32_t>(n);
    return at;
  }
  void text(const QMChar* from, int32_t n) {
    if (QMChar* at = take(n)) std::memcpy(at, from, static_cast<uint32_t>(n) * sizeof(QMChar));
  }
  void unit(QMChar c) {
    if (QMChar* at = take(1)) *at = c;
  }
  void fill(QMChar c, int64_t n) {
    if (n <= 0) return;
    if (QMChar* at = take(n))
      for (int64_t i = 0; i < n; ++i) at[i] = c;
  }
};

constexpr QMChar kOpen[2] = {'<', '<'};
constexpr QMChar kClose[2] = {'>', '>'};

class Engine {
 public:
  Engine(const QMLocaleContext* locale, const QMChar* format, int32_t length, QMChar* buffer, int32_t capacity)
      : locale_(locale), format_(format), length_(length), out_{buffer, capacity} {}

  QMStatus run(va_list& args);
  const Output& output() const { return out_; }

 private:
  // The first "%" at or after from that is not the format's last character; length_ when none.
  int32_t nextPercent(int32_t from) const {
    for (int32_t i = from; i < length_ - 1; ++i)
      if (format_[i] == '%') return i;
    return length_;
  }
  void literal(int32_t from, int32_t to) {
    if (to > from) out_.text(format_ + from, to - from);
  }
  QMStatus sequential(int32_t first, va_list& args);
  QMStatus positional(int32_t first, va_list& args);
  void size(const Directive& d, int32_t width, int32_t precision);
  void format(const Directive& d, const Value& value);
  void malformed(const Directive& d);
  void integer(const Directive& d, const Value& value);
  void plainInteger(const ConversionInfo& info, uint32_t bits);
  void floating(const Directive& d, const Value& value);
  void string(const Directive& d, const Value& value);
  void pad(int64_t produced, QMChar with);
  void padFront(QMChar sign, int64_t produced, bool zeros);

  const QMLocaleContext* locale_;
  const QMChar* format_;
  int32_t length_;
  Output out_;
  int32_t width_ = -1;      // resolved for the directive being formatted
  int32_t precision_ = -1;  // resolved; -1: none
  bool left_ = false;
};

void Engine::malformed(const Directive& d) {
  out_.text(kOpen, 2);
  literal(d.start, d.end);
  out_.text(kClose, 2);
}

// Blanks or zeros for the rest of the width; produced counts what the directive wrote.
void Engine::pad(int64_t produced, QMChar with) {
  if (width_ > produced) out_.fill(with, width_ - produced);
}

// What goes before a right-justified number: zero padding after its sign, or
// blanks before it.
void Engine::padFront(QMChar sign, int64_t produced, bool zeros) {
  if (zeros) {
    if (sign != 0) out_.unit(sign);
    pad(produced, '0');
    return;
  }
  if (!left_) pad(produced, ' ');
  if (sign != 0) out_.unit(sign);
}

void Engine::integer(const Directive& d, const Value& value) {
  const ConversionInfo& info = d.info;
  // Only "ll" is 64 bits; a pointer is its 32-bit address.
  const bool wide = d.kind == kLongLongArg;
  if (!wide && d.flags == 0 && width_ < 0 && precision_ < 0)
    return plainInteger(info, static_cast<uint32_t>(asInteger(value)));
  const int64_t raw = asInteger(value);
  uint64_t magnitude;
  QMChar sign = 0;
  if (info.kind == kSigned) {
    const int64_t v = wide ? raw : static_cast<int32_t>(raw);
    magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    sign = v < 0 ? '-' : (d.flags & kPlus) ? '+' : (d.flags & kBlank) ? ' ' : 0;
  } else {
    magnitude = wide ? static_cast<uint64_t>(raw) : static_cast<uint32_t>(raw);
  }
  const int32_t precision = precision_ < 0 ? 1 : precision_;
  QMChar scratch[kMaxIntegerDigits + 1];
  QMChar* const end = scratch + kMaxIntegerDigits + 1;
  int32_t digits = 0;
  if (magnitude != 0 || precision > 0) digits = unsignedDigits(magnitude, info.base, info.upper, end);
  // "#" with octal: a "0" that counts as the first digit; with hexadecimal: 0x, not a digit.
  const bool alternate = (d.flags & kAlternate) && magnitude != 0;
  if (alternate && info.base == 8) end[-++digits] = '0';
  const int32_t prefix = alternate && info.base == 16 ? 2 : 0;
  const int32_t run = digits > precision ? digits : precision;  // at most 2^31 - 1
  const int64_t produced = int64_t{sign != 0} + prefix + run;
  padFront(sign, produced, (d.flags & kZero) && !left_);
  if (prefix != 0) {
    out_.unit('0');
    out_.unit(info.upper ? 'X' : 'x');
  }
  if (QMChar* at = out_.take(run)) {
    const int32_t fill = run - digits;
    for (int32_t i = 0; i < fill; ++i) at[i] = '0';
    for (int32_t i = 0; i < digits; ++i) at[fill + i] = end[i - digits];
  }
  if (left_) pad(produced, ' ');
}

// A 32-bit integer without flags, width or precision: a sign and the digits.
// Inline in its callers: the commonest directive should cost no call.
inline __attribute__((always_inline)) void Engine::plainInteger(const ConversionInfo& info, uint32_t bits) {
  const bool negative = info.kind == kSigned && static_cast<int32_t>(bits) < 0;
  const uint32_t magnitude = negative ? 0 - bits : bits;
  if (negative) out_.unit('-');
  if (info.base == 10) {
    // Decimal digits go straight to their place in the output.
    const int32_t count = decimalCount(magnitude);
    if (QMChar* at = out_.take(count)) decimalBackwards(magnitude, at + count);
    return;
  }
  QMChar scratch[kMaxIntegerDigits];
  QMChar* const end = scratch + kMaxIntegerDigits;
  const int32_t digits = digitsIn<uint32_t>(magnitude, info.base, info.upper ? UpTable : LowTable, end);
  if (QMChar* at = out_.take(digits))
    for (int32_t i = 0; i < digits; ++i) at[i] = end[i - digits];
}

// Kept out of line: its text plan is a large work area that the other
// directives should not pay for in their stack frame.
__attribute__((noinline)) void Engine::floating(const Directive& d, const Value& value) {
  // A missing value (its top two bytes 0xFF) is a not-a-number value: it is
  // never below 0, so it gets no "-", and is not finite, so it gets no zeros.
  double v = asDouble(value);
  QMChar sign = 0;
  if (v < 0) {
    sign = '-';
    v = -v;
  } else if (d.flags & kPlus) {
    sign = '+';
  } else if (d.flags & kBlank) {
    sign = ' ';
  }
  FloatStyle style;
  style.conversion = d.info.floating;
  style.upper = d.info.upper;
  style.alternate = (d.flags & kAlternate) != 0;
  style.point = locale_ != nullptr && locale_->data != nullptr ? locale_->data->decimalPoint : QMChar{'.'};
  FloatText text;
  planFloat(v, style, precision_ < 0 ? 6 : precision_, text);
  const int64_t produced = (sign != 0) + text.length();
  // Zeros in front of "inf", "nan" or a missing value would read as a number: those get blanks.
  padFront(sign, produced, (d.flags & kZero) && !left_ && v <= 1.7976931348623157e308);
  if (QMChar* at = out_.take(text.length())) text.copyTo(at);
  if (left_) pad(produced, ' ');
}

void Engine::string(const Directive& d, const Value& value) {
  const void* pointer = asPointer(value);
  const bool bytes = d.modifier == kShort;
  uint32_t count = 0;
  if (pointer != nullptr) {
    if (d.info.kind == kCountedString) {
      count = static_cast<uint32_t>(precision_);
    } else if (precision_ >= 0) {
      const uint32_t found = bytes ? skMemScan(pointer, static_cast<uint32_t>(precision_), 0)
                                   : qmzspos(static_cast<const QMChar*>(pointer), precision_, 0);
      count = found == QM_NOT_FOUND ? static_cast<uint32_t>(precision_) : found;
    } else {
      count = bytes ? skStrLen(static_cast<const char*>(pointer)) : skStrTLen(static_cast<const QMChar*>(pointer));
    }
  }
  if (!left_) pad(count, ' ');
  if (QMChar* at = out_.take(count)) {
    if (bytes)
      skzfString(static_cast<const char*>(pointer), count, at, count, nullptr);
    else if (count != 0)
      std::memcpy(at, pointer, count * sizeof(QMChar));
  }
  if (left_) pad(count, ' ');
}

void Engine::format(const Directive& d, const Value& value) {
  if (d.malformed()) return malformed(d);
  switch (d.info.kind) {
    case kSigned:
    case kUnsigned:
    case kPointer:
      return integer(d, value);
    case kFloat:
      return floating(d, value);
    case kString:
    case kCountedString:
      // S reads exactly precision units: without a precision it is malformed (its pointer is read already).
      if (d.info.kind == kCountedString && precision_ < 0) return malformed(d);
      return string(d, value);
    case kCharacter: {
      if (!left_) pad(1, ' ');
      out_.unit(static_cast<QMChar>(asInteger(value)));
      if (left_) pad(1, ' ');
      return;
    }
    case kPercent:
      return out_.unit('%');
    default:
      return malformed(d);
  }
}

// Width and precision of a directive from digits or an argument: a negative
// width means left-justified, a negative precision none.
struct Sizes {
  int32_t width;
  int32_t precision;
  bool left;
};

Sizes resolve(const Directive& d, int32_t width, int32_t precision) {
  Sizes s{d.widthFrom != 0 ? width : d.width, d.precisionFrom != 0 ? precision : d.precision,
          (d.flags & kLeft) != 0};
  if (s.width < 0 && d.widthFrom != 0) {
    s.left = true;
    s.width = s.width == INT32_MIN ? INT32_MAX : -s.width;
  }
  if (s.precision < 0) s.precision = -1;
  return s;
}

// Sets the sizes of the directive about to be formatted.
void Engine::size(const Directive& d, int32_t width, int32_t precision) {
  const Sizes sizes = resolve(d, width, precision);
  width_ = sizes.width;
  precision_ = sizes.precision;
  left_ = sizes.left;
}

// A format without "$" has no positional directive: each directive reads
// the argument list as it goes (a width, a precision, then the value) and
// is formatted at once.  A "*" with digits but no "$" is refused there.
QMStatus Engine::sequential(int32_t first, va_list& args) {
  for (int32_t at = first; at < length_;) {
    // The commonest directive, "%" and an integer conversion alone, reads its
    // int and is written at once, as the general path below would write it.
    // A "%" found by nextPercent is never the format's last character.
    const ConversionInfo& quick = conversionOf(format_[at + 1]);
    if (quick.kind == kSigned || quick.kind == kUnsigned) {
      plainInteger(quick, static_cast<uint32_t>(va_arg(args, int32_t)));
      const int32_t end = at + 2;
      at = nextPercent(end);
      literal(end, at);
      continue;
    }
    Directive d;
    parseDirective(format_, length_, at, d);
    if (d.badNumber) return QM_E_BADFORMAT;
    const int32_t width = d.widthFrom == kSequentialStar ? va_arg(args, int32_t) : 0;
    const int32_t precision = d.precisionFrom == kSequentialStar ? va_arg(args, int32_t) : 0;
    size(d, width, precision);
    Value value;
    if (!d.malformed()) readValue(args, d.kind, value);
    format(d, value);
    at = nextPercent(d.end);
    literal(d.end, at);
  }
  return QM_OK;
}

// A format with "$": a scanning pass parses every directive before any
// argument is read, so that a bad number is refused first and the kind of
// each positional argument is known (a width or precision number makes its
// argument at least a long; several uses keep the highest kind).  The
// arguments are then read in number order, stopping at the first number no
// directive uses (later ones read as zero), and every piece is formatted.
// When no directive turned out positional the format is sequential after
// all.  In the positional form a directive without numbers has nothing to
// read and is written as malformed.
QMStatus Engine::positional(int32_t first, va_list& args) {
  ArgKind kinds[kPositionalArguments + 1] = {};
  bool anyPositional = false;
  for (int32_t at = first; at < length_;) {
    Directive d;
    parseDirective(format_, length_, at, d);
    if (d.badNumber) return QM_E_BADFORMAT;
    if (d.positional()) {
      anyPositional = true;
      if (!d.malformed()) {
        if (d.argument > 0 && d.kind > kinds[d.argument]) kinds[d.argument] = d.kind;
        const int32_t sizesFrom[2] = {d.widthFrom, d.precisionFrom};
        for (int32_t from : sizesFrom)
          if (from > 0 && kinds[from] < kLongArg) kinds[from] = kLongArg;
      }
    }
    at = nextPercent(d.end);
  }
  if (!anyPositional) return sequential(first, args);
  Value values[kPositionalArguments + 1];
  for (int32_t n = 1; n <= kPositionalArguments && kinds[n] != kNoArgument; ++n) readValue(args, kinds[n], values[n]);
  for (int32_t at = first; at < length_;) {
    Directive d;
    parseDirective(format_, length_, at, d);
    if (!d.positional() && d.kind != kNoArgument) d.kind = kInvalid;
    size(d, d.widthFrom > 0 ? static_cast<int32_t>(asInteger(values[d.widthFrom])) : 0,
         d.precisionFrom > 0 ? static_cast<int32_t>(asInteger(values[d.precisionFrom])) : 0);
    format(d, values[d.argument]);
    at = nextPercent(d.end);
    literal(d.end, at);
  }
  return QM_OK;
}

QMStatus Engine::run(va_list& args) {
  const int32_t first = nextPercent(0);
  literal(0, first);
  for (int32_t i = first; i < length_; ++i)
    if (format_[i] == '$') return positional(first, args);
  return sequential(first, args);
}

}  // namespace
}  // namespace ioe::fmt

namespace {

// The one body of both entries, reached without the exported symbol's indirection.
QMStatus formatV(const QMLocaleContext* locale, const QMChar* format, int32_t formatLength, QMChar* buffer,
                 int32_t capacity, int32_t* length, va_list& args) {
  if (length != nullptr) *length = 0;
  if (formatLength < 0 || (format == nullptr && formatLength != 0)) return QM_E_BADPARM;
  // A negative capacity holds no text, not even the empty one: nothing is
  // written and the full length comes back as for any text that does not fit.
  const bool noRoom = capacity < 0;
  if (buffer == nullptr || noRoom) capacity = 0;  // no buffer: only the length is asked for
  if (formatLength == 0) formatLength = static_cast<int32_t>(skStrTLen(format));
  ioe::fmt::Engine engine(locale, format, formatLength, buffer, capacity);
  const QMStatus status = engine.run(args);
  if (status != QM_OK) return status;
  const ioe::fmt::Output& out = engine.output();
  if (out.total > INT32_MAX) return QM_E_BADPARM;
  if (length != nullptr) *length = static_cast<int32_t>(out.total);
  return out.truncated || noRoom ? QM_E_TRUNCATED : QM_OK;
}

}  // namespace

QMIOE_API QMStatus qmzFormatBuffV(const QMLocaleContext* locale, const QMChar* format, int32_t formatLength,
                                  QMChar* buffer, int32_t capacity, int32_t* length, va_list args) {
  return formatV(locale, format, formatLength, buffer, capacity, length, args);
}

QMIOE_API QMStatus qmzFormatBuff(const QMLocaleContext* locale, const QMChar* format, int32_t formatLength,
                                 QMChar* buffer, int32_t capacity, int32_t* length, ...) {
  va_list args;
  va_start(args, length);
  const QMStatus status = formatV(locale, format, formatLength, buffer, capacity, length, args);
  va_end(args);
  return status;
}
