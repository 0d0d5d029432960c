/*
 * Converts test text between UTF-8 and 32-bit units, decoding by lead byte here and encoding
 * through the host's toUtf8.
 */
#include "support/qmtext.h"

#include "qmhost/host.hpp"

namespace qmtest {

std::u32string qm(std::string_view utf8Text) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8Text.size();) {
    auto byte = static_cast<unsigned char>(utf8Text[i]);
    int extra = byte < 0x80 ? 0 : byte < 0xE0 ? 1 : byte < 0xF0 ? 2 : 3;
    // The mask keeps the lead byte's payload: 0xC3 0xA9 gives 3, then 3 << 6 | 0x29 = 0xE9.
    char32_t unit = extra == 0 ? byte : byte & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < utf8Text.size(); ++k)
      unit = (unit << 6) | (static_cast<unsigned char>(utf8Text[i + k]) & 0x3F);
    out.push_back(unit);
    i += 1 + extra;
  }
  return out;
}

std::string utf8(const QMChar* text, uint32_t length) { return qmhost::toUtf8(text, length); }

}  // namespace qmtest
