// A 64-bit event counter that threads bump at once.  On i386 a 64-bit
// atomic increment is a locked cmpxchg8b loop that first reads the value
// through an SSE register; this counts in a 32-bit word with one locked add
// and carries into the high word when the low one wraps.  A read while the
// low word wraps may be off by 2^32 for that instant, which the host's
// counters (read by tests when the counted work is done) never see.
#pragma once

#include <atomic>
#include <cstdint>

namespace qmhost::detail {

class EventCounter {
 public:
  void add() {
    if (low_.fetch_add(1, std::memory_order_relaxed) == UINT32_MAX) high_.fetch_add(1, std::memory_order_relaxed);
  }
  uint64_t load() const {
    uint32_t high = high_.load(std::memory_order_relaxed);
    for (;;) {
      const uint32_t low = low_.load(std::memory_order_relaxed);
      const uint32_t again = high_.load(std::memory_order_relaxed);
      if (again == high) return (uint64_t{high} << 32) | low;
      high = again;
    }
  }

 private:
  std::atomic<uint32_t> low_ = 0;
  std::atomic<uint32_t> high_ = 0;
};

}  // namespace qmhost::detail
