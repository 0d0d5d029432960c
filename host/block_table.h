// The blocks one pool holds, with the size asked for each and their total: an open-addressing
// table keyed by address (linear probing, at most half full).  Alloc and Free
// cost a hash and a probe or two without a node per block, and a Free of an
// address the pool does not hold is found without reading the memory there.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qmhost::detail {

class BlockTable {
 public:
  BlockTable() = default;
  BlockTable(const BlockTable&) = delete;
  BlockTable& operator=(const BlockTable&) = delete;
  ~BlockTable() { release(); }

  // Enters block; false when no memory was left for the table to grow.
  inline bool insert(void* block, uint32_t size);
  // Takes block out and gives its size; false when the table does not hold it.
  inline bool remove(void* block, uint32_t* size);
  size_t size() const { return count_; }
  uint64_t bytes() const { return bytes_; }  // the sizes of the blocks held, summed

  // Frees every block (they come from malloc) and empties the table.
  void freeAll();

  static constexpr size_t kKeptCapacity = 1024;  // slots an emptied table keeps

 private:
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
  bool grow();
  void release();

  Slot* slots_ = nullptr;  // capacity_ slots, a power of two (none before the first insert)
  size_t capacity_ = 0;
  size_t mask_ = 0;        // capacity_ - 1
  unsigned shift_ = 32;    // 32 - log2(capacity_)
  size_t count_ = 0;
  uint64_t bytes_ = 0;
};

// The hot calls are inline: a pool's Alloc and Free are little more than them.
inline bool BlockTable::insert(void* block, uint32_t size) {
  if (2 * (count_ + 1) > capacity_ && !grow()) return false;
  size_t i = home(block);
  while (slots_[i].block != nullptr) i = (i + 1) & mask_;
  slots_[i] = {block, size};
  ++count_;
  bytes_ += size;
  return true;
}

inline bool BlockTable::remove(void* block, uint32_t* size) {
  if (count_ == 0) return false;
  size_t gap = home(block);
  for (; slots_[gap].block != block; gap = (gap + 1) & mask_)
    if (slots_[gap].block == nullptr) return false;
  *size = slots_[gap].size;
  // Close the gap: each later block of the run moves back into it when the
  // gap lies between the block's home and its slot, so every block stays
  // reachable from its home.
  for (size_t next = (gap + 1) & mask_; slots_[next].block != nullptr; next = (next + 1) & mask_) {
    if (((next - home(slots_[next].block)) & mask_) >= ((next - gap) & mask_)) {
      slots_[gap] = slots_[next];
      gap = next;
    }
  }
  slots_[gap] = {};
  --count_;
  bytes_ -= *size;
  return true;
}

}  // namespace qmhost::detail
