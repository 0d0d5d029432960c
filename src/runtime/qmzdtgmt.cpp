// The current date-time on the host's scale and the local offset from GMT.
#include <cstdint>

#include "common/date_time.h"
#include "qmioe/qmioe.h"

// Seconds since 1960-01-01 00:00:00 GMT.  When offset is not null it first
// receives the local offset in seconds east of GMT: the kernel's zone value
// (seconds west), read at each call, negated.  Before a kernel with a zone
// value has been handed over the offset is 0.0 (GMT).
QMIOE_API double qmzdtgmt(double* offset) {
  if (offset != nullptr) {
    const QMKernel* kernel = Exported_QMHandle;
    const int32_t* west = kernel != nullptr ? kernel->timeZoneWest : nullptr;
    *offset = west != nullptr ? -static_cast<double>(*west) : 0.0;
  }
  return bkztod() + ioe::kSeconds1960To1970;
}
