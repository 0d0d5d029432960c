#include "block_table.h"

#include <cstdlib>

namespace qmhost::detail {

bool BlockTable::grow() {
  const size_t capacity = capacity_ == 0 ? 16 : 2 * capacity_;
  auto* slots = static_cast<Slot*>(std::calloc(capacity, sizeof(Slot)));
  if (slots == nullptr) return false;
  Slot* old = slots_;
  const size_t oldCapacity = capacity_;
  slots_ = slots;
  capacity_ = capacity;
  mask_ = capacity - 1;
  shift_ = 32 - static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(capacity)));
  for (size_t at = 0; at < oldCapacity; ++at) {
    if (old[at].block == nullptr) continue;
    size_t i = home(old[at].block);
    while (slots_[i].block != nullptr) i = (i + 1) & mask_;
    place(i, old[at]);
  }
  std::free(old);
  return true;
}

void BlockTable::release() {
  std::free(slots_);
  slots_ = nullptr;
  capacity_ = 0;
  mask_ = 0;
  shift_ = 32;
}

void BlockTable::freeAll() {
  // A removal may move a later entry into the slot just emptied, so the
  // slot is looked at again; entries moved from the start of the table
  // around its end are kept ones (every held one there is gone already).
  for (size_t at = 0; count_ != 0 && at < capacity_;) {
    if (slots_[at].block == nullptr || slots_[at].size == kKept) {
      ++at;
      continue;
    }
    std::free(slots_[at].block);
    removeAt(at);
  }
  bytes_ = 0;
  // A small table, or one with kept blocks, stays for the pool that gets
  // this one's body next.
  if (kept_ == 0 && capacity_ > kKeptCapacity) release();
}

}  // namespace qmhost::detail
