// Pools: blocks from malloc, kept in each pool's table under the pool's own
// lock, so Destroy frees them all, the accounting knows what is alive, and
// threads on different pools do not meet.  A freed block of a kept size is
// held for the pool's next Alloc of its size class (SpareBlocks), in its
// table slot marked kept, so the steady state of Free is one lock, a table
// probe and a list link, and of Alloc one lock and a list unlink (under
// AddressSanitizer nothing is kept: every Free goes to free, every Alloc to
// malloc).  Blocks not zero-filled on request are filled with 0xA5, so code
// that relies on zeroed memory shows it.
#include <cstdlib>
#include <cstring>

#include "state.h"

namespace qmhost::detail {
namespace {

constexpr uint32_t kLargestBlock = 0x40000000u;  // 1 GiB: larger requests fail
constexpr unsigned char kFillByte = 0xA5;

PoolObject& poolOf(QMPool* pool) { return *reinterpret_cast<PoolObject*>(pool); }

// The fill of a small block is a few overlapping fixed-size stores of a
// constant, which the compiler makes inline; a call of memset would cost as
// much as the rest of an Alloc.
template <unsigned char kByte>
void fillWith(unsigned char* bytes, uint32_t size) {
  if (size > 64) {
    std::memset(bytes, kByte, size);
  } else if (size > 32) {
    std::memset(bytes, kByte, 32);
    std::memset(bytes + size - 32, kByte, 32);
  } else if (size >= 16) {
    std::memset(bytes, kByte, 16);
    std::memset(bytes + size - 16, kByte, 16);
  } else if (size >= 8) {
    std::memset(bytes, kByte, 8);
    std::memset(bytes + size - 8, kByte, 8);
  } else if (size >= 4) {
    std::memset(bytes, kByte, 4);
    std::memset(bytes + size - 4, kByte, 4);
  } else {
    for (uint32_t i = 0; i < size; ++i) bytes[i] = kByte;
  }
}

void* filled(void* block, uint32_t size, uint32_t flags) {
  if ((flags & QM_ALLOC_ZERO) != 0)
    fillWith<0>(static_cast<unsigned char*>(block), size);
  else
    fillWith<kFillByte>(static_cast<unsigned char*>(block), size);
  return block;
}

// A destroyed pool takes nothing: the call is counted as a misuse.
void* refuse(PoolObject& pool) {
  stateOf(pool).misuse();
  return nullptr;
}

// The body of a live pool, locked for the guard's life; empty for a
// destroyed pool.  Bodies live as long as the Host, so the one a destroyed
// pool had may be locked safely: it now belongs to another pool or none.
class LiveBody {
 public:
  explicit LiveBody(PoolObject& pool) : body_(pool.body.load(std::memory_order_acquire)) {
    if (body_ == nullptr) return;
    body_->lock.lock();
    if (body_->owner.load(std::memory_order_relaxed) == &pool) return;
    body_->lock.unlock();
    body_ = nullptr;
  }
  ~LiveBody() {
    if (body_ != nullptr) body_->lock.unlock();
  }
  LiveBody(const LiveBody&) = delete;
  LiveBody& operator=(const LiveBody&) = delete;
  explicit operator bool() const { return body_ != nullptr; }
  PoolBody* operator->() const { return body_; }

