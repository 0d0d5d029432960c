// The clock, the local time of day and the date-time with its GMT offset.
//
// The test binary interposes gettimeofday: while a FakeClock is alive every
// read of the clock gives its instant; otherwise the call goes on to the C
// library.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/time.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "qmioe/qmioe.h"

namespace {

std::atomic<const timeval*> fakeNow{nullptr};

#ifdef __USE_TIME_BITS64
constexpr const char* kClockName = "__gettimeofday64";
#else
constexpr const char* kClockName = "gettimeofday";
#endif

using ClockFunction = int (*)(timeval*, void*);

int realGettimeofday(timeval* now) {
  static const auto real = reinterpret_cast<ClockFunction>(dlsym(RTLD_NEXT, kClockName));
  return real(now, nullptr);
}

}  // namespace

// The header's declaration gives this definition the symbol name the
// library binds to (the 64-bit time form under _TIME_BITS=64).
extern "C" int gettimeofday(timeval* __restrict now, void* __restrict) noexcept {
  if (const timeval* fake = fakeNow.load()) {
    *now = *fake;
    return 0;
  }
  return realGettimeofday(now);
}

namespace {

class FakeClock {
 public:
  FakeClock(time_t seconds, suseconds_t microseconds) : now_{seconds, microseconds} { fakeNow.store(&now_); }
  ~FakeClock() { fakeNow.store(nullptr); }
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

 private:
  timeval now_;
};

// Sets the time zone for the scope and restores the one before.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneScope() {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  ZoneScope(const ZoneScope&) = delete;
  ZoneScope& operator=(const ZoneScope&) = delete;

 private:
  std::optional<std::string> saved_;
};

double secondsOf(const timeval& now) { return static_cast<double>(now.tv_sec) + now.tv_usec / 1000000.0; }

TEST(Clock, TodIsSecondsSince1970WithMicroseconds) {
  struct Case {
    time_t seconds;
    suseconds_t microseconds;
    double result;
  };
  for (const Case& c : {Case{0, 500000, 0.5}, Case{0, 0, 0.0}, Case{1700000000, 250000, 1700000000.25},
                        Case{4102444800, 999999, 4102444800.999999}}) {
    FakeClock clock(c.seconds, c.microseconds);
    EXPECT_DOUBLE_EQ(bkztod(), c.result) << c.seconds;
  }
}

TEST(Clock, TodReadsTheRealClock) {
  timeval before, after;
  ASSERT_EQ(gettimeofday(&before, nullptr), 0);
  double now = bkztod();
  ASSERT_EQ(gettimeofday(&after, nullptr), 0);
  EXPECT_LE(secondsOf(before), now);
  EXPECT_GE(secondsOf(after), now);
}

TEST(Clock, TimeGivesTheLocalHourMinuteAndSecond) {
  struct Case {
    const char* zone;
    time_t seconds;
    int32_t hour, minute;
    double second;
  };
  const Case cases[] = {
      {"UTC0", 3661, 1, 1, 1.25},          {"EST5", 3661, 20, 1, 1.25},       // the evening before, five hours west
      {"<+0530>-5:30", 3661, 6, 31, 1.25},                                    // half an hour into the hour
      {"UTC0", 86399, 23, 59, 59.25},      {"UTC0", 4102444800, 0, 0, 0.25},  // 2100-01-01, past the 32-bit time range
  };
  for (const Case& c : cases) {
    ZoneScope zone(c.zone);
    FakeClock clock(c.seconds, 250000);
    int32_t hour = -1, minute = -1;
    double second = -1;
    EXPECT_EQ(qmztime(&hour, &minute, &second), QM_OK);
    EXPECT_EQ(hour, c.hour) << c.zone << " " << c.seconds;
    EXPECT_EQ(minute, c.minute) << c.zone << " " << c.seconds;
    EXPECT_DOUBLE_EQ(second, c.second) << c.zone << " " << c.seconds;
  }
}

// A kernel block of the test's own whose only filled word is the zone value.
class DateTime : public ::testing::Test {
 protected:
  void SetUp() override {
    kernel_.timeZoneWest = &west_;
    qmextent(&kernel_);
  }
  void TearDown() override { qmextent(nullptr); }

  QMKernel kernel_{};
  int32_t west_ = 0;
};

TEST_F(DateTime, OffsetIsTheKernelZoneNegatedAtEachCall) {
  struct Case {
    int32_t west;
    double offset;
  };
  for (const Case& c :
       {Case{3600, -3600.0}, Case{-7200, 7200.0}, Case{0, 0.0}, Case{-19800, 19800.0}, Case{INT32_MIN, 2147483648.0}}) {
    west_ = c.west;
    double offset = 12345.0;
    qmzdtgmt(&offset);
    EXPECT_EQ(offset, c.offset) << c.west;
  }
}

TEST_F(DateTime, IsTheTimeOfDayOnThe1960Scale) {
  FakeClock clock(0, 500000);
  west_ = 3600;
  double offset = 0;
  EXPECT_DOUBLE_EQ(bkztod(), 0.5);
  EXPECT_DOUBLE_EQ(qmzdtgmt(&offset), 315619200.5);
  EXPECT_DOUBLE_EQ(qmzdtgmt(nullptr), 315619200.5);
  EXPECT_EQ(west_, 3600);
}

TEST_F(DateTime, FollowsTheRealClock) {
  timeval before, after;
  ASSERT_EQ(gettimeofday(&before, nullptr), 0);
  double now = qmzdtgmt(nullptr);
  ASSERT_EQ(gettimeofday(&after, nullptr), 0);
  EXPECT_LE(secondsOf(before) + 315619200.0, now);
  EXPECT_GE(secondsOf(after) + 315619200.0, now);
}

TEST_F(DateTime, OffsetIsGmtWithoutAKernelZone) {
  FakeClock clock(100, 0);
  double offset = 12345.0;
  kernel_.timeZoneWest = nullptr;
  EXPECT_DOUBLE_EQ(qmzdtgmt(&offset), 315619300.0);
  EXPECT_EQ(offset, 0.0);

  qmextent(nullptr);
  offset = 12345.0;
  EXPECT_DOUBLE_EQ(qmzdtgmt(&offset), 315619300.0);
  EXPECT_EQ(offset, 0.0);
}

}  // namespace
