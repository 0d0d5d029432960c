// Conversions between QMChar text (UTF-32LE) and the other Unicode forms:
// UTF-8, UTF-16LE, UTF-16BE and UTF-32BE.  Each is one pass over the
// source with no state and no lock, and gives what iconv(3) gives when it
// converts all of a source in one call: the same bytes, the same count and
// the same status.
//
// iconv takes characters in order.  A character that is not well formed
// (an overlong UTF-8 form, a surrogate, a code point above U+10FFFF, a
// sequence or unit cut by the end of the source) stops it as invalid input
// (QM_E_BADPARM); a well-formed character with no room left for it stops it
// as a full target (QM_E_TRUNCATED).  What came before is written.  A
// character is judged before the room it needs, so an invalid one right
// after the last one that fits fails the call as invalid; with one
// exception, as iconv reads UTF-8 in two steps: a sequence of the old forms
// of four to six bytes (a lead F0 to F7 and three continuation bytes, F8 to
// FB and four, FC or FD and five) that is not overlong is read first, and
// its code point, above U+10FFFF, refused only once there is room for it.
#include <emmintrin.h>
#include <tmmintrin.h>

#include <array>
#include <bit>
#include <iterator>
#include <cstring>

#include "direct.h"
#include "qmhost/utf8_lead.hpp"
#include "unit_blocks.h"

