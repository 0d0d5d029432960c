// Atomic operations on 32-bit words and a lock-free stack of caller-owned
// nodes.  Every read-modify-write is a sequentially consistent __atomic
// builtin: on i386 a locked instruction, a full barrier.
#include <cstdint>

#include "qmioe/runtime.h"

namespace {

constexpr uintptr_t kPopLock = 1;  // bit 0 of the head: a pop is taking the top node

uintptr_t loadHead(void* volatile* head) {
  return reinterpret_cast<uintptr_t>(__atomic_load_n(head, __ATOMIC_SEQ_CST));
}

bool exchangeHead(void* volatile* head, uintptr_t expected, uintptr_t desired) {
  void* seen = reinterpret_cast<void*>(expected);
  return __atomic_compare_exchange_n(head, &seen, reinterpret_cast<void*>(desired), false, __ATOMIC_SEQ_CST,
                                     __ATOMIC_SEQ_CST);
}

void** linkOf(void* node, uint32_t linkOffset) {
  return reinterpret_cast<void**>(static_cast<char*>(node) + linkOffset);
}

}  // namespace

// Plain stores: the word is not shared yet, or not any more.  Both return 0.
QMIOE_API int32_t qmAtomicInit(volatile int32_t* word, int32_t value) {
  *word = value;
  return 0;
}

QMIOE_API int32_t qmAtomicDestroy(volatile int32_t* word) {
  *word = 0;
  return 0;
}

// 1 when the word held expected and now holds value; 0 when it held another value.
QMIOE_API int32_t qmAtomicSet(volatile int32_t* word, int32_t expected, int32_t value) {
  return __atomic_compare_exchange_n(word, &expected, value, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST) ? 1 : 0;
}

// The read-modify-writes return the value they stored; addition wraps.
// And and Or are compare-and-exchange loops that retry with the value found.
QMIOE_API int32_t qmAtomicAdd(volatile int32_t* word, int32_t amount) {
  return __atomic_add_fetch(word, amount, __ATOMIC_SEQ_CST);
}

QMIOE_API int32_t qmAtomicAnd(volatile int32_t* word, int32_t mask) {
  return __atomic_and_fetch(word, mask, __ATOMIC_SEQ_CST);
}

QMIOE_API int32_t qmAtomicOr(volatile int32_t* word, int32_t mask) {
  return __atomic_or_fetch(word, mask, __ATOMIC_SEQ_CST);
}

// Puts the node on top and returns the previous top (null for an empty
// stack).  While a pop holds the lock bit the head cannot equal an unlocked
// top, so the push waits for the pop to finish.
QMIOE_API void* qmAStackPush(void* volatile* head, void* node, uint32_t linkOffset) {
  for (;;) {
    uintptr_t seen = loadHead(head);
    if (seen & kPopLock) {
      __builtin_ia32_pause();
      continue;
    }
    *linkOf(node, linkOffset) = reinterpret_cast<void*>(seen);
    if (exchangeHead(head, seen, reinterpret_cast<uintptr_t>(node))) return reinterpret_cast<void*>(seen);
  }
}

// Takes the top node off; null for an empty stack.  The pop first locks the
// head (its top with bit 0 set), so that no push or pop can change the head
// while it reads the top's link; storing that link, whose bit 0 is clear,
// removes the node and releases the lock in one store.
QMIOE_API void* qmAStackPop(void* volatile* head, uint32_t linkOffset) {
  for (;;) {
    uintptr_t seen = loadHead(head);
    uintptr_t top = seen & ~kPopLock;
    if (top == 0) return nullptr;
    if (seen & kPopLock) {
      __builtin_ia32_pause();
      continue;
    }
    if (exchangeHead(head, top, top | kPopLock)) {
      void* node = reinterpret_cast<void*>(top);
      __atomic_store_n(head, *linkOf(node, linkOffset), __ATOMIC_RELEASE);
      return node;
    }
  }
}
