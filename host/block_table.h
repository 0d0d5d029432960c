// The blocks one pool holds, with the size asked for each and their total: an open-addressing
// table keyed by address (linear probing, at most half full).  Alloc and Free
// cost a hash and a probe or two without a node per block, and a Free of an
// address the pool does not hold is found without reading the memory there.
// A freed block the pool keeps for reuse stays in its slot, marked kept (not
// held, not counted), and knows its slot (kept_block.h), so serving it again
// is no search and freeing it no shifting; whenever the table moves a kept
// entry it tells the block its new slot.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kept_block.h"

namespace qmhost::detail {

class BlockTable {
 public:
  static constexpr size_t kNone = SIZE_MAX;

  BlockTable() = default;
  BlockTable(const BlockTable&) = delete;
  BlockTable& operator=(const BlockTable&) = delete;
  ~BlockTable() { release(); }

  // Enters a new block; false when no memory was left for the table to grow.
  inline bool insert(void* block, uint32_t size);
  // The slot of a block the pool holds (handed out, not kept), or kNone.
  inline size_t find(const void* block) const;
  uint32_t sizeAt(size_t slot) const { return slots_[slot].size; }
  // Takes out the held block at slot (freed and not kept).
  inline void removeAt(size_t slot);
  // Marks the held block at slot kept: no longer held, still in the table.
  void keepAt(size_t slot) {
    bytes_ -= slots_[slot].size;
    slots_[slot].size = kKept;
    --count_;
    ++kept_;
  }
  // Marks the kept block at slot held again, of size bytes.
  void reviveAt(size_t slot, uint32_t size) {
    slots_[slot].size = size;
    bytes_ += size;
    ++count_;
    --kept_;
  }
  size_t size() const { return count_; }  // blocks held
  uint64_t bytes() const { return bytes_; }  // the sizes of the blocks held, summed

  // Frees every block held (they come from malloc); the kept ones stay.
  void freeAll();

  static constexpr size_t kKeptCapacity = 1024;  // slots an emptied table keeps at least

 private:
  static constexpr uint32_t kKept = UINT32_MAX;  // the size word of a kept block (sizes are at most 1 GiB)
  struct Slot {
    void* block = nullptr;  // null: empty
    uint32_t size = 0;
  };
  // Fibonacci hashing of the address without its alignment bits: the top
  // bits of the product spread neighbouring and evenly spaced blocks alike.
  size_t home(const void* block) const {
    auto key = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block) >> 4);
    return (key * 2654435769u) >> shift_;
  }
  // Puts an entry in slot, telling a kept block where it now is.
  void place(size_t slot, const Slot& entry) {
    slots_[slot] = entry;
    if (entry.size == kKept) setKeptSlot(entry.block, static_cast<uint32_t>(slot));
  }
  bool grow();
  void release();

  Slot* slots_ = nullptr;  // capacity_ slots, a power of two (none before the first insert)
  size_t capacity_ = 0;
  size_t mask_ = 0;        // capacity_ - 1
  unsigned shift_ = 32;    // 32 - log2(capacity_)
  size_t count_ = 0;       // blocks held
  size_t kept_ = 0;        // kept blocks in the table
  uint64_t bytes_ = 0;
};

// The hot calls are inline: a pool's Alloc and Free are little more than them.
inline bool BlockTable::insert(void* block, uint32_t size) {
  if (2 * (count_ + kept_ + 1) > capacity_ && !grow()) return false;
  size_t i = home(block);
  while (slots_[i].block != nullptr) i = (i + 1) & mask_;
  slots_[i] = {block, size};
  ++count_;
  bytes_ += size;
  return true;
}

inline size_t BlockTable::find(const void* block) const {
  if (count_ == 0) return kNone;
  size_t i = home(block);
  for (; slots_[i].block != block; i = (i + 1) & mask_)
    if (slots_[i].block == nullptr) return kNone;
  return slots_[i].size != kKept ? i : kNone;
}

inline void BlockTable::removeAt(size_t gap) {
  bytes_ -= slots_[gap].size;
  --count_;
  // Close the gap: each later entry of the run moves back into it when the
  // gap lies between the entry's home and its slot, so every entry stays
  // reachable from its home.
  for (size_t next = (gap + 1) & mask_; slots_[next].block != nullptr; next = (next + 1) & mask_) {
    if (((next - home(slots_[next].block)) & mask_) >= ((next - gap) & mask_)) {
      place(gap, slots_[next]);
      gap = next;
    }
  }
  slots_[gap] = {};
}

}  // namespace qmhost::detail