namespace qmhost::detail {
namespace {

static_assert(std::endian::native == std::endian::little, "QMChar units are read and written as host words");

constexpr uint32_t kLastCodePoint = 0x10FFFF;

bool isScalarValue(uint32_t c) { return c <= kLastCodePoint && (c < 0xD800 || c > 0xDFFF); }

uint32_t load32(const unsigned char* bytes) {
  uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}
void store32(unsigned char* bytes, uint32_t word) { std::memcpy(bytes, &word, sizeof word); }

template <UnitForm Form>
uint16_t load16(const unsigned char* bytes) {
  if constexpr (Form == UnitForm::Utf16be) return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}
template <UnitForm Form>
void store16(unsigned char* bytes, uint32_t unit) {
  if constexpr (Form == UnitForm::Utf16be) {
    bytes[0] = static_cast<unsigned char>(unit >> 8);
    bytes[1] = static_cast<unsigned char>(unit);
  } else {
    bytes[0] = static_cast<unsigned char>(unit);
    bytes[1] = static_cast<unsigned char>(unit >> 8);
  }
}

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// What the reading of one character found.
enum class Read : uint8_t {
  Character,     // a scalar value
  Invalid,       // not well formed, or cut by the end
  InvalidAfter,  // invalid, but refused only once there is room for it
};

// A sequence of the old UTF-8 forms of four to six bytes that is not
// overlong but whose code point lies above U+10FFFF.
bool isUtf8BeyondUnicode(const unsigned char* at, size_t left) {
  struct OldForm {
    unsigned char firstLead;
    unsigned length;
    uint32_t least;  // the least code point of the form's length (smaller ones are overlong)
  };
  constexpr OldForm kForms[] = {{0xF0, 4, 0x10000}, {0xF8, 5, 0x200000}, {0xFC, 6, 0x4000000}, {0xFE, 0, 0}};
  if (at[0] < kForms[0].firstLead) return false;
  size_t form = 0;
  while (form + 1 < std::size(kForms) && at[0] >= kForms[form + 1].firstLead) ++form;
  const unsigned length = kForms[form].length;
  if (length == 0 || left < length) return false;
  uint32_t value = at[0] & (0x7Fu >> length);
  for (unsigned i = 1; i < length; ++i) {
    if (!isContinuation(at[i])) return false;
    value = value << 6 | (at[i] & 0x3Fu);
  }
  return value > kLastCodePoint && value >= kForms[form].least;
}

// Reads the character at *at (not at end) into *c and moves past it.
template <UnitForm Form>
Read decodeOne(const unsigned char*& at, const unsigned char* end, uint32_t* c) {
  const size_t left = static_cast<size_t>(end - at);
  if constexpr (Form == UnitForm::Utf8) {
    const unsigned char lead = at[0];
    if (lead < 0x80) {
      *c = lead;
      at += 1;
      return Read::Character;
    }
    // The two- and three-byte forms of most text, straight through.
    if (lead >= 0xC2 && lead < 0xE0 && left >= 2 && isContinuation(at[1])) {
      *c = (lead & 0x1Fu) << 6 | (at[1] & 0x3Fu);
      at += 2;
      return Read::Character;
    }
    if ((lead & 0xF0) == 0xE0 && left >= 3 && isContinuation(at[1]) && isContinuation(at[2])) {
      const uint32_t value = (lead & 0x0Fu) << 12 | (at[1] & 0x3Fu) << 6 | (at[2] & 0x3Fu);
      if (value >= 0x800 && (value < 0xD800 || value > 0xDFFF)) {
        *c = value;
        at += 3;
        return Read::Character;
      }
    }
    const qmhost::Utf8Lead form = qmhost::utf8Lead(lead);
    if (form.length == 0 || left < form.length || at[1] < form.secondLow || at[1] > form.secondHigh)
      return isUtf8BeyondUnicode(at, left) ? Read::InvalidAfter : Read::Invalid;
    uint32_t value = lead & (0x7Fu >> form.length);
    for (unsigned i = 1; i < form.length; ++i) {
      if (!isContinuation(at[i])) return Read::Invalid;
      value = value << 6 | (at[i] & 0x3Fu);
    }
    *c = value;
    at += form.length;
    return Read::Character;
  } else if constexpr (Form == UnitForm::Utf32be) {
    if (left < 4) return Read::Invalid;
    const uint32_t value = __builtin_bswap32(load32(at));
    if (!isScalarValue(value)) return Read::Invalid;
    *c = value;
    at += 4;
    return Read::Character;
  } else {
    if (left < 2) return Read::Invalid;
    const uint32_t first = load16<Form>(at);
    if (first < 0xD800 || first > 0xDFFF) {
      *c = first;
      at += 2;
      return Read::Character;
    }
    if (first > 0xDBFF || left < 4) return Read::Invalid;  // a lone trail surrogate, or a cut pair
    const uint32_t second = load16<Form>(at + 2);
    if (second < 0xDC00 || second > 0xDFFF) return Read::Invalid;
    *c = 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
    at += 4;
    return Read::Character;
  }
}

// Stores four UTF-16 units that are no surrogates at out as four QMChar
// units.
template <UnitForm Form>
void storeWidened4Units(unsigned char* out, const unsigned char* units) {
  __m128i four = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(units));
  if constexpr (Form == UnitForm::Utf16be) four = _mm_or_si128(_mm_slli_epi16(four, 8), _mm_srli_epi16(four, 8));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(four, _mm_setzero_si128()));
}

// The surrogates among the eight UTF-16 units at `units`: two bits for each.
template <UnitForm Form>
unsigned surrogatesIn(const unsigned char* units) {
  __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
  if constexpr (Form == UnitForm::Utf16be) eight = _mm_or_si128(_mm_slli_epi16(eight, 8), _mm_srli_epi16(eight, 8));
  const __m128i surrogates = _mm_cmpeq_epi16(_mm_and_si128(eight, _mm_set1_epi16(static_cast<short>(0xF800))),
                                             _mm_set1_epi16(static_cast<short>(0xD800)));
  return static_cast<unsigned>(_mm_movemask_epi8(surrogates));
}

