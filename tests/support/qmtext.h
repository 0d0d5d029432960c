// QMChar text for tests: made from UTF-8 literals and shown back as UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qmioe/host.h"

namespace qmtest {

// Decodes UTF-8 into QMChar text (no terminator is counted in size()).
std::u32string qm(std::string_view utf8);

// Encodes QMChar text as UTF-8; a unit that is no character shows as U+FFFD.
std::string utf8(const QMChar* text, uint32_t length);
inline std::string utf8(const std::u32string& text) {
  return utf8(reinterpret_cast<const QMChar*>(text.data()), static_cast<uint32_t>(text.size()));
}

// The QMChar units of a u32string as the library's pointer type.
inline const QMChar* units(const std::u32string& text) { return reinterpret_cast<const QMChar*>(text.data()); }
inline uint32_t length(const std::u32string& text) { return static_cast<uint32_t>(text.size()); }

}  // namespace qmtest
