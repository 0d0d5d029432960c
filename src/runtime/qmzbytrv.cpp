// In-place reversal of a run of bytes or of QMChar units.
#include <cstdint>
#include <utility>

#include "qmioe/runtime.h"

namespace {

template <typename Unit>
void reverseRun(Unit* units, uint32_t count) {
  if (count < 2) return;
  for (Unit *front = units, *back = units + count - 1; front < back; ++front, --back) std::swap(*front, *back);
}

}  // namespace

// Reverses the order of count bytes in place; always 0.
QMIOE_API QMStatus qmzbytrv(void* buffer, uint32_t count) {
  reverseRun(static_cast<uint8_t*>(buffer), count);
  return QM_OK;
}

// Reverses the order of count units in place; each unit keeps its bytes.
QMIOE_API void qmztchrv(QMChar* buffer, uint32_t count) { reverseRun(buffer, count); }
