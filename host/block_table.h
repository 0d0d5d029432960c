// The blocks one pool holds, with the size asked for each and their total: an open-addressing
// table keyed by address (linear probing, at most half full).  Alloc and Free
// cost a hash and a probe or two without a node per block, and a Free of an
// address the pool does not hold is found without reading the memory there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qmhost::detail {

class BlockTable {
 public:
  void insert(void* block, uint32_t size);
  // Takes block out and gives its size; false when the table does not hold it.
  bool remove(void* block, uint32_t* size);
  size_t size() const { return count_; }
  uint64_t bytes() const { return bytes_; }  // the sizes of the blocks held, summed

  // Frees every block (they come from malloc) and empties the table.
  void freeAll();

 private:
  struct Slot {
    void* block = nullptr;  // null: empty
    uint32_t size = 0;
  };
  size_t home(const void* block) const;
  void grow();

  std::vector<Slot> slots_;  // 2^bits_ slots (none before the first insert)
  size_t count_ = 0;
  uint64_t bytes_ = 0;
  unsigned bits_ = 0;
};

}  // namespace qmhost::detail
