// Pools: blocks from malloc, kept in each pool's table under the pool's own
// lock, so Destroy frees them all, the accounting knows what is alive, and
// threads on different pools do not meet.  Blocks not zero-filled on
// request are filled with 0xA5, so code that relies on zeroed memory shows it.
#include <cstdlib>
#include <cstring>

#include "state.h"

namespace qmhost::detail {
namespace {

constexpr uint32_t kLargestBlock = 0x40000000u;  // 1 GiB: larger requests fail
constexpr unsigned char kFillByte = 0xA5;

PoolObject& poolOf(QMPool* pool) { return *reinterpret_cast<PoolObject*>(pool); }

// A filled block from malloc, or null.
void* newBlock(uint32_t size, uint32_t flags) {
  if (size > kLargestBlock) return nullptr;
  const size_t bytes = size != 0 ? size : 1;
  void* block = std::malloc(bytes);
  if (block != nullptr) std::memset(block, (flags & QM_ALLOC_ZERO) != 0 ? 0 : kFillByte, bytes);
  return block;
}

// Counts an Alloc on a live pool (when asked) and enters block (null: none
// was made) into it.  A destroyed pool takes nothing: false, the block is
// freed and the call counted as a misuse.
bool enter(PoolObject& pool, void* block, uint32_t size, bool countEvent) {
  {
    std::lock_guard guard(pool.mutex);
    if (pool.destroyCalls == 0) {
      pool.allocEvents += countEvent ? 1 : 0;
      if (block != nullptr) {
        pool.blocks.insert(block, size);
        ++pool.allocations;
      }
      return true;
    }
  }
  std::free(block);
  pool.state->misuse();
  return false;
}

// With no Alloc fault armed the block is made first and the pool locked
// once.  With one armed, the call is counted (and refused on a destroyed
// pool) before the fault is asked, so the fault sees Allocs on live pools.
void* poolAlloc(QMPool* handle, uint32_t size, uint32_t flags) {
  PoolObject& pool = poolOf(handle);
  State& state = *pool.state;
  if (!state.faultArmed(Event::Alloc)) {
    void* block = newBlock(size, flags);
    return enter(pool, block, size, true) ? block : nullptr;
  }
  if (!enter(pool, nullptr, 0, true) || state.armedFaultFires(Event::Alloc, pool.name)) return nullptr;
  void* block = newBlock(size, flags);
  return enter(pool, block, size, false) ? block : nullptr;
}

// Freeing null does nothing; a block the pool does not hold is left alone.
QMStatus poolFree(QMPool* handle, void* block) {
  if (block == nullptr) return QM_OK;
  PoolObject& pool = poolOf(handle);
  uint32_t size = 0;
  bool held;
  {
    std::lock_guard guard(pool.mutex);
    held = pool.destroyCalls == 0 && pool.blocks.remove(block, &size);
  }
  if (!held) {
    pool.state->misuse();
    return QM_E_BADPARM;
  }
  std::free(block);
  return QM_OK;
}

// Frees every block, noting how many were still allocated; a second Destroy
// is counted and changes nothing.
QMStatus poolDestroy(QMPool* handle) {
  PoolObject& pool = poolOf(handle);
  State& state = *pool.state;
  std::lock_guard stateGuard(state.mutex);
  std::lock_guard guard(pool.mutex);
  if (pool.destroyCalls++ != 0) {
    state.doubleDestroys.fetch_add(1, std::memory_order_relaxed);
    return QM_E_BADPARM;
  }
  pool.blocksAtDestroy = pool.blocks.size();
  pool.bytesAtDestroy = pool.blocks.bytes();
  state.blocksAtDestroy += pool.blocksAtDestroy;
  pool.blocks.freeAll();
  --state.livePools;
  return QM_OK;
}

}  // namespace

QMPool* createPool(State& state, uint32_t flags, const char* name) {
  std::string poolName = name != nullptr ? name : "";
  if (state.countAndCheck(Event::CreatePool, poolName)) return nullptr;
  auto pool = std::make_unique<PoolObject>();
  pool->abi.Destroy = poolDestroy;
  pool->abi.Alloc = poolAlloc;
  pool->abi.Free = poolFree;
  pool->state = &state;
  pool->name = std::move(poolName);
  pool->flags = flags;
  return &adopt(state, state.pools, state.livePools, std::move(pool)).abi;
}

}  // namespace qmhost::detail
