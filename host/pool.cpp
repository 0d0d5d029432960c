// Pools: blocks from malloc, tracked per pool so Destroy frees them all and
// the accounting knows what is alive.  Blocks not zero-filled on request are
// filled with 0xA5, so code that relies on zeroed memory shows it.
#include <cstdlib>
#include <cstring>

#include "state.h"

namespace qmhost::detail {
namespace {

constexpr uint32_t kLargestBlock = 0x40000000u;  // 1 GiB: larger requests fail
constexpr unsigned char kFillByte = 0xA5;

PoolObject& poolOf(QMPool* pool) { return *reinterpret_cast<PoolObject*>(pool); }

void* poolAlloc(QMPool* handle, uint32_t size, uint32_t flags) {
  PoolObject& pool = poolOf(handle);
  State& state = *pool.state;
  {
    std::lock_guard guard(state.mutex);
    if (pool.destroyCalls != 0) {
      ++state.misuses;
      return nullptr;
    }
  }
  if (state.shouldFail(Event::Alloc, pool.name)) return nullptr;
  if (size > kLargestBlock) return nullptr;
  void* block = std::malloc(size != 0 ? size : 1);
  if (block == nullptr) return nullptr;
  std::memset(block, (flags & QM_ALLOC_ZERO) != 0 ? 0 : kFillByte, size != 0 ? size : 1);
  std::lock_guard guard(state.mutex);
  pool.blocks.emplace(block, size);
  ++pool.allocations;
  pool.liveBytes += size;
  ++state.liveBlocks;
  state.liveBytes += size;
  return block;
}

// Freeing null does nothing; a block the pool does not hold is left alone.
QMStatus poolFree(QMPool* handle, void* block) {
  if (block == nullptr) return QM_OK;
  PoolObject& pool = poolOf(handle);
  State& state = *pool.state;
  std::lock_guard guard(state.mutex);
  auto found = pool.blocks.find(block);
  if (pool.destroyCalls != 0 || found == pool.blocks.end()) {
    ++state.misuses;
    return QM_E_BADPARM;
  }
  pool.liveBytes -= found->second;
  --state.liveBlocks;
  state.liveBytes -= found->second;
  pool.blocks.erase(found);
  std::free(block);
  return QM_OK;
}

// Frees every block; a second Destroy is counted and changes nothing.
QMStatus poolDestroy(QMPool* handle) {
  PoolObject& pool = poolOf(handle);
  State& state = *pool.state;
  std::lock_guard guard(state.mutex);
  if (pool.destroyCalls++ != 0) {
    ++state.doubleDestroys;
    return QM_E_BADPARM;
  }
  for (auto& [block, size] : pool.blocks) std::free(block);
  state.liveBlocks -= pool.blocks.size();
  state.liveBytes -= pool.liveBytes;
  pool.blocks.clear();
  pool.liveBytes = 0;
  --state.livePools;
  return QM_OK;
}

}  // namespace

QMPool* createPool(State& state, uint32_t flags, const char* name) {
  std::string poolName = name != nullptr ? name : "";
  if (state.shouldFail(Event::CreatePool, poolName)) return nullptr;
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
