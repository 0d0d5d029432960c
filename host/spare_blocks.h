// The freed blocks a pool keeps for its next Allocs, by size class, so that
// a Free and the Alloc after it cost no trip to malloc.  Every block of a
// class up to kLargestKept bytes is made with its class's size, so any of
// them can serve any request of the class; larger blocks are made to measure
// and freed at once.  A kept block's first word links it to the next one of
// its class (the block is the host's again once freed); its header
// (held_blocks.h) stays as it was, naming its shard and no slot.  Under
// AddressSanitizer no request has a class: every block is made to measure,
// so the sanitizer sees an overrun past the bytes asked for, and every
// freed block goes back to malloc, so its quarantine sees a use after Free.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "kept_block.h"

namespace qmhost::detail {

class SpareBlocks {
 public:
  static constexpr uint32_t kLargestKept = 8192;
  static constexpr unsigned kClasses = 32;
  static constexpr unsigned kNoClass = kClasses;
  static constexpr unsigned kKeptPerClass = 64;
  static constexpr uint32_t kKeptBytes = 256 * 1024;  // kept at most, over all classes

  SpareBlocks() = default;
  SpareBlocks(const SpareBlocks&) = delete;
  SpareBlocks& operator=(const SpareBlocks&) = delete;
  ~SpareBlocks() { freeAll(); }

  // The class of a request of size bytes (kNoClass above kLargestKept, and
  // for every size where no freed block is kept).
  static constexpr unsigned classOf(uint32_t size) {
    return kKeepsFreedBlocks && size <= kLargestKept ? kClassOfSteps[(size + 15) / 16] : kNoClass;
  }
  // The bytes to ask malloc for: the class's size, or size itself (at least 1).
  static constexpr uint32_t blockBytes(uint32_t size) {
    const unsigned sizeClass = classOf(size);
    if (sizeClass != kNoClass) return kClassBytes[sizeClass];
    return size != 0 ? size : 1;
  }
  // A kept block of the class; null when none is kept.
  void* take(unsigned sizeClass) {
    if (sizeClass == kNoClass || heads_[sizeClass] == nullptr) return nullptr;
    void* block = heads_[sizeClass];
    heads_[sizeClass] = keptNext(block);
    --counts_[sizeClass];
    keptBytes_ -= kClassBytes[sizeClass];
    return block;
  }
  // Whether a freed block of the class is kept; false when the class or all
  // of them keep enough already (or it has none): the caller frees it.
  bool hasRoom(unsigned sizeClass) const {
    return sizeClass != kNoClass && counts_[sizeClass] < kKeptPerClass &&
           keptBytes_ + kClassBytes[sizeClass] <= kKeptBytes;
  }
  // Keeps a freed block of the class (hasRoom said so).
  void keep(void* block, unsigned sizeClass) {
    setKeptNext(block, heads_[sizeClass]);
    heads_[sizeClass] = block;
    ++counts_[sizeClass];
    keptBytes_ += kClassBytes[sizeClass];
  }
  // Frees every kept block.
  void freeAll();

 private:
  // Four classes per doubling from 64 bytes on: a block is at most a quarter
  // larger than asked for.
  static constexpr std::array<uint32_t, kClasses> kClassBytes = {
      16,  32,  48,   64,   80,   96,   112,  128,  160,  192,  224,  256,  320,  384,  448,  512,
      640, 768, 896, 1024, 1280, 1536, 1792, 2048, 2560, 3072, 3584, 4096, 5120, 6144, 7168, 8192};
  static_assert(kClassBytes.back() == kLargestKept);
  static_assert(kKeptPerClass <= UINT8_MAX);

  // The class of every request, indexed by its size in 16-byte steps rounded up.
  static constexpr std::array<uint8_t, kLargestKept / 16 + 1> kClassOfSteps = [] {
    std::array<uint8_t, kLargestKept / 16 + 1> table{};
    unsigned sizeClass = 0;
    for (uint32_t step = 0; step < table.size(); ++step) {
      while (kClassBytes[sizeClass] < step * 16) ++sizeClass;
      table[step] = static_cast<uint8_t>(sizeClass);
    }
    return table;
  }();

  void* heads_[kClasses] = {};
  uint8_t counts_[kClasses] = {};
  uint32_t keptBytes_ = 0;
};

// Every request fits the block made for it.
constexpr bool everySizeFitsItsBlock() {
  for (uint32_t size = 0; size <= SpareBlocks::kLargestKept + 1; ++size)
    if (SpareBlocks::blockBytes(size) < size) return false;
  return true;
}
static_assert(everySizeFitsItsBlock());

}  // namespace qmhost::detail
