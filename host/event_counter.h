// A 64-bit event counter that threads bump at once.  Each thread counts in
// a word of its own thread slot (thread_slot.h), so threads counting the
// same events do not pass one cache line between them; a read sums the
// slots.  On i386 a 64-bit atomic increment is a locked cmpxchg8b loop that
// first reads the value through an SSE register; each slot counts in a
// 32-bit word and carries into its high word when the low one wraps.  A
// thread that holds its slot alone is the only one that writes it, so it
// counts with a plain load and store and no locked instruction; threads
// that share slots count in one more slot of their own, with a locked add.
// A read while a low word wraps may be off by 2^32 for that instant, which
// the host's counters (read by tests when the counted work is done) never
// see.
#pragma once

#include <atomic>
#include <cstdint>

#include "thread_slot.h"

namespace qmhost::detail {

class EventCounter {
 public:
  void add() {
    const ThreadSlot& mine = thisThreadSlot();
    if (!mine.owned()) {
      Slot& slot = slots_[kThreadSlots];
      if (slot.low.fetch_add(1, std::memory_order_relaxed) == UINT32_MAX)
        slot.high.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    Slot& slot = slots_[mine.slot()];
    const uint32_t low = slot.low.load(std::memory_order_relaxed);
    slot.low.store(low + 1, std::memory_order_relaxed);
    if (low == UINT32_MAX) slot.high.store(slot.high.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  uint64_t load() const {
    uint64_t total = 0;
    for (const Slot& slot : slots_) total += slot.load();
    return total;
  }

 private:
  struct alignas(kCacheLine) Slot {
    std::atomic<uint32_t> low = 0;
    std::atomic<uint32_t> high = 0;
    uint64_t load() const {
      uint32_t high32 = high.load(std::memory_order_relaxed);
      for (;;) {
        const uint32_t low32 = low.load(std::memory_order_relaxed);
        const uint32_t again = high.load(std::memory_order_relaxed);
        if (again == high32) return (uint64_t{high32} << 32) | low32;
        high32 = again;
      }
    }
  };
  Slot slots_[kThreadSlots + 1];  // one a thread slot, and the last for threads that share them
};

}  // namespace qmhost::detail
