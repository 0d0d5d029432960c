// Pools: blocks from malloc, each behind a header (held_blocks.h) and held
// in a shard of its pool (one per thread slot) under the shard's own lock,
// so Destroy frees them all, the accounting knows what is alive, and
// threads, on one pool or on several, do not meet.  A freed block of a kept
// size is held for its shard's next Alloc of its size class (SpareBlocks),
// so the steady state of Free is one lock, a header read, a table check and
// a list link, and of Alloc one lock and a list unlink (under
// AddressSanitizer nothing is kept: every Free goes to free, every Alloc to
// malloc).  Blocks not zero-filled on request are filled with 0xA5 when the
// Host is asked to (Host::setFillBlocks; on by default under
// AddressSanitizer), so code that relies on zeroed memory shows it.
#include <cstdlib>
#include <cstring>
#include <new>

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

void* filled(const PoolObject& pool, void* block, uint32_t size, uint32_t flags) {
  if ((flags & QM_ALLOC_ZERO) != 0)
    fillWith<0>(static_cast<unsigned char*>(block), size);
  else if (stateOf(pool).fillBlocks.load(std::memory_order_relaxed))
    fillWith<kFillByte>(static_cast<unsigned char*>(block), size);
  return block;
}

// A destroyed pool takes nothing: the call is counted as a misuse.
void* refuse(PoolObject& pool) {
  stateOf(pool).misuse();
  return nullptr;
}

// Makes the shard of a slot that has none; null when no memory is left.
[[gnu::noinline]] PoolShard* makeShard(std::atomic<PoolShard*>& slot) {
  PoolShard* shard = nullptr;
  auto* made = new (std::nothrow) PoolShard();
  if (made == nullptr) return nullptr;
  if (slot.compare_exchange_strong(shard, made, std::memory_order_seq_cst)) return made;
  delete made;  // another thread of the slot made it first
  return shard;
}

// The shard of a thread slot in a body, made when it has none and make
// says so; null when it has none (or no memory is left for one).  Every
// Alloc and Free asks, and all but the first of a slot find it: the
// finding is inline, the making a call.
inline PoolShard* shardOf(PoolBody& body, unsigned index, bool make) {
  std::atomic<PoolShard*>& slot = body.shards[index];
  PoolShard* shard = slot.load(std::memory_order_acquire);
  if (shard != nullptr || !make) return shard;
  return makeShard(slot);
}

// A shard of a live pool, locked for the guard's life; empty for a
// destroyed pool (and for one whose shard could not be made).  Bodies and
// shards live as long as the Host, so the ones a destroyed pool had may be
// locked safely: they now belong to another pool or none.
class LiveShard {
 public:
  LiveShard(PoolObject& pool, unsigned index, bool make) {
    PoolBody* body = pool.body.load(std::memory_order_acquire);
    if (body == nullptr || (shard_ = shardOf(*body, index, make)) == nullptr) return;
    shard_->lock.lock();
    if (body->owner.load(std::memory_order_seq_cst) == &pool) return;
    shard_->lock.unlock();
    shard_ = nullptr;
  }
  ~LiveShard() {
    if (shard_ != nullptr) shard_->lock.unlock();
  }
  LiveShard(const LiveShard&) = delete;
  LiveShard& operator=(const LiveShard&) = delete;
  explicit operator bool() const { return shard_ != nullptr; }
  PoolShard* operator->() const { return shard_; }
  PoolShard& operator*() const { return *shard_; }

 private:
  PoolShard* shard_ = nullptr;
};

// Enters a block (its memory's header written) into a locked shard and
// counts it; false when the shard's table cannot grow.
inline bool hold(PoolShard& shard, unsigned index, void* block, uint32_t size) {
  if (!shard.blocks.insert(block)) return false;
  BlockHeader* header = headerOf(block);
  header->size = size;
  header->shard = index;
  // The two 64-bit counts stand side by side; added together, they become
  // one 16-byte load that spans the 4-byte stores a Free just made to
  // bytes, which the processor cannot forward and waits for.  The fence
  // (no instruction) keeps them two additions.
  shard.bytes += size;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  ++shard.allocations;
  return true;
}

// A new block from malloc for a counted Alloc, entered into the shard.
[[gnu::noinline]] void* allocateNew(PoolObject& pool, unsigned index, uint32_t size, uint32_t flags) {
  void* memory = std::malloc(kHeaderBytes + SpareBlocks::blockBytes(size));
  if (memory == nullptr) return nullptr;
  void* block = blockOf(memory);
  bool live, entered = false;
  {
    LiveShard shard(pool, index, true);
    live = static_cast<bool>(shard);
    if (live) entered = hold(*shard, index, block, size);
  }
  if (entered) return filled(pool, block, size, flags);
  std::free(memory);
  return live ? nullptr : refuse(pool);
}

// Counts the call (when asked) and hands out a block: a kept one of the
// size's class under one lock of the thread's shard, else a new one from
// malloc (made while the shard is not locked).
inline void* allocate(PoolObject& pool, uint32_t size, uint32_t flags, bool countEvent) {
  const unsigned index = threadSlot();
  void* block = nullptr;
  {
    LiveShard shard(pool, index, true);
    if (!shard) return pool.body.load(std::memory_order_relaxed) != nullptr ? nullptr : refuse(pool);
    shard->allocEvents += countEvent ? 1 : 0;
    if (size > kLargestBlock) return nullptr;
    block = shard->spare.take(SpareBlocks::classOf(size));
    if (block != nullptr && !hold(*shard, index, block, size)) {
      shard->spare.keep(block, SpareBlocks::classOf(size));
      return nullptr;
    }
  }
  if (block != nullptr) return filled(pool, block, size, flags);
  return allocateNew(pool, index, size, flags);
}

