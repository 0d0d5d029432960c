// The first two words of a freed block a pool keeps for reuse: the link to
// the next kept block of its size class and the block's slot in the pool's
// block table (where it stays, marked kept, so that serving it again needs
// no search).  The block is the host's while kept; under AddressSanitizer it
// is poisoned, and these helpers open just the word they touch.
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

#if defined(QMHOST_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#define QMHOST_POISON(address, bytes) ASAN_POISON_MEMORY_REGION(address, bytes)
#define QMHOST_UNPOISON(address, bytes) ASAN_UNPOISON_MEMORY_REGION(address, bytes)
#else
#define QMHOST_POISON(address, bytes) ((void)(address), (void)(bytes))
#define QMHOST_UNPOISON(address, bytes) ((void)(address), (void)(bytes))
#endif

namespace qmhost::detail {

// Both words are opened and closed together: they share one 8-byte granule
// of the sanitizer's shadow (malloc aligns blocks to it at least), and a granule's
// first bytes cannot be poisoned while its last ones are not.
struct KeptWords {
  void* next;
  uint32_t slot;
};

inline KeptWords keptWords(void* block) {
  KeptWords words;
  QMHOST_UNPOISON(block, sizeof words);
  std::memcpy(&words.next, block, sizeof words.next);
  std::memcpy(&words.slot, static_cast<char*>(block) + sizeof words.next, sizeof words.slot);
  QMHOST_POISON(block, sizeof words);
  return words;
}

inline void* keptNext(void* block) { return keptWords(block).next; }
inline uint32_t keptSlot(void* block) { return keptWords(block).slot; }

inline void setKeptWords(void* block, const KeptWords& words) {
  QMHOST_UNPOISON(block, sizeof words);
  std::memcpy(block, &words.next, sizeof words.next);
  std::memcpy(static_cast<char*>(block) + sizeof words.next, &words.slot, sizeof words.slot);
  QMHOST_POISON(block, sizeof words);
}

inline void setKeptSlot(void* block, uint32_t slot) { setKeptWords(block, {keptNext(block), slot}); }

}  // namespace qmhost::detail
