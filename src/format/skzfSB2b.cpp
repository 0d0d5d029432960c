// A counted QMChar string placed whole or not at all.
#include <cstdint>
#include <cstring>

#include "qmioe/format.h"

// Stores the needed length before testing capacity, so a call that returns QM_E_TRUNCATED still
// tells how many units to provide.
QMIOE_API QMStatus skzfQMString(const QMChar* string, int32_t stringLength, QMChar* destination,
                                int32_t capacity, int32_t* length) {
  if (string == nullptr || stringLength < 0) stringLength = 0;
  if (length != nullptr) *length = stringLength;
  if (capacity < stringLength) return QM_E_TRUNCATED;
  // Skipped for an empty or null string, whose destination may then be null.
  if (stringLength > 0) std::memcpy(destination, string, static_cast<uint32_t>(stringLength) * sizeof(QMChar));
  return QM_OK;
}
