// The names of pools, locks and lists, each kept once with the counts of the
// pools made and destroyed under it: an object holds a pointer to its name's
// entry, so making an object of a name seen before copies nothing, and what
// the accounting tells by name outlives the objects' records (a host makes
// thousands of pools and locks, most of them named alike).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "qmhost/guarded.hpp"

namespace qmhost::detail {

// What is counted by a name.
struct NameCounts {
  uint64_t poolsMade = 0;
  uint64_t poolsDestroyed = 0;  // pools of the name destroyed (at least once)
};

class NameTable {
 public:
  using Entry = std::pair<const std::string, NameCounts>;

  // The kept entry of name (null: the empty name); null when no memory is
  // left for a new one.  The caller serialises.
  Entry* intern(const char* name) {
    if (name == nullptr) name = "";
    for (unsigned i = 0; i < kRecent; ++i) {
      Entry* recent = recent_[(last_ + i) % kRecent];
      if (recent != nullptr && same(recent->first.c_str(), name)) {
        last_ = (last_ + i) % kRecent;
        return recent;
      }
    }
    Entry* kept = qmhost::guarded<Entry*>(nullptr, [&] { return &*entries_.try_emplace(name).first; });
    if (kept == nullptr) return nullptr;
    last_ = next_;
    recent_[next_] = kept;
    next_ = (next_ + 1) % kRecent;
    return kept;
  }

  // The counts of a name; all zero for a name never given.  The caller serialises.
  NameCounts counts(std::string_view name) const {
    const auto found = entries_.find(std::string(name));
    return found != entries_.end() ? found->second : NameCounts{};
  }

 private:
  // strcmp's answer for equality, inline: names are short, and a call
  // would cost more than the comparison.
  static bool same(const char* kept, const char* name) {
    while (*kept != 0 && *kept == *name) ++kept, ++name;
    return *kept == *name;
  }

  static constexpr unsigned kRecent = 4;  // the names an open or a loop alternates between
  std::unordered_map<std::string, NameCounts> entries_;  // nodes: a kept entry never moves
  Entry* recent_[kRecent] = {};
  unsigned next_ = 0;  // the entry to replace next
  unsigned last_ = 0;  // the entry that matched last, tried first
};

}  // namespace qmhost::detail
