// A small number per thread, so that what threads change at once (a pool's
// shards, the event counters) lies apart and no two of up to kThreadSlots
// live threads meet on one cache line.  A thread takes the lowest free slot
// the first time it asks and gives it back when it ends, so a program that
// starts threads again and again still spreads them; beyond kThreadSlots
// live threads, the later ones share slots, which stays correct (every
// slot is guarded or atomic) and only costs them speed.  A slot passes
// from a thread that ended to the next one with release and acquire, so
// what the first wrote in its slot is seen by the second.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace qmhost::detail {

inline constexpr unsigned kThreadSlots = 16;
inline constexpr size_t kCacheLine = 64;

class ThreadSlot {
 public:
  ThreadSlot() {
    uint32_t free = taken().load(std::memory_order_relaxed);
    for (;;) {
      if (free == kAllTaken) {
        slot_ = shared().fetch_add(1, std::memory_order_relaxed) % kThreadSlots;
        return;
      }
      const unsigned slot = static_cast<unsigned>(__builtin_ctz(~free));
      if (taken().compare_exchange_weak(free, free | 1u << slot, std::memory_order_acquire,
                                        std::memory_order_relaxed)) {
        slot_ = slot;
        owned_ = true;
        return;
      }
    }
  }
  ~ThreadSlot() {
    if (owned_) taken().fetch_and(~(1u << slot_), std::memory_order_release);
  }
  ThreadSlot(const ThreadSlot&) = delete;
  ThreadSlot& operator=(const ThreadSlot&) = delete;
  unsigned slot() const { return slot_; }
  // Whether this thread holds its slot alone (no other live thread has it).
  bool owned() const { return owned_; }

 private:
  static constexpr uint32_t kAllTaken = (uint32_t{1} << kThreadSlots) - 1;
  static_assert(kThreadSlots < 32);
  static std::atomic<uint32_t>& taken() {
    static std::atomic<uint32_t> bits = 0;  // a bit per slot held by a live thread
    return bits;
  }
  static std::atomic<unsigned>& shared() {
    static std::atomic<unsigned> next = 0;  // the next slot to share
    return next;
  }
  unsigned slot_ = 0;
  bool owned_ = false;
};

inline const ThreadSlot& thisThreadSlot() {
  thread_local const ThreadSlot mine;
  return mine;
}

inline unsigned threadSlot() { return thisThreadSlot().slot(); }

}  // namespace qmhost::detail
