// The clock: the time of day in seconds and the local time of day.
#include <sys/time.h>
#include <time.h>

#include "qmioe/runtime.h"

namespace {

// Whole seconds plus the microseconds as the fraction.
double withFraction(double seconds, suseconds_t microseconds) {
  return static_cast<double>(microseconds) / 1000000.0 + seconds;
}

}  // namespace

// Seconds since 1970-01-01 00:00:00 GMT from one read of the clock.
QMIOE_API double bkztod(void) {
  timeval now;
  gettimeofday(&now, nullptr);
  return withFraction(static_cast<double>(now.tv_sec), now.tv_usec);
}

// The local hour (0 to 23), minute (0 to 59) and second (0 to 60, with the
// clock's microseconds) from one read of the clock.  Always 0.
QMIOE_API QMStatus qmztime(int32_t* hour, int32_t* minute, double* second) {
  timeval now;
  gettimeofday(&now, nullptr);
  time_t whole = now.tv_sec;
  tm local{};
  localtime_r(&whole, &local);
  *hour = local.tm_hour;
  *minute = local.tm_min;
  *second = withFraction(local.tm_sec, now.tv_usec);
  return QM_OK;
}
