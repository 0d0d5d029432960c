// The well-formed UTF-8 sequences by their lead byte, shared by the host's
// decoder and the command-line host's checker.
#pragma once

#include <cstdint>

namespace qmhost {

// A lead byte gives the length and the range of the second byte (which
// excludes overlong forms, surrogates and code points above U+10FFFF); any
// further byte is 80..BF.
struct Utf8Lead {
  uint8_t length;  // 0: no lead byte of a sequence of two or more
  uint8_t secondLow, secondHigh;
};

constexpr Utf8Lead utf8Lead(unsigned char lead) {
  if (lead < 0xC2) return {0, 0, 0};  // ASCII, continuation bytes and the overlong C0, C1
  if (lead < 0xE0) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead < 0xF0) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead < 0xF4) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace qmhost
