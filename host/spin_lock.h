// A lock for the host's short critical sections (a pool's Alloc and Free,
// an object's registration): taking it is one atomic exchange and giving it
// back one plain release store, where a std::mutex costs two atomic
// read-modify-writes.  A waiter spins on plain loads, then yields the CPU,
// so a holder that was preempted is not starved of it.  Not recursive.
// Announced to helgrind in a build made for it (race_annotations.h).
#pragma once

#include <sched.h>

#include <atomic>

#include "race_annotations.h"

namespace qmhost::detail {

class SpinLock {
 public:
  QMHOST_ANNOUNCED_LOCK(SpinLock)
  void lock() {
    QMHOST_LOCK_WANTED(this, 0);
    while (held_.exchange(true, std::memory_order_acquire)) waitUntilFree();
    QMHOST_LOCK_TAKEN(this);
  }
  void unlock() {
    QMHOST_LOCK_GIVING(this);
    held_.store(false, std::memory_order_release);
    QMHOST_LOCK_GIVEN(this);
  }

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
