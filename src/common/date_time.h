// A file's modification time as the module's local date-time: seconds since
// 1 January 1960, with the local offset from GMT (seconds east) added.
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "qmioe/runtime.h"

namespace ioe {

// 1960-01-01 to 1970-01-01: 3653 days of 86400 seconds.
inline constexpr double kSeconds1960To1970 = 315619200.0;

// The current offset from GMT in seconds east.
inline double localGmtOffset() {
  double offset = 0.0;
  qmzdtgmt(&offset);
  return offset;
}

// Formed in floating point from the 64-bit time, so that no date wraps.
inline double localDateTime(const struct stat& status, double gmtOffset) {
  return static_cast<double>(static_cast<int64_t>(status.st_mtim.tv_sec)) + kSeconds1960To1970 + gmtOffset;
}

}  // namespace ioe
