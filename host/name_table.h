// The names of pools, locks and lists, each kept once: an object holds a
// pointer to its name's one copy, so making an object of a name seen before
// copies nothing and its record stays small (a host makes thousands of pools
// and locks, most of them named alike, and keeps every record).
#pragma once

#include <string>
#include <unordered_set>

#include "qmhost/guarded.hpp"

namespace qmhost::detail {

class NameTable {
 public:
  // The kept copy of name (null: the empty name); null when no memory is
  // left for a new one.  The caller serialises.
  const char* intern(const char* name) {
    if (name == nullptr) name = "";
    for (unsigned i = 0; i < kRecent; ++i) {
      const std::string* recent = recent_[(last_ + i) % kRecent];
      if (recent != nullptr && same(recent->c_str(), name)) {
        last_ = (last_ + i) % kRecent;
        return recent->c_str();
      }
    }
    const std::string* kept =
        qmhost::guarded<const std::string*>(nullptr, [&] { return &*names_.emplace(name).first; });
    if (kept == nullptr) return nullptr;
    last_ = next_;
    recent_[next_] = kept;
    next_ = (next_ + 1) % kRecent;
    return kept->c_str();
  }

 private:
  // strcmp's answer for equality, inline: names are short, and a call
  // would cost more than the comparison.
  static bool same(const char* kept, const char* name) {
    while (*kept != 0 && *kept == *name) ++kept, ++name;
    return *kept == *name;
  }

  static constexpr unsigned kRecent = 4;  // the names an open or a loop alternates between
  std::unordered_set<std::string> names_;  // nodes: a kept string never moves
  const std::string* recent_[kRecent] = {};
  unsigned next_ = 0;  // the entry to replace next
  unsigned last_ = 0;  // the entry that matched last, tried first
};

}  // namespace qmhost::detail