// With an Alloc fault armed, the call is counted (and refused on a
// destroyed pool) before the fault is asked, so the fault sees Allocs on
// live pools only.
[[gnu::noinline]] void* allocateUnderFault(PoolObject& pool, uint32_t size, uint32_t flags) {
  {
    LiveShard shard(pool, threadSlot(), true);
    if (!shard) return pool.body.load(std::memory_order_relaxed) != nullptr ? nullptr : refuse(pool);
    ++shard->allocEvents;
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
// An address that is no block's (misaligned) is refused unread; any other
// is the pool's when the shard and slot its header names hold it.  The
// slot is read under the shard's lock: a Free on another thread may move
// a block of the shard to another slot meanwhile (its shard never changes).
QMStatus poolFree(QMPool* handle, void* block) {
  if (block == nullptr) return QM_OK;
  PoolObject& pool = poolOf(handle);
  void* freed = nullptr;
  if (reinterpret_cast<uintptr_t>(block) % kBlockAlignment == 0) {
    const uint32_t index = readHeader(block).shard;
    if (index < kThreadSlots) {
      LiveShard shard(pool, index, false);
      const uint32_t slot = shard ? readHeader(block).slot : kNotHeld;
      if (shard && shard->blocks.holds(slot, block)) {
        const uint32_t size = headerOf(block)->size;
        shard->blocks.removeAt(slot);
        shard->bytes -= size;
        const unsigned sizeClass = SpareBlocks::classOf(size);
        if (shard->spare.hasRoom(sizeClass))
          shard->spare.keep(block, sizeClass);
        else
          freed = memoryOf(block);
        block = nullptr;
      }
    }
  }
  if (block != nullptr) {
    stateOf(pool).misuse();
    return QM_E_BADPARM;
  }
  std::free(freed);
  return QM_OK;
}

// Frees every block still allocated, noting how many there were, gives
// the body (with its kept blocks) back for a later pool and retires the
// record; a second Destroy is counted and changes nothing.
QMStatus poolDestroy(QMPool* handle) {
  PoolObject& pool = poolOf(handle);
  State& state = stateOf(pool);
  PoolKind& pools = state.pools;
  std::lock_guard poolsGuard(pools.lock);
  if (pool.destroyCalls++ != 0) {
    state.doubleDestroys.add();
    return QM_E_BADPARM;
  }
  PoolBody* body = pool.body.load(std::memory_order_relaxed);
  body->owner.store(nullptr, std::memory_order_seq_cst);
  pool.body.store(nullptr, std::memory_order_relaxed);
  PoolTotals totals;
  body->forEachShard([&](PoolShard& shard) {
    std::lock_guard guard(shard.lock);
    totals.blocks += shard.blocks.size();
    totals.bytes += shard.bytes;
    totals.allocations += shard.allocations;
    totals.allocEvents += shard.allocEvents;
    shard.blocks.freeAll();
    shard.bytes = shard.allocations = shard.allocEvents = 0;
  });
  pool.blocksAtDestroy = static_cast<uint32_t>(totals.blocks);
  pool.bytesAtDestroy = static_cast<uint32_t>(totals.bytes);
  pool.allocations = totals.allocations;
  pools.allocEventsOfDestroyed += totals.allocEvents;
  pools.blocksAtDestroy += pool.blocksAtDestroy;
  nameEntryOf(pool).second.poolsDestroyed.add();
  // Kept for a pool this thread makes next: its shard of the body keeps
  // the blocks this thread freed.
  PoolBody*& spare = pools.spareBodies[threadSlot()];
  body->nextSpare = spare;
  spare = body;
  --pools.live;
  pools.arena.retire(&pool);
  return QM_OK;
}

// A waiting body for a new pool (the caller holds the pools' lock): one
// this thread's slot gave back, else another slot's; null when none waits.
PoolBody* takeSpareBody(PoolKind& pools) {
  const unsigned mine = threadSlot();
  for (unsigned i = 0; i < kThreadSlots; ++i) {
    PoolBody*& spare = pools.spareBodies[(mine + i) % kThreadSlots];
    if (spare == nullptr) continue;
    PoolBody* body = spare;
    spare = body->nextSpare;
    return body;
  }
  return nullptr;
}

}  // namespace

QMPool* createPool(State& state, uint32_t flags, const char* name) {
  PoolKind& pools = state.pools;
  PoolObject* pool = makeObject(state, Event::CreatePool, pools, name, [&](PoolObject& made) {
    PoolBody* body = takeSpareBody(pools);
    if (body == nullptr && (body = pools.bodies.make()) == nullptr) return false;
    body->owner.store(&made, std::memory_order_release);
    made.body.store(body, std::memory_order_release);
    made.abi.Destroy = poolDestroy;
    made.abi.Alloc = poolAlloc;
    made.abi.Free = poolFree;
    made.flags = flags;
    made.serial = ++pools.made;
    nameEntryOf(made).second.poolsMade.add();
    return true;
  });
  return pool != nullptr ? &pool->abi : nullptr;
}

}  // namespace qmhost::detail
