// The first two words of a freed block a pool keeps for reuse: the link to
// the next kept block of its size class and the block's slot in the pool's
// block table (where it stays, marked kept, so that serving it again needs
// no search).  The block is the host's while kept.  Pools keep no block
// under AddressSanitizer (kKeepsFreedBlocks is false there): each freed one
// goes back to malloc, whose quarantine then reports a use through a stale
// pointer, which a block served again would hide.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define QMHOST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)  // clang before 16 does not define __SANITIZE_ADDRESS__
#define QMHOST_ADDRESS_SANITIZER 1
#endif
#endif

namespace qmhost::detail {

#if defined(QMHOST_ADDRESS_SANITIZER)
inline constexpr bool kKeepsFreedBlocks = false;
#else
inline constexpr bool kKeepsFreedBlocks = true;
#endif

struct KeptWords {
  void* next;
  uint32_t slot;
};

inline KeptWords keptWords(void* block) {
  KeptWords words;
  std::memcpy(&words.next, block, sizeof words.next);
  std::memcpy(&words.slot, static_cast<char*>(block) + sizeof words.next, sizeof words.slot);
  return words;
}

inline void* keptNext(void* block) { return keptWords(block).next; }
inline uint32_t keptSlot(void* block) { return keptWords(block).slot; }

inline void setKeptWords(void* block, const KeptWords& words) {
  std::memcpy(block, &words.next, sizeof words.next);
  std::memcpy(static_cast<char*>(block) + sizeof words.next, &words.slot, sizeof words.slot);
}

inline void setKeptSlot(void* block, uint32_t slot) { setKeptWords(block, {keptNext(block), slot}); }

}  // namespace qmhost::detail
