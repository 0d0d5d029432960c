// Fuzzes the format engine with arbitrary formats and arguments taken from
// the input.  For every input: nothing is written past the capacity; the
// length reported is the same for every capacity and equals what a large
// enough buffer receives; and a small buffer holds exactly the pieces
// before the first one that did not fit: raising the capacity by one either
// leaves the written text as it was or completes it up to exactly the new
// capacity, and what is written is always the front of the full text.
//
// Input: byte 0 picks extra capacities; then the format, one character per
// byte (0xFE b stands for the character 0x100 + b) up to a byte 0xFF; the
// rest is the pool the argument values are drawn from.  The arguments are
// laid out as the engine will read them (the directives parsed with the
// engine's own parser), so that every string argument is a valid string.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <algorithm>
#include <vector>

#include "format/directive.h"
#include "fuzz_extension.h"
#include "qmioe/format.h"
#include "qmioe/qmioe.h"

namespace {

using ioe::fmt::Directive;

constexpr int32_t kLargest = 1 << 16;   // texts longer than this are only checked in small buffers
constexpr int32_t kSmallest = 300;      // every capacity up to this is tried
constexpr uint32_t kArenaUnits = 4096;  // room of every string argument
constexpr QMChar kSentinel = 0xFFFFFFFFu;

using fuzzing::check;

struct Pool {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint32_t byte() { return size == 0 ? 0 : data[at++ % size]; }
  // Never the sentinel, so that a written unit is always told from an untouched one.
  uint32_t word() {
    const uint32_t w = byte() | byte() << 8 | byte() << 16 | byte() << 24;
    return w == 0xFFFFFFFFu ? 0xFFFFFFFEu : w;
  }
  // Widths and precisions: mostly small, sometimes negative or huge.
  int32_t size32() {
    const uint32_t b = byte();
    return b < 200 ? static_cast<int32_t>(b % 40) : b < 240 ? -static_cast<int32_t>(b % 20) : static_cast<int32_t>(word());
  }
};

// Strings live in one arena of QMChar units, each ended by a 0 unit; read as
// bytes they end at their first 0 byte.
struct Arena {
  std::vector<QMChar> units = std::vector<QMChar>(kArenaUnits * 4, 0);
  uint32_t next = 0;
  const void* string(Pool& pool) {
    const uint32_t length = pool.byte() % 24;
    if (length == 23) return nullptr;
    QMChar* start = &units[next];
    for (uint32_t i = 0; i < length; ++i) start[i] = 0x20 + pool.byte() % 0x60 + (pool.byte() == 7 ? 0x300 : 0);
    start[length] = 0;
    next = (next + kArenaUnits) % static_cast<uint32_t>(units.size());
    return start;
  }
};

struct Arguments {
  std::vector<uint32_t> words;
  void put(uint32_t w) { words.push_back(w); }
  void putPointer(const void* p) { put(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p))); }
};

bool stringConversion(const Directive& d) {
  return d.info.kind == ioe::fmt::kString || d.info.kind == ioe::fmt::kCountedString;
}

// A counted string reads exactly its precision: keep it within the arena.
bool precisionFits(const Directive& d, int32_t precision) {
  return d.info.kind != ioe::fmt::kCountedString || precision < static_cast<int32_t>(kArenaUnits);
}

void putValue(ioe::fmt::ArgKind kind, bool string, Pool& pool, Arena& arena, Arguments& args) {
  switch (kind) {
    case ioe::fmt::kCharacterArg:
    case ioe::fmt::kInt:
    case ioe::fmt::kLongArg:
      args.put(pool.word());
      break;
    case ioe::fmt::kPointerArg:
      if (string)
        args.putPointer(arena.string(pool));
      else
        args.put(pool.word());
      break;
    case ioe::fmt::kLongLongArg:
    case ioe::fmt::kDouble:
      args.put(pool.word());
      args.put(pool.word());
      break;
    case ioe::fmt::kLongDoubleArg:
      args.put(pool.word());
      args.put(pool.word());
      args.put(pool.word() & 0xFFFF);
      break;
    default:
      break;
  }
}

int32_t nextPercent(const std::vector<QMChar>& format, int32_t from) {
  const int32_t length = static_cast<int32_t>(format.size());
  for (int32_t i = from; i < length - 1; ++i)
    if (format[i] == '%') return i;
  return length;
}

