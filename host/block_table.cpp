#include "block_table.h"

#include <cstdlib>

namespace qmhost::detail {

// Fibonacci hashing of the address without its alignment bits: the top
// bits of the product spread neighbouring and evenly spaced blocks alike.
size_t BlockTable::home(const void* block) const {
  auto key = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block) >> 4);
  return (key * 2654435769u) >> (32 - bits_);
}

void BlockTable::grow() {
  std::vector<Slot> old = std::move(slots_);
  bits_ = bits_ == 0 ? 4 : bits_ + 1;
  slots_.assign(size_t{1} << bits_, Slot{});
  const size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.block == nullptr) continue;
    size_t i = home(slot.block);
    while (slots_[i].block != nullptr) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

void BlockTable::insert(void* block, uint32_t size) {
  if (2 * (count_ + 1) > slots_.size()) grow();
  const size_t mask = slots_.size() - 1;
  size_t i = home(block);
  while (slots_[i].block != nullptr) i = (i + 1) & mask;
  slots_[i] = {block, size};
  ++count_;
  bytes_ += size;
}

bool BlockTable::remove(void* block, uint32_t* size) {
  if (count_ == 0) return false;
  const size_t mask = slots_.size() - 1;
  size_t gap = home(block);
  for (; slots_[gap].block != block; gap = (gap + 1) & mask)
    if (slots_[gap].block == nullptr) return false;
  *size = slots_[gap].size;
  // Close the gap: each later block of the run moves back into it when the
  // gap lies between the block's home and its slot, so every block stays
  // reachable from its home.
  for (size_t next = (gap + 1) & mask; slots_[next].block != nullptr; next = (next + 1) & mask) {
    if (((next - home(slots_[next].block)) & mask) >= ((next - gap) & mask)) {
      slots_[gap] = slots_[next];
      gap = next;
    }
  }
  slots_[gap] = {};
  --count_;
  bytes_ -= *size;
  return true;
}

void BlockTable::freeAll() {
  for (const Slot& slot : slots_)
    if (slot.block != nullptr) std::free(slot.block);
  slots_ = std::vector<Slot>();  // gives the storage back, as clear() would not
  count_ = 0;
  bytes_ = 0;
  bits_ = 0;
}

}  // namespace qmhost::detail
