// A lock for the host's short critical sections (a pool's Alloc and Free,
// an object's registration): taking it is one atomic exchange and giving it
// back one plain release store, where a std::mutex costs two atomic
// read-modify-writes.  A waiter spins on plain loads, then yields the CPU,
// so a holder that was preempted is not starved of it.  Not recursive.
#pragma once

#include <sched.h>

#include <atomic>

namespace qmhost::detail {

class SpinLock {
 public:
  void lock() {
    while (held_.exchange(true, std::memory_order_acquire)) waitUntilFree();
  }
  void unlock() { held_.store(false, std::memory_order_release); }

 private:
  void waitUntilFree() const {
    for (int spins = 0; held_.load(std::memory_order_relaxed); ++spins) {
      if (spins >= 64) {
        sched_yield();
        continue;
      }
#if defined(__i386__) || defined(__x86_64__)
      __builtin_ia32_pause();
#endif
    }
  }

  std::atomic<bool> held_ = false;
};

}  // namespace qmhost::detail
