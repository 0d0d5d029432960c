// The first word of a freed block a pool keeps for reuse links it to the
// next kept block of its size class (the block is the host's while kept).
// Pools keep no block under AddressSanitizer (kKeepsFreedBlocks is false
// there): each freed one goes back to malloc, whose quarantine then reports
// a use through a stale pointer, which a block served again would hide.
#pragma once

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

inline void* keptNext(void* block) {
  void* next;
  std::memcpy(&next, block, sizeof next);
  return next;
}

inline void setKeptNext(void* block, void* next) { std::memcpy(block, &next, sizeof next); }

}  // namespace qmhost::detail
