// The names of pools, locks and lists, each kept once with the counts of the
// pools made and destroyed under it: an object holds a pointer to its name's
// entry, so making an object of a name seen before copies nothing, and what
// the accounting tells by name outlives the objects' records (a host makes
// thousands of pools and locks, most of them named alike).  Each thread
// that holds its thread slot alone keeps the entries it used last in the
// slot's cache, which only it touches, so it takes no lock for a name it
// used before; threads that share slots share one more cache, under a
// lock.  Only a name new to a cache takes the table's lock.  The counts
// are per-slot counters for the same reason.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "event_counter.h"
#include "qmhost/guarded.hpp"
#include "spin_lock.h"
#include "thread_slot.h"

namespace qmhost::detail {

// What is counted by a name, as it is kept.
struct NameCounters {
  EventCounter poolsMade;
  EventCounter poolsDestroyed;  // pools of the name destroyed (at least once)
};

// What is counted by a name, at one moment.
struct NameCounts {
  uint64_t poolsMade = 0;
  uint64_t poolsDestroyed = 0;
};

class NameTable {
 public:
  using Entry = std::pair<const std::string, NameCounters>;

  // The kept entry of name (null: the empty name); null when no memory is
  // left for a new one.
  Entry* intern(const char* name) {
    if (name == nullptr) name = "";
    const ThreadSlot& mine = thisThreadSlot();
    Recent& recent = recent_[mine.owned() ? mine.slot() : kThreadSlots];
    std::unique_lock guard(recent.lock, std::defer_lock);
    if (!mine.owned()) guard.lock();
    for (unsigned i = 0; i < kRecent; ++i) {
      const unsigned at = (recent.last + i) % kRecent;
      Entry* entry = recent.entries[at];
      if (entry != nullptr && same(entry->first.c_str(), name)) {
        recent.last = at;
        return entry;
      }
    }
    Entry* kept = nullptr;
    {
      std::lock_guard tableGuard(lock_);
      kept = qmhost::guarded<Entry*>(nullptr, [&] { return &*entries_.try_emplace(name).first; });
    }
    if (kept == nullptr) return nullptr;
    recent.last = recent.next;
    recent.entries[recent.next] = kept;
    recent.next = (recent.next + 1) % kRecent;
    return kept;
  }

  // The counts of a name; all zero for a name never given.
  NameCounts counts(std::string_view name) const {
    std::lock_guard guard(lock_);
    const auto found = entries_.find(std::string(name));
    if (found == entries_.end()) return {};
    return {found->second.poolsMade.load(), found->second.poolsDestroyed.load()};
  }

 private:
  // strcmp's answer for equality, inline: names are short, and a call
  // would cost more than the comparison.
  static bool same(const char* kept, const char* name) {
    while (*kept != 0 && *kept == *name) ++kept, ++name;
    return *kept == *name;
  }

  static constexpr unsigned kRecent = 4;  // the names an open or a loop alternates between
  // A thread slot's last entries (entries never move, so they stay valid).
  struct alignas(kCacheLine) Recent {
    SpinLock lock;  // taken by the threads that share slots
    Entry* entries[kRecent] = {};
    unsigned next = 0;  // the entry to replace next
    unsigned last = 0;  // the entry that matched last, tried first
  };

  mutable SpinLock lock_;  // of entries_
  std::unordered_map<std::string, NameCounters> entries_;  // nodes: a kept entry never moves
  Recent recent_[kThreadSlots + 1];  // one a thread slot, and the last for threads that share them
};

}  // namespace qmhost::detail
