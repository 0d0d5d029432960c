#include "support/qmtext.h"

namespace qmtest {

std::u32string qm(std::string_view utf8Text) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8Text.size();) {
    auto byte = static_cast<unsigned char>(utf8Text[i]);
    int extra = byte < 0x80 ? 0 : byte < 0xE0 ? 1 : byte < 0xF0 ? 2 : 3;
    char32_t unit = extra == 0 ? byte : byte & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < utf8Text.size(); ++k)
      unit = (unit << 6) | (static_cast<unsigned char>(utf8Text[i + k]) & 0x3F);
    out.push_back(unit);
    i += 1 + extra;
  }
  return out;
}

std::string utf8(const QMChar* text, uint32_t length) {
  std::string out;
  for (uint32_t i = 0; i < length; ++i) {
    uint32_t unit = text[i];
    if (unit > 0x10FFFF || (unit >= 0xD800 && unit < 0xE000)) unit = 0xFFFD;
    if (unit < 0x80) {
      out.push_back(static_cast<char>(unit));
    } else if (unit < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (unit >> 6)));
      out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    } else if (unit < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
      out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (unit >> 18)));
      out.push_back(static_cast<char>(0x80 | ((unit >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    }
  }
  return out;
}

}  // namespace qmtest
