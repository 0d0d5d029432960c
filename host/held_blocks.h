// The blocks one shard of a pool holds.  Every block a pool hands out is
// preceded by a header that names the shard holding it and its slot in the
// shard's table of held blocks, so a Free finds it with no search: it reads
// the header, and the block is the pool's exactly when that slot of that
// shard holds this very address.  A Free of an address the pool does not
// hold (another pool's block, one freed already, a pointer into a block,
// any other memory) fails that test whatever the words before it hold.  A
// Free leaves a gap in the table, linked into a list of gaps that the next
// blocks fill, so neither touches any other block; the table is a quarter
// of the size a hashed one would be, and a Free costs the same however
// many blocks there are (bar the memory's own latency).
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

  // Enters a block into the latest gap (else at the end), telling its
  // header its slot; false when no memory was left for the table to grow.
  bool insert(void* block) {
    size_t slot = gaps_;
    if (slot != kNoGap) {
      gaps_ = slots_[slot] >> 1;
    } else {
      if (end_ == capacity_ && !grow()) return false;
      slot = end_++;
    }
    slots_[slot] = reinterpret_cast<uintptr_t>(block);
    headerOf(block)->slot = static_cast<uint32_t>(slot);
    ++count_;
    return true;
  }
  // Whether slot holds block.
  bool holds(uint32_t slot, const void* block) const {
    return slot < end_ && slots_[slot] == reinterpret_cast<uintptr_t>(block);
  }
  // Takes out the block at slot (holds said so), leaving a gap.
  void removeAt(uint32_t slot) {
    headerOf(reinterpret_cast<void*>(slots_[slot]))->slot = kNotHeld;
    slots_[slot] = gapLink(gaps_);
    gaps_ = slot;
    --count_;
  }
  size_t size() const { return count_; }
  // Frees every block held (their memory came from malloc); a large table
  // is given back too, a small one stays for the next pool of this body.
  void freeAll() {
    for (size_t i = 0; i < end_; ++i)
      if ((slots_[i] & 1) == 0) std::free(memoryOf(reinterpret_cast<void*>(slots_[i])));
    count_ = end_ = 0;
    gaps_ = kNoGap;
    if (capacity_ > kKeptCapacity) {
      std::free(slots_);
      slots_ = nullptr;
      capacity_ = 0;
    }
  }

  static constexpr size_t kKeptCapacity = 1024;

 private:
  // A gap holds the next gap's slot, shifted, with its low bit set (a
  // block's address is even).
  static constexpr size_t kNoGap = SIZE_MAX >> 1;
  static uintptr_t gapLink(size_t next) { return static_cast<uintptr_t>(next) << 1 | 1; }

  bool grow() {
    const size_t capacity = capacity_ == 0 ? 16 : 2 * capacity_;
    void* slots = std::realloc(slots_, capacity * sizeof(uintptr_t));
    if (slots == nullptr) return false;
    slots_ = static_cast<uintptr_t*>(slots);
    capacity_ = capacity;
    return true;
  }

  uintptr_t* slots_ = nullptr;  // [0, end_): blocks held and gaps
  size_t end_ = 0;
  size_t capacity_ = 0;
  size_t count_ = 0;      // blocks held
  size_t gaps_ = kNoGap;  // the latest gap, the head of their list
};

}  // namespace qmhost::detail
