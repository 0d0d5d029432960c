// UTF-8 to and from 32-bit characters, for tests and the command-line host.
#include "qmhost/host.hpp"

namespace qmhost {

// Converts both ways without reporting errors: what is not a valid character becomes U+FFFD. The
// QMChar overload only widens its units and passes them on, so the encoding rules stand in one
// place.
std::string toUtf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) {
    // Replaced before the length is chosen, so a surrogate such as 0xD800 comes out as EF BF BD.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::string toUtf8(const QMChar* text, size_t length) {
  std::u32string copy;
  for (size_t i = 0; i < length; ++i) copy.push_back(static_cast<char32_t>(text[i]));
  return toUtf8(copy);
}

std::u32string fromUtf8(std::string_view text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    auto lead = static_cast<unsigned char>(text[i]);
    // 4 marks a byte that cannot lead: 0x80 to 0xBF, or 0xF8 and above.
    size_t extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : 4;
    char32_t c = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
    bool valid = extra < 4 && i + extra < text.size();
    for (size_t k = 1; valid && k <= extra; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    // Testing valid first keeps extra 4 from indexing past kSmallest. Overlong forms fail here: C0
    // 80 gives 0, below 0x80.
    valid = valid && c >= kSmallest[extra] && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
    out.push_back(valid ? c : 0xFFFD);
    // A failure skips one byte only, so E2 82 41 gives U+FFFD twice, then "A".
    i += valid ? extra + 1 : 1;
  }
  return out;
}

}  // namespace qmhost
