#include "direct.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "unit_blocks.h"

namespace qmhost::detail {
namespace {

static_assert(std::endian::native == std::endian::little, "UTF-32LE units are read and written as host words");

template <UnitForm Form>
constexpr size_t kUnitBytes = Form == UnitForm::Latin1 ? 1 : 4;

uint32_t wordAt(const unsigned char* bytes) {
  uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Whether a unit is no code point: every byte is one; a UTF-32LE unit must
// be a Unicode scalar value.
template <UnitForm From>
bool invalidSource(const unsigned char* unit) {
  if constexpr (From == UnitForm::Latin1) return false;
  const uint32_t c = wordAt(unit);
  return c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF);
}

// Whether a unit of From cannot become a unit of To: it is invalid, or it
// is above U+00FF for ISO-8859-1.
template <UnitForm From, UnitForm To>
bool unconvertible(const unsigned char* unit) {
  if constexpr (From == UnitForm::Utf32le && To == UnitForm::Latin1) return wordAt(unit) > 0xFF;
  return invalidSource<From>(unit);
}

// The index of the first of count units that cannot be converted, or count.
// Blocks of units are tested at once (QMChar text bound for ISO-8859-1
// sixteen and then four units in SSE2 registers; for UTF-32LE the compiler
// vectorizes a test of eight); the unit itself is then found one by one.
template <UnitForm From, UnitForm To>
size_t firstUnconvertible(const unsigned char* in, size_t count) {
  constexpr size_t kBlock = 8;
  constexpr size_t kIn = kUnitBytes<From>;
  if constexpr (From == UnitForm::Latin1) return count;
  size_t i = 0;
  if constexpr (To == UnitForm::Latin1) {
    while (i + 16 <= count && sixteenBelow256(in + i * kIn)) i += 16;
    while (i + 4 <= count && fourBelow256(in + i * kIn)) i += 4;
  } else {
    for (; i + kBlock <= count; i += kBlock) {
      bool any = false;
      for (size_t k = 0; k < kBlock; ++k) any |= unconvertible<From, To>(in + (i + k) * kIn);
      if (any) break;
    }
  }
  while (i < count && !unconvertible<From, To>(in + i * kIn)) ++i;
  return i;
}

// Goes over count units in blocks: sixteen(i) for each block of sixteen
// from the start, then four(i) for each block of four, the last one moved
// back to end at the last unit (it overlaps the one before); one(i) for
// each unit of a count below four.
template <typename Sixteen, typename Four, typename One>
void inBlocks(size_t count, Sixteen sixteen, Four four, One one) {
  size_t i = 0;
  for (; i + 16 <= count; i += 16) sixteen(i);
  if (count < 4) {
    for (; i < count; ++i) one(i);
    return;
  }
  for (; i + 4 <= count; i += 4) four(i);
  if (i < count) four(count - 4);
}

// Copies count convertible units (every one below 0x100 when bound for
// ISO-8859-1).
template <UnitForm From, UnitForm To>
void copyUnits(const unsigned char* in, size_t count, unsigned char* out) {
  if constexpr (From == To) {
    if (count != 0) std::memcpy(out, in, count * kUnitBytes<From>);
  } else if constexpr (From == UnitForm::Latin1) {
    inBlocks(
        count, [&](size_t i) { storeWidened16(out + 4 * i, in + i); },
        [&](size_t i) { storeWidened4(out + 4 * i, in + i); },
        [&](size_t i) {
          const uint32_t c = in[i];
          std::memcpy(out + 4 * i, &c, 4);
        });
  } else {
    inBlocks(
        count, [&](size_t i) { storeNarrowed16(out + i, in + 4 * i); },
        [&](size_t i) { storeNarrowed4(out + i, in + 4 * i); },
        [&](size_t i) { out[i] = static_cast<unsigned char>(wordAt(in + 4 * i)); });
  }
}

// The units are looked at up to the one the room runs out at: an
// unconvertible unit before it fails the call as invalid input; at it, only
// when the source unit itself is invalid (iconv looks at the source before
// the room and at the target after).
template <UnitForm From, UnitForm To>
QMStatus convertUnits(const void* source, size_t length, void* target, size_t capacity, size_t* written) {
  const auto* in = static_cast<const unsigned char*>(source);
  const size_t units = length / kUnitBytes<From>;
  const size_t room = capacity / kUnitBytes<To>;
  const size_t looked = std::min(units, room + 1);
  const size_t stop = firstUnconvertible<From, To>(in, looked);
  const size_t count = std::min(stop, room);
  copyUnits<From, To>(in, count, static_cast<unsigned char*>(target));
  *written = count * kUnitBytes<To>;
  if (stop < looked && (stop < room || invalidSource<From>(in + stop * kUnitBytes<From>))) return QM_E_BADPARM;
  if (units > room) return QM_E_TRUNCATED;
  if (length % kUnitBytes<From> != 0) return QM_E_BADPARM;  // a cut last unit
  return QM_OK;
}

}  // namespace

DirectConvert directConverter(UnitForm from, UnitForm to) {
  using enum UnitForm;
  if (from == Latin1 && to == Latin1) return convertUnits<Latin1, Latin1>;
  if (from == Latin1 && to == Utf32le) return convertUnits<Latin1, Utf32le>;
  if (from == Utf32le && to == Latin1) return convertUnits<Utf32le, Latin1>;
  if (from == Utf32le && to == Utf32le) return convertUnits<Utf32le, Utf32le>;
  return unicodeConverter(from, to);
}

}  // namespace qmhost::detail