 private:
  PoolBody* body_;
};

// A new block from malloc for a counted Alloc, entered into the pool.
[[gnu::noinline]] void* allocateNew(PoolObject& pool, uint32_t size, uint32_t flags) {
  void* block = std::malloc(SpareBlocks::blockBytes(size));
  if (block == nullptr) return nullptr;
  bool live, entered = false;
  {
    LiveBody body(pool);
    live = static_cast<bool>(body);
    if (live) {
      entered = body->blocks.insert(block, size);
      pool.allocations += entered ? 1 : 0;
    }
  }
  if (entered) return filled(block, size, flags);
  std::free(block);
  return live ? nullptr : refuse(pool);
}

// Counts the call (when asked) and hands out a block: a kept one of the
// size's class under one lock of the pool, else a new one from malloc (made
// while the pool is not locked).
inline void* allocate(PoolObject& pool, uint32_t size, uint32_t flags, bool countEvent) {
  void* block;
  {
    LiveBody body(pool);
    if (!body) return refuse(pool);
    body->allocEvents += countEvent ? 1 : 0;
    if (size > kLargestBlock) return nullptr;
    uint32_t slot;
    block = body->spare.take(SpareBlocks::classOf(size), &slot);
    if (block != nullptr) {
      body->blocks.reviveAt(slot, size);
      ++pool.allocations;
    }
  }
  if (block != nullptr) return filled(block, size, flags);
  return allocateNew(pool, size, flags);
}

// With an Alloc fault armed, the call is counted (and refused on a
// destroyed pool) before the fault is asked, so the fault sees Allocs on
// live pools only.
[[gnu::noinline]] void* allocateUnderFault(PoolObject& pool, uint32_t size, uint32_t flags) {
  {
    LiveBody body(pool);
    if (!body) return refuse(pool);
    ++body->allocEvents;
  }
  if (stateOf(pool).armedFaultFires(Event::Alloc, nameOf(pool))) return nullptr;
  return allocate(pool, size, flags, false);
}

void* poolAlloc(QMPool* handle, uint32_t size, uint32_t flags) {
  PoolObject& pool = poolOf(handle);
  if (stateOf(pool).faultArmed(Event::Alloc)) return allocateUnderFault(pool, size, flags);
  return allocate(pool, size, flags, true);
}

// Freeing null does nothing; a block the pool does not hold is left alone.
QMStatus poolFree(QMPool* handle, void* block) {
  if (block == nullptr) return QM_OK;
  PoolObject& pool = poolOf(handle);
  bool kept;
  {
    LiveBody body(pool);
    const size_t slot = body ? body->blocks.find(block) : BlockTable::kNone;
    if (slot == BlockTable::kNone) {
      stateOf(pool).misuse();
      return QM_E_BADPARM;
    }
    const unsigned sizeClass = SpareBlocks::classOf(body->blocks.sizeAt(slot));
    kept = body->spare.hasRoom(sizeClass);
    if (kept) {
      body->blocks.keepAt(slot);
      body->spare.keep(block, sizeClass, static_cast<uint32_t>(slot));
    } else {
      body->blocks.removeAt(slot);
    }
  }
  if (!kept) std::free(block);
  return QM_OK;
}

// Frees every block still allocated, noting how many there were, and gives
// the body (with its kept blocks) back for a later pool; a second Destroy is
// counted and changes nothing.
QMStatus poolDestroy(QMPool* handle) {
  PoolObject& pool = poolOf(handle);
  State& state = stateOf(pool);
  std::lock_guard stateGuard(state.mutex);
  if (pool.destroyCalls++ != 0) {
    state.doubleDestroys.add();
    return QM_E_BADPARM;
  }
  PoolBody* body = pool.body.load(std::memory_order_relaxed);
  {
    std::lock_guard guard(body->lock);
    pool.blocksAtDestroy = static_cast<uint32_t>(body->blocks.size());
    pool.bytesAtDestroy = static_cast<uint32_t>(body->blocks.bytes());
    body->blocks.freeAll();
    state.allocEventsOfDestroyed += body->allocEvents;
    body->allocEvents = 0;
    body->owner.store(nullptr, std::memory_order_relaxed);
    pool.body.store(nullptr, std::memory_order_relaxed);
  }
  state.blocksAtDestroy += pool.blocksAtDestroy;
  body->nextSpare = state.spareBodies;
  state.spareBodies = body;
  --state.livePools;
  return QM_OK;
}

}  // namespace

QMPool* createPool(State& state, uint32_t flags, const char* name) {
  PoolObject* pool = makeObject(state, Event::CreatePool, state.pools, state.livePools, name, [&](PoolObject& made) {
    PoolBody* body = state.spareBodies;
    if (body != nullptr)
      state.spareBodies = body->nextSpare;
    else if ((body = state.poolBodies.make()) == nullptr)
      return false;
    body->owner.store(&made, std::memory_order_release);
    made.body.store(body, std::memory_order_release);
    made.abi.Destroy = poolDestroy;
    made.abi.Alloc = poolAlloc;
    made.abi.Free = poolFree;
    made.flags = flags;
    return true;
  });
  return pool != nullptr ? &pool->abi : nullptr;
}

}  // namespace qmhost::detail