// Decodes the well-formed characters of the common kinds at the start of
// [at, end), at most room of them, and returns how many: all of them (in
// UTF-8 of one to four bytes, in UTF-16 a pair of surrogates included).  It
// stops short of the end (by up to three bytes) and at anything else,
// which the careful reading of decodeOne then judges; the loop checks no
// bound but one per character.  Runs of ASCII bytes and of UTF-16 units
// that are no surrogates go sixteen bytes at a time.
template <UnitForm Form>
size_t decodeRun(const unsigned char*& at, const unsigned char* end, unsigned char* out, size_t room) {
  size_t count = 0;
  if constexpr (Form == UnitForm::Utf8) {
    while (count < room && end - at >= 4) {
      const uint32_t first = at[0];
      if (first < 0x80) {
        if (end - at >= 16 && room - count >= 16) {
          // The ASCII bytes that lead the next sixteen, when four or more.
          const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
          const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
          const unsigned ascii = high == 0 ? 16 : static_cast<unsigned>(__builtin_ctz(high));
          if (ascii >= 4) {
            // Four groups of four, the last ones moved back to end at the
            // run's last byte: every unit written is one of the run's.
            unsigned char* to = out + 4 * count;
            for (unsigned group = 0; group < 16; group += 4) {
              const unsigned from = group < ascii - 4 ? group : ascii - 4;
              storeWidened4(to + 4 * from, at + from);
            }
            at += ascii;
            count += ascii;
            continue;
          }
        }
        const uint32_t four = load32(at);
        if ((four & 0x80808080u) == 0 && room - count >= 4) {
          for (size_t i = 0; i < 4; ++i) store32(out + 4 * (count + i), at[i]);
          at += 4;
          count += 4;
        } else {
          store32(out + 4 * count++, first);
          at += 1;
        }
        continue;
      }
      // The lead and its continuation bytes checked at once, as one word.
      const uint32_t word = load32(at);
      if ((word & 0xC0E0u) == 0x80C0u) {
        if (first < 0xC2) break;
        store32(out + 4 * count++, (first & 0x1Fu) << 6 | (word >> 8 & 0x3Fu));
        at += 2;
        continue;
      }
      if ((word & 0xC0C0F0u) == 0x8080E0u) {
        const uint32_t value = (first & 0x0Fu) << 12 | (word >> 2 & 0xFC0u) | (word >> 16 & 0x3Fu);
        if (value < 0x800 || (value & 0xF800) == 0xD800) break;
        store32(out + 4 * count++, value);
        at += 3;
        continue;
      }
      if ((word & 0xC0C0C0F8u) != 0x808080F0u) break;
      const uint32_t value =
          (first & 0x07u) << 18 | (word << 4 & 0x3F000u) | (word >> 10 & 0xFC0u) | (word >> 24 & 0x3Fu);
      if (value < 0x10000 || value > kLastCodePoint) break;
      store32(out + 4 * count++, value);
      at += 4;
    }
  } else if constexpr (Form == UnitForm::Utf16le || Form == UnitForm::Utf16be) {
    const unsigned char* const begin = at;
    while (count < room && end - at >= 4) {
      const size_t left = static_cast<size_t>(end - at);
      if (left < 16 && left % 2 == 0 && end - begin >= 16 && room - count >= left / 2) {
        // The last units of a run of eight or more, when the last eight of
        // it are no surrogates: those before the left ones were read one
        // for one in this run and are written again as they were.
        if (surrogatesIn<Form>(end - 16) == 0) {
          const size_t last = count + left / 2;
          storeWidened4Units<Form>(out + 4 * (last - 8), end - 16);
          storeWidened4Units<Form>(out + 4 * (last - 4), end - 8);
          at = end;
          count = last;
          break;
        }
      }
      if (left >= 16 && room - count >= 8) {
        // The units that lead the next eight and are no surrogates.
        const unsigned found = surrogatesIn<Form>(at);
        const unsigned plain = found == 0 ? 8 : static_cast<unsigned>(__builtin_ctz(found)) / 2;
        if (plain >= 4) {
          // The first four and the last four of them (the same when four).
          storeWidened4Units<Form>(out + 4 * count, at);
          storeWidened4Units<Form>(out + 4 * (count + plain - 4), at + 2 * (plain - 4));
          at += 2 * plain;
          count += plain;
          continue;
        }
      }
      const uint32_t first = load16<Form>(at);
      if ((first & 0xF800) != 0xD800) {
        store32(out + 4 * count++, first);
        at += 2;
        continue;
      }
      const uint32_t second = load16<Form>(at + 2);
      if (first > 0xDBFF || (second & 0xFC00) != 0xDC00) break;
      store32(out + 4 * count++, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
      at += 4;
    }
  }
  return count;
}

// Any Unicode form into QMChar text: four bytes per character.
template <UnitForm From>
QMStatus decode(const void* source, size_t length, void* target, size_t capacity, size_t* written) {
  const auto* at = static_cast<const unsigned char*>(source);
  const unsigned char* const end = at + length;
  auto* out = static_cast<unsigned char*>(target);
  const size_t room = capacity / 4;
  size_t count = 0;
  QMStatus status = QM_OK;
  while (at != end) {
    count += decodeRun<From>(at, end, out + 4 * count, room - count);
    if (at == end) break;
    uint32_t c = 0;
    const Read read = decodeOne<From>(at, end, &c);
    if (read == Read::Invalid) {
      status = QM_E_BADPARM;
      break;
    }
    if (count == room) {
      status = QM_E_TRUNCATED;
      break;
    }
    if (read == Read::InvalidAfter) {
      status = QM_E_BADPARM;
      break;
    }
    store32(out + 4 * count++, c);
  }
  *written = 4 * count;
  return status;
}

// The bytes a scalar value takes in a form.
template <UnitForm Form>
size_t encodedBytes(uint32_t c) {
  if constexpr (Form == UnitForm::Utf8) return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  if constexpr (Form == UnitForm::Utf32be) return 4;
  return c < 0x10000 ? 2 : 4;
}

// Stores the scalar value c at out in a form and returns the bytes it took.
template <UnitForm Form>
size_t encodeOne(uint32_t c, unsigned char* out) {
  if constexpr (Form == UnitForm::Utf8) {
    if (c < 0x80) {
      out[0] = static_cast<unsigned char>(c);
      return 1;
    }
    if (c < 0x800) {
      store16<UnitForm::Utf16le>(out, 0x80C0 | c >> 6 | (c & 0x3F) << 8);
      return 2;
    }
    if (c < 0x10000) {
      store16<UnitForm::Utf16le>(out, 0x80E0 | c >> 12 | (c >> 6 & 0x3F) << 8);
      out[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
      return 3;
    }
    store32(out, 0x808080F0 | c >> 18 | (c >> 12 & 0x3F) << 8 | (c >> 6 & 0x3F) << 16 | (c & 0x3F) << 24);
    return 4;
  } else if constexpr (Form == UnitForm::Utf32be) {
    store32(out, __builtin_bswap32(c));
    return 4;
  } else if (c < 0x10000) {
    store16<Form>(out, c);
    return 2;
  } else {
    store16<Form>(out, 0xD800 + ((c - 0x10000) >> 10));
    store16<Form>(out + 2, 0xDC00 + ((c - 0x10000) & 0x3FF));
    return 4;
  }
}

// Narrows eight QMChar units below 0x10000 at in to eight 16-bit units
// (the signed pack saturates, so the units are moved into its range and
// back), and tells whether all eight are such units and no surrogates.
bool narrow8(const unsigned char* in, __m128i* units) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
  const __m128i bias = _mm_set1_epi32(0x8000);
  const __m128i wide = _mm_srli_epi32(_mm_or_si128(a, b), 16);
  *units = _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(a, bias), _mm_sub_epi32(b, bias)),
                         _mm_set1_epi16(static_cast<short>(0x8000)));
  const __m128i surrogates = _mm_cmpeq_epi16(_mm_and_si128(*units, _mm_set1_epi16(static_cast<short>(0xF800))),
                                             _mm_set1_epi16(static_cast<short>(0xD800)));
  return _mm_movemask_epi8(_mm_cmpeq_epi32(wide, _mm_setzero_si128())) == 0xFFFF &&
         _mm_movemask_epi8(surrogates) == 0;
}