// Lays out the arguments the engine will read; false when the input cannot
// be given valid ones (a string argument that another directive reads as
// another kind, a counted string longer than the arena).
bool layOut(const std::vector<QMChar>& format, Pool& pool, Arena& arena, Arguments& args) {
  const int32_t length = static_cast<int32_t>(format.size());
  std::vector<Directive> directives;
  for (int32_t at = nextPercent(format, 0); at < length;) {
    directives.emplace_back();
    ioe::fmt::parseDirective(format.data(), length, at, directives.back());
    at = nextPercent(format, directives.back().end);
  }
  bool positional = false;
  for (const Directive& d : directives) {
    if (d.badNumber) break;
    if (d.positional()) {
      positional = true;
      break;
    }
  }
  if (!positional) {
    for (const Directive& d : directives) {
      if (d.badNumber) break;
      int32_t precision = d.precision;
      if (d.widthFrom == ioe::fmt::kSequentialStar) args.put(static_cast<uint32_t>(pool.size32()));
      if (d.precisionFrom == ioe::fmt::kSequentialStar) {
        precision = pool.size32();
        args.put(static_cast<uint32_t>(precision));
      }
      if (!precisionFits(d, precision)) return false;
      if (!d.malformed()) putValue(d.kind, stringConversion(d), pool, arena, args);
    }
    return true;
  }
  ioe::fmt::ArgKind kinds[ioe::fmt::kPositionalArguments + 1] = {};
  bool strings[ioe::fmt::kPositionalArguments + 1] = {};
  bool sizes[ioe::fmt::kPositionalArguments + 1] = {};
  for (const Directive& d : directives) {
    if (d.badNumber) return true;  // refused before anything is read
    if (!d.positional() || d.malformed()) continue;
    if (d.argument > 0 && d.kind > kinds[d.argument]) kinds[d.argument] = d.kind;
    if (d.argument > 0 && stringConversion(d)) strings[d.argument] = true;
    for (int32_t from : {d.widthFrom, d.precisionFrom})
      if (from > 0) {
        sizes[from] = true;
        if (kinds[from] < ioe::fmt::kLongArg) kinds[from] = ioe::fmt::kLongArg;
      }
    if (d.info.kind == ioe::fmt::kCountedString && d.precisionFrom == 0 && !precisionFits(d, d.precision))
      return false;
  }
  std::vector<int32_t> values(ioe::fmt::kPositionalArguments + 1, 0);
  for (int32_t n = 1; n <= ioe::fmt::kPositionalArguments && kinds[n] != ioe::fmt::kNoArgument; ++n) {
    if (strings[n] && (kinds[n] != ioe::fmt::kPointerArg || sizes[n])) return false;
    if (sizes[n] && kinds[n] == ioe::fmt::kLongArg) {
      values[n] = pool.size32();
      args.put(static_cast<uint32_t>(values[n]));
    } else {
      putValue(kinds[n], strings[n], pool, arena, args);
    }
  }
  // A counted string whose precision comes from an argument.
  for (const Directive& d : directives)
    if (d.positional() && !d.malformed() && d.precisionFrom > 0 && !precisionFits(d, values[d.precisionFrom]))
      return false;
  return true;
}

struct Call {
  QMStatus status;
  int32_t length;
  std::vector<QMChar> buffer;
};

Call call(const std::vector<QMChar>& format, const Arguments& args, int32_t capacity) {
  Call c{QM_OK, -1, std::vector<QMChar>(static_cast<size_t>(capacity), kSentinel)};
  std::vector<uint32_t> words = args.words;
  words.resize(words.size() + 4, 0);
  // On i386 an argument list is a pointer to the arguments' words.
  va_list list = reinterpret_cast<va_list>(words.data());
  const int32_t formatLength = static_cast<int32_t>(format.size());
  c.status = qmzFormatBuffV(nullptr, format.empty() ? nullptr : format.data(), formatLength,
                            c.buffer.empty() ? nullptr : c.buffer.data(), capacity, &c.length, list);
  return c;
}

fuzzing::FuzzedExtension* world = nullptr;

void run(const uint8_t* data, size_t size);

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  world = new fuzzing::FuzzedExtension;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzzing::CensusGuard census(world->host);
  run(data, size);
  census.finish();
  return 0;
}

namespace {

void run(const uint8_t* data, size_t size) {
  if (size < 1) return;
  std::vector<QMChar> format;
  size_t i = 1;
  for (; i < size && data[i] != 0xFF; ++i) {
    if (data[i] == 0xFE && i + 1 < size)
      format.push_back(0x100 + data[++i]);
    else
      format.push_back(data[i]);
  }
  // A format length of 0 means "up to the first 0 unit": keep the count honest.
  for (QMChar& unit : format)
    if (unit == 0) unit = '0';
  Pool pool{data + i, i < size ? size - i : 0};
  Arena arena;
  Arguments args;
  if (!layOut(format, pool, arena, args)) return;

  const Call sizing = call(format, args, 0);
  if (sizing.status == QM_E_BADFORMAT || sizing.status == QM_E_BADPARM) {
    check(sizing.length == 0, "a refused format reports length 0");
    check(call(format, args, 64).status == sizing.status, "a refusal does not depend on the capacity");
    return;
  }
  check(sizing.status == (sizing.length == 0 ? QM_OK : QM_E_TRUNCATED), "capacity 0 sizes the text");
  const int32_t total = sizing.length;
  std::vector<QMChar> full;
  if (total <= kLargest) {
    const Call whole = call(format, args, total);
    check(whole.status == QM_OK && whole.length == total, "a buffer of the reported length takes the text");
    full = whole.buffer;
    const Call roomy = call(format, args, total + 7);
    check(roomy.status == QM_OK && roomy.length == total, "a larger buffer gives the same length");
    check(std::equal(full.begin(), full.end(), roomy.buffer.begin()), "the same text in a larger buffer");
    for (size_t k = static_cast<size_t>(total); k < roomy.buffer.size(); ++k)
      check(roomy.buffer[k] == kSentinel, "nothing past the text");
  }
  const int32_t last = total < kSmallest ? total : kSmallest;
  int32_t previous = 0;
  for (int32_t capacity = 0; capacity <= last; ++capacity) {
    const Call c = call(format, args, capacity);
    check(c.length == total, "every capacity reports the full length");
    check(c.status == (capacity >= total ? QM_OK : QM_E_TRUNCATED), "truncation is reported");
    int32_t written = 0;
    if (!full.empty() || total == 0) {
      while (written < capacity && c.buffer[written] == full[written]) ++written;
    } else {
      while (written < capacity && c.buffer[written] != kSentinel) ++written;
    }
    for (int32_t k = written; k < capacity; ++k) check(c.buffer[k] == kSentinel, "only the front of the text is written");
    check(written == previous || written == capacity, "pieces are written whole, in order, until one does not fit");
    check(written >= previous, "a larger buffer holds at least as much");
    previous = written;
  }
  (void)data[0];
}

}  // namespace
