// Position of a character in counted QMChar text.
#include <cstdint>
#include <cwchar>

#include "qmioe/runtime.h"

// The index of the first of length units equal to character; QM_NOT_FOUND
// for a null string, a length of 0 or less, or no such unit.
QMIOE_API uint32_t qmzspos(const QMChar* string, int32_t length, QMChar character) {
  if (string == nullptr || length <= 0) return QM_NOT_FOUND;
  const auto* text = reinterpret_cast<const wchar_t*>(string);
  const wchar_t* found = std::wmemchr(text, static_cast<wchar_t>(character), static_cast<uint32_t>(length));
  return found == nullptr ? QM_NOT_FOUND : static_cast<uint32_t>(found - text);
}