// Tells whether the sixteen QMChar units at in are ASCII, and if so stores
// them at out as sixteen bytes.
bool narrowAscii16(const unsigned char* in, unsigned char* out) {
  const auto* from = reinterpret_cast<const __m128i*>(in);
  const __m128i a = _mm_loadu_si128(from), b = _mm_loadu_si128(from + 1);
  const __m128i c = _mm_loadu_si128(from + 2), d = _mm_loadu_si128(from + 3);
  const __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(any, _mm_set1_epi32(~0x7F)), _mm_setzero_si128())) != 0xFFFF)
    return false;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d)));
  return true;
}

// A shuffle that gathers the UTF-8 bytes of four characters of the Basic
// Multilingual Plane from their 32-bit lanes (laid out as encodeUtf8Block
// lays them out), and how many there are.  The row is picked by two bits a
// character: its low bit set for one byte, its high bit for one or two.
struct Utf8Gather {
  uint8_t length;
  uint8_t shuffle[16];
};
constexpr std::array<Utf8Gather, 256> makeUtf8Gathers() {
  std::array<Utf8Gather, 256> rows{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    Utf8Gather& row = rows[mask];
    for (uint8_t& index : row.shuffle) index = 0x80;  // a zero byte
    for (unsigned k = 0; k < 4; ++k) {
      const unsigned lane = 4 * k;
      switch (mask >> 2 * k & 3) {
        case 3: row.shuffle[row.length++] = static_cast<uint8_t>(lane); break;
        case 2:
          row.shuffle[row.length++] = static_cast<uint8_t>(lane + 3);
          row.shuffle[row.length++] = static_cast<uint8_t>(lane + 1);
          break;
        default:
          row.shuffle[row.length++] = static_cast<uint8_t>(lane + 2);
          row.shuffle[row.length++] = static_cast<uint8_t>(lane + 3);
          row.shuffle[row.length++] = static_cast<uint8_t>(lane + 1);
          break;
      }
    }
  }
  return rows;
}
constexpr std::array<Utf8Gather, 256> kUtf8Gathers = makeUtf8Gathers();

