// The lock behind a host QMLock: a futex word and the holder's thread id,
// so that a release by a thread that does not hold the lock and a waiting
// acquire by its holder are refused, as an error-checking pthread mutex
// refuses them.  Its initial state is all zeros, and whether it is held is
// one load, so making and destroying a lock cost no call (but in a build
// that announces it to helgrind, race_annotations.h).
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "race_annotations.h"

namespace qmhost::detail {

class CheckedMutex {
 public:
  enum class Result { kOk, kBusy, kMisuse };

  QMHOST_ANNOUNCED_LOCK(CheckedMutex)

  // wait false tries once: kBusy when another thread holds the lock, or
  // this one (a try by the holder is no misuse, as for pthread_mutex_trylock).
  Result lock(bool wait) {
    const pid_t self = thisThread();
    if (holder_.load(std::memory_order_relaxed) == self) return wait ? Result::kMisuse : Result::kBusy;
    QMHOST_LOCK_WANTED(this, wait ? 0 : 1);
    uint32_t expected = 0;
    if (!word_.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
      if (!wait) return Result::kBusy;
      // 2: held and waited for, so the release wakes a waiter.
      while (word_.exchange(2, std::memory_order_acquire) != 0) futex(FUTEX_WAIT_PRIVATE, 2);
    }
    holder_.store(self, std::memory_order_relaxed);
    QMHOST_LOCK_TAKEN(this);
    return Result::kOk;
  }

  Result unlock() {
    if (holder_.load(std::memory_order_relaxed) != thisThread()) return Result::kMisuse;
    QMHOST_LOCK_GIVING(this);
    holder_.store(0, std::memory_order_relaxed);
    if (word_.exchange(0, std::memory_order_release) == 2) futex(FUTEX_WAKE_PRIVATE, 1);
    QMHOST_LOCK_GIVEN(this);
    return Result::kOk;
  }

  bool held() const { return word_.load(std::memory_order_acquire) != 0; }

 private:
  static pid_t thisThread() {
    static thread_local const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
    return self;
  }
  void futex(int operation, uint32_t value) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word_), operation, value, nullptr, nullptr, 0);
  }

  std::atomic<uint32_t> word_ = 0;  // 0 free, 1 held, 2 held and waited for
  std::atomic<pid_t> holder_ = 0;   // the holder's thread id, 0 when free
};

}  // namespace qmhost::detail
