// The blocks one shard of a pool holds.  Every block a pool hands out is
// preceded by a header that names the shard holding it and its slot in the
// shard's table of held blocks, so a Free finds it with no search: it reads
// the header, and the block is the pool's exactly when that slot of that
// shard holds this very address.  A Free of an address the pool does not
// hold (another pool's block, one freed already, a pointer into a block,
// any other memory) fails that test whatever the words before it hold; the
// table is dense (a Free moves the last entry into the gap), so its cost
// does not grow with the number of blocks and the table stays a quarter of
// the size a hashed one would be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace qmhost::detail {

// The words before a block's first byte.  Sixteen bytes keep the caller's
// bytes at malloc's alignment.
struct BlockHeader {
  uint32_t slot;   // the block's slot in its shard's table (kNotHeld once freed)
  uint32_t size;   // the bytes asked for
  uint32_t shard;  // the shard of the pool's body that holds it
  uint32_t unused;
};
inline constexpr size_t kHeaderBytes = sizeof(BlockHeader);
inline constexpr uint32_t kNotHeld = UINT32_MAX;
// Every block's address is a multiple of this, so any other address is refused unread.
inline constexpr uintptr_t kBlockAlignment = 8;
static_assert(kHeaderBytes == 16 && kHeaderBytes % kBlockAlignment == 0);

inline void* blockOf(void* memory) { return static_cast<char*>(memory) + kHeaderBytes; }
inline void* memoryOf(void* block) { return static_cast<char*>(block) - kHeaderBytes; }
inline BlockHeader* headerOf(void* block) { return static_cast<BlockHeader*>(memoryOf(block)); }

// The header words of any aligned address, which may be no block of the
// host's: whatever memory lies before it, another allocation's or a freed
// one's included, is read as plain words, so the sanitizer does not count
// the read as a fault of the caller's.
#if defined(__clang__) || defined(__GNUC__)
[[gnu::no_sanitize_address]]
#endif
inline BlockHeader readHeader(const void* block) {
  const volatile uint32_t* words = static_cast<const volatile uint32_t*>(block) - kHeaderBytes / 4;
  return BlockHeader{words[0], words[1], words[2], 0};
}

class HeldBlocks {
 public:
  HeldBlocks() = default;
  HeldBlocks(const HeldBlocks&) = delete;
  HeldBlocks& operator=(const HeldBlocks&) = delete;
  ~HeldBlocks() { std::free(slots_); }

  // Enters a block, telling its header its slot; false when no memory was
  // left for the table to grow.
  bool insert(void* block) {
    if (count_ == capacity_ && !grow()) return false;
    slots_[count_] = block;
    headerOf(block)->slot = static_cast<uint32_t>(count_);
    ++count_;
    return true;
  }
  // Whether slot holds block.
  bool holds(uint32_t slot, const void* block) const { return slot < count_ && slots_[slot] == block; }
  // Takes out the block at slot (holds said so); the last one moves into its place.
  void removeAt(uint32_t slot) {
    headerOf(slots_[slot])->slot = kNotHeld;
    void* last = slots_[--count_];
    if (slot != count_) {
      slots_[slot] = last;
      headerOf(last)->slot = slot;
    }
  }
  size_t size() const { return count_; }
  // Frees every block held (their memory came from malloc); a large table
  // is given back too, a small one stays for the next pool of this body.
  void freeAll() {
    for (size_t i = 0; i < count_; ++i) std::free(memoryOf(slots_[i]));
    count_ = 0;
    if (capacity_ > kKeptCapacity) {
      std::free(slots_);
      slots_ = nullptr;
      capacity_ = 0;
    }
  }

  static constexpr size_t kKeptCapacity = 1024;

 private:
  bool grow() {
    const size_t capacity = capacity_ == 0 ? 16 : 2 * capacity_;
    void* slots = std::realloc(slots_, capacity * sizeof(void*));
    if (slots == nullptr) return false;
    slots_ = static_cast<void**>(slots);
    capacity_ = capacity;
    return true;
  }

  void** slots_ = nullptr;  // [0, count_) the blocks held, in no order
  size_t count_ = 0;
  size_t capacity_ = 0;
};

}  // namespace qmhost::detail