// Encodes eight characters of the Basic Multilingual Plane that are no
// surrogates, given as 16-bit units, to UTF-8 at out, and returns the bytes
// they take.  Each character is spread over a 32-bit lane as
//   [0ccccccc or 0bcccccc] [10cccccc] [1110aaaa] [110bbbbb or 10bbbbbb]
// (its one byte, the last byte of two or three, the lead of three, the lead
// of two or the middle of three, for the character aaaa bbbbbb cccccc),
// and the bytes it needs are gathered four characters at a time.  Two
// stores of sixteen bytes: up to twelve bytes past the count are written,
// up to 28 in all.
[[gnu::target("ssse3")]] size_t encodeUtf8Block(__m128i units, unsigned char* out) {
  const __m128i oneByte = _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80))),
                                          _mm_setzero_si128());
  const __m128i upToTwo = _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xF800))),
                                          _mm_setzero_si128());
  const unsigned mask = (static_cast<unsigned>(_mm_movemask_epi8(oneByte)) & 0x5555) |
                        (static_cast<unsigned>(_mm_movemask_epi8(upToTwo)) & 0xAAAA);
  // The low byte twice: [0bcccccc] and [10cccccc].
  const __m128i low = _mm_shuffle_epi8(units, _mm_setr_epi8(0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14));
  const __m128i lastBytes = _mm_or_si128(_mm_and_si128(low, _mm_set1_epi16(0x3F7F)),
                                         _mm_set1_epi16(static_cast<short>(0x8000)));
  // [0000aaaa bbbbbb00] becomes [00bbbbbb] [0000aaaa]: the high byte
  // moved down, the low one up by six.
  const __m128i shifted = _mm_and_si128(_mm_srli_epi16(units, 4), _mm_set1_epi16(0x0FFC));
  const __m128i spread = _mm_or_si128(_mm_maddubs_epi16(shifted, _mm_set1_epi16(0x0140)),
                                      _mm_set1_epi16(static_cast<short>(0xC0E0)));
  const __m128i leads = _mm_xor_si128(spread, _mm_andnot_si128(upToTwo, _mm_set1_epi16(0x4000)));
  const Utf8Gather& first = kUtf8Gathers[mask & 0xFF];
  const Utf8Gather& second = kUtf8Gathers[mask >> 8];
  const __m128i firstBytes = _mm_shuffle_epi8(_mm_unpacklo_epi16(lastBytes, leads),
                                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(first.shuffle)));
  const __m128i secondBytes = _mm_shuffle_epi8(_mm_unpackhi_epi16(lastBytes, leads),
                                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(second.shuffle)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), firstBytes);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + first.length), secondBytes);
  return first.length + second.length;
}

