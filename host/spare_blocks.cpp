#include "spare_blocks.h"

#include <cstdlib>

#include "held_blocks.h"

namespace qmhost::detail {

void SpareBlocks::freeAll() {
  for (unsigned sizeClass = 0; sizeClass < kClasses; ++sizeClass) {
    for (void* block = heads_[sizeClass]; block != nullptr;) {
      void* next = keptNext(block);
      std::free(memoryOf(block));
      block = next;
    }
    heads_[sizeClass] = nullptr;
    counts_[sizeClass] = 0;
  }
  keptBytes_ = 0;
}

}  // namespace qmhost::detail