// Encodes blocks of eight characters of the Basic Multilingual Plane that
// are no surrogates to UTF-8, from the start of in[0, units), and returns
// how many units it took; *used moves on.  A block followed by two more
// such blocks, with room for all three, writes up to twelve bytes past its
// count, which the two after it (eight bytes or more each) write over; any
// other block goes through a work area and writes only its own bytes, so
// the last two of a run do.
[[gnu::target("ssse3")]] size_t encodeUtf8Blocks(const unsigned char* in, size_t units, unsigned char* out,
                                                 size_t capacity, size_t* used) {
  constexpr size_t kBlock = 24;     // the most bytes a block takes
  constexpr size_t kOverhang = 28;  // the most bytes a block writes: its second store ends 16 past its first 12
  size_t i = 0, at = *used;
  __m128i block, next, afterNext;
  if (units < 8 || capacity - at < kBlock || !narrow8(in, &block)) return 0;
  bool hasNext = units >= 16 && narrow8(in + 32, &next);
  for (;;) {
    const bool overhang = hasNext && units - i >= 24 && capacity - at >= kOverhang + 2 * kBlock &&
                          narrow8(in + 4 * (i + 16), &afterNext);
    if (overhang) {
      at += encodeUtf8Block(block, out + at);
    } else {
      alignas(16) unsigned char exact[kOverhang];
      const size_t bytes = encodeUtf8Block(block, exact);
      std::memcpy(out + at, exact, bytes);
      at += bytes;
    }
    i += 8;
    if (!hasNext || capacity - at < kBlock) break;
    block = next;
    next = afterNext;
    hasNext = overhang;
  }
  *used = at;
  return i;
}

// Encodes the units at in[0, units) that are scalar values into out while
// at least four bytes are left in it, and returns how many; *used (the
// bytes of out written) moves on.  Anything else (no scalar value, the last
// few bytes of room) is left to the careful step after it; the loop checks
// one bound per unit.  Runs of characters of the Basic Multilingual Plane
// that are no surrogates go eight at a time (a block of eight that holds
// anything else goes one unit at a time): to UTF-16 always, to UTF-8 where
// the processor has SSSE3; and runs of ASCII to UTF-8 sixteen at a time
// (looked for again once sixteen ASCII units in a row, or with SSSE3 any
// eight units, went one by one).
template <UnitForm Form>
size_t encodeRun(const unsigned char* in, size_t units, unsigned char* out, size_t capacity, size_t* used) {
  size_t i = 0, at = *used;
  if constexpr (Form == UnitForm::Utf8) {
    // Where the processor has SSSE3, blocks of eight characters of the
    // Basic Multilingual Plane at a time, and a block that holds any other
    // unit one by one.  Without it, characters go one by one until a run of
    // ASCII among them, then sixteen ASCII units at a time for as long as
    // there are such.
    static const bool blocks = __builtin_cpu_supports("ssse3");
    const unsigned pause = blocks ? 8 : 16;  // units one by one before blocks are tried again
    bool again = true;
    while (again) {
      if (blocks) i += encodeUtf8Blocks(in + 4 * i, units - i, out, capacity, &at);
      while (units - i >= 16 && capacity - at >= 16 && narrowAscii16(in + 4 * i, out + at)) {
        i += 16;
        at += 16;
      }
      again = false;
      for (unsigned run = 0; i < units && capacity - at >= 4; ++i) {
        const uint32_t c = load32(in + 4 * i);
        if (!isScalarValue(c)) break;
        at += encodeOne<Form>(c, out + at);
        run = blocks || c < 0x80 ? run + 1 : 0;
        if (run == pause) {
          again = true;
          ++i;
          break;
        }
      }
    }
  } else {
    while (i < units && capacity - at >= 4) {
      size_t blockEnd = units;
      if (Form != UnitForm::Utf32be && units - i >= 8 && capacity - at >= 16) {
        __m128i narrowed;
        if (narrow8(in + 4 * i, &narrowed)) {
          if constexpr (Form == UnitForm::Utf16be)
            narrowed = _mm_or_si128(_mm_slli_epi16(narrowed, 8), _mm_srli_epi16(narrowed, 8));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), narrowed);
          i += 8;
          at += 16;
          continue;
        }
        blockEnd = i + 8;
      }
      for (; i < blockEnd && capacity - at >= 4; ++i) {
        const uint32_t c = load32(in + 4 * i);
        if (!isScalarValue(c)) break;
        at += encodeOne<Form>(c, out + at);
      }
      if (i < blockEnd && capacity - at >= 4) break;  // a unit that is no scalar value
    }
  }
  *used = at;
  return i;
}

// QMChar text into any Unicode form.
template <UnitForm To>
QMStatus encode(const void* source, size_t length, void* target, size_t capacity, size_t* written) {
  const auto* in = static_cast<const unsigned char*>(source);
  auto* out = static_cast<unsigned char*>(target);
  const size_t units = length / 4;
  size_t used = 0;
  QMStatus status = QM_OK;
  for (size_t i = 0; i < units;) {
    i += encodeRun<To>(in + 4 * i, units - i, out, capacity, &used);
    if (i == units) break;
    const uint32_t c = load32(in + 4 * i);
    if (!isScalarValue(c)) {
      status = QM_E_BADPARM;
      break;
    }
    const size_t bytes = encodedBytes<To>(c);
    if (capacity - used < bytes) {
      status = QM_E_TRUNCATED;
      break;
    }
    used += encodeOne<To>(c, out + used);
    ++i;
  }
  if (status == QM_OK && length % 4 != 0) status = QM_E_BADPARM;  // a cut last unit
  *written = used;
  return status;
}

bool isUnicodeForm(UnitForm form) {
  using enum UnitForm;
  return form == Utf8 || form == Utf16le || form == Utf16be || form == Utf32be;
}

template <template <UnitForm> typename Pick>
DirectConvert byForm(UnitForm form) {
  using enum UnitForm;
  switch (form) {
    case Utf8: return Pick<Utf8>::convert;
    case Utf16le: return Pick<Utf16le>::convert;
    case Utf16be: return Pick<Utf16be>::convert;
    case Utf32be: return Pick<Utf32be>::convert;
    default: return nullptr;
  }
}

template <UnitForm Form>
struct Decoder {
  static constexpr DirectConvert convert = decode<Form>;
};
template <UnitForm Form>
struct Encoder {
  static constexpr DirectConvert convert = encode<Form>;
};

}  // namespace

DirectConvert unicodeConverter(UnitForm from, UnitForm to) {
  if (to == UnitForm::Utf32le && isUnicodeForm(from)) return byForm<Decoder>(from);
  if (from == UnitForm::Utf32le && isUnicodeForm(to)) return byForm<Encoder>(to);
  return nullptr;
}

}  // namespace qmhost::detail
