// The inside of a Host: every host object is its ABI block followed by the
// host's state, so an operation finds its Host from the object it is given.
// A destroyed pool's, lock's, list's or transcoder's record stays in its
// arena, untouched while kDestroyedRecordsKept more of its kind are
// destroyed after it, so a second Destroy or a use after Destroy is noticed
// and counted instead of touching freed memory; after that it serves a new
// object of its kind.  What the accounting tells of destroyed objects
// beyond their records is kept as counts.
//
// The hot calls (Alloc, Free, Transcode, Acquire, Release) take no lock of
// the Host: a pool has a shard with a lock of its own for each thread slot
// (thread_slot.h) that uses it, the destroyed flags and the counters are
// atomics (the counters one per thread slot), the host's own transcoders
// take no lock, and an event's fault check is one relaxed load while no
// fault of its kind is armed.  Pools, locks, lists and transcoders are
// made and destroyed in their kind's arena under that kind's own lock
// (ObjectKind), which guards nothing else of the Host, so the Create and
// Destroy of one kind do not wait for those of another, nor for the State's
// lock; their creation events and the counts by name are per-slot counters,
// and a name is found in its thread slot's cache of recent names.  The
// locks are spin locks (their sections are short); lock order: the State's
// before a kind's, a kind's before a shard's, one kind and one shard at a
// time.
#pragma once

#include <iconv.h>
#include <pthread.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "checked_mutex.h"
#include "direct.h"
#include "event_counter.h"
#include "held_blocks.h"
#include "name_table.h"
#include "object_arena.h"
#include "spare_blocks.h"
#include "spin_lock.h"
#include "thread_slot.h"
#include "qmhost/guarded.hpp"
#include "qmhost/host.hpp"

namespace qmhost::detail {

struct State;

struct KernelObject {
  QMKernel abi;
  State* state;
};

struct ExtensionHostObject {
  QMExtensionHost abi;
  State* state;
};

struct NlsObject {
  QMNls abi;
  State* state;
};

struct PoolObject;

// Words 0 and 1 of a pool, lock or list are words the library does not
// use: they hold the object's State and its name's entry in the State's
// name table, which keeps the records small (two words fewer are a quarter
// of a pool's record and of a lock's).
template <typename Object>
State& stateOf(const Object& object) {
  return *static_cast<State*>(object.abi.reserved0);
}
template <typename Object>
NameTable::Entry& nameEntryOf(const Object& object) {
  return *static_cast<NameTable::Entry*>(object.abi.reserved1);
}
template <typename Object>
const char* nameOf(const Object& object) {
  return nameEntryOf(object).first.c_str();
}

// One thread slot's part of a pool: the blocks it handed out and holds,
// the freed ones it keeps, and its counts, under a lock of its own.  A
// thread allocates from its slot's shard, so threads sharing a pool do not
// meet on one lock; a block freed by another thread goes back to the shard
// that holds it.
struct alignas(kCacheLine) PoolShard {
  SpinLock lock;
  HeldBlocks blocks;  // the blocks handed out and not freed
  SpareBlocks spare;  // freed blocks kept for reuse (not counted as allocated)
  uint64_t bytes = 0;        // the sizes of the blocks held, summed
  uint64_t allocations = 0;  // successful Alloc calls on the owner
  uint64_t allocEvents = 0;  // Alloc calls on the owner, failed ones included
};

// What a live pool's shards hold and counted, summed.
struct PoolTotals {
  uint64_t blocks = 0, bytes = 0, allocations = 0, allocEvents = 0;
};

// What a live pool works with: a shard for each thread slot that used it,
// made at its first Alloc there.  A destroyed pool gives its body back to
// the pools' kind, which hands it to a pool made later, shards, kept blocks and
// table storage included, so a pool made and destroyed per file costs no
// malloc of its own, and its Destroy visits only the shards it has.
//
// A shard once made stays until the Host goes.  Destroy clears the owner
// before it looks for the shards, and an Alloc makes its shard before it
// checks the owner (all sequentially consistent), so an Alloc that races
// a Destroy either finds the pool destroyed or is seen by the Destroy.
struct PoolBody {
  // Null while the body waits for a pool; the owner's Alloc and Free check
  // it under their shard's lock.
  std::atomic<PoolObject*> owner = nullptr;
  PoolBody* nextSpare = nullptr;  // a list of the pools' waiting bodies
  std::array<std::atomic<PoolShard*>, kThreadSlots> shards{};

  // Calls visit with every shard made so far.
  template <typename Visit>
  void forEachShard(const Visit& visit) {
    for (std::atomic<PoolShard*>& slot : shards)
      if (PoolShard* shard = slot.load(std::memory_order_seq_cst)) visit(*shard);
  }

  // Each shard's figures, taken under its lock.
  PoolTotals totals() {
    PoolTotals sum;
    forEachShard([&](PoolShard& shard) {
      std::lock_guard guard(shard.lock);
      sum.blocks += shard.blocks.size();
      sum.bytes += shard.bytes;
      sum.allocations += shard.allocations;
      sum.allocEvents += shard.allocEvents;
    });
    return sum;
  }
};

// A pool's record, kept for a while after its Destroy.
struct PoolObject {
  QMPool abi;  // words 0 and 1: the State and the name
  uint64_t serial = 0;  // its place among the pools made (from 1), for the accounting's order
  uint32_t flags = 0;
  // Written under the pools' lock; null once destroyed.
  std::atomic<PoolBody*> body = nullptr;
  uint32_t destroyCalls = 0;  // under the pools' lock
  // Successful Alloc calls, summed from the shards when the pool is destroyed.
  uint64_t allocations = 0;
  // What the first Destroy found still allocated (a 32-bit process holds
  // fewer than 2^32 blocks and bytes).
  uint32_t blocksAtDestroy = 0, bytesAtDestroy = 0;
};
static_assert(sizeof(void*) != 4 || sizeof(PoolObject) == 56);

struct LockObject {
  QMLock abi;  // words 0 and 1: the State and the name
  CheckedMutex mutex;
  std::atomic<bool> destroyed = false;
};
static_assert(sizeof(void*) != 4 || sizeof(LockObject) == 32);

struct ListItemObject {
  QMListItem abi;
  std::string key;
};

struct ListObject {
  QMList abi;  // words 0 and 1: the State and the name
  std::array<uint32_t, 6> attributes{};
  QMListItemDestroy itemDestroy = nullptr;
  std::vector<std::unique_ptr<ListItemObject>> items;
  std::atomic<bool> destroyed = false;
};

// iconv_open's failure value: no iconv_t.
inline iconv_t noConverter() { return reinterpret_cast<iconv_t>(-1); }

struct TranscoderObject {
  QMTranscoder abi;
  State* state;
  uint32_t from = 0;
  uint32_t to = 0;
  uint32_t sourceUnit = 1;  // bytes of one code unit of the source (for NUL-terminated text)
  uint32_t flags = 0;
  DirectConvert direct = nullptr;  // when set, converts instead of iconv (cd stays closed)
  iconv_t cd = noConverter();
  bool stateless = false;  // the cd has no shift state: one iconv call converts
  bool wideSource = false;  // the source is QMChar text, which the cd takes as WCHAR_T
  bool wideTarget = false;  // the target is, likewise
  std::mutex mutex;  // one conversion at a time on this transcoder's iconv_t
  std::atomic<bool> destroyed = false;
  bool internal = false;  // the kernel's own, not counted as alive
};

struct FaultArm {
  bool armed = false;
  uint64_t nth = 1;
  FaultMode mode = FaultMode::Once;
  std::string name;
  uint64_t seen = 0;   // matching events since arming
  uint64_t fired = 0;  // events failed
};

// The objects of one kind: their arena and how many are alive, under a
// lock of the kind's own.  Kinds lie on cache lines of their own, so
// threads making pools do not slow those making locks.
template <typename Object>
struct alignas(kCacheLine) ObjectKind {
  mutable SpinLock lock;
  ObjectArena<Object> arena{kDestroyedRecordsKept};
  uint64_t live = 0;
};

// What the pools' kind keeps beside its records, under pools.lock.
struct alignas(kCacheLine) PoolKind : ObjectKind<PoolObject> {
  ObjectArena<PoolBody> bodies;  // every body made; those not in use are listed below
  std::array<PoolBody*, kThreadSlots> spareBodies{};  // by the thread slot that destroyed their pool
  uint64_t made = 0;  // every pool made so far, the last one's serial
  uint64_t blocksAtDestroy = 0;  // summed over the destroyed pools
  uint64_t allocEventsOfDestroyed = 0;  // Alloc calls on pools since destroyed, summed
};

struct State {
  mutable SpinLock mutex;  // guards everything below that changes and has no lock of its own

  KernelObject kernel{};
  QMKernelCharService charService{};
  ExtensionHostObject extensionHost{};
  NlsObject nls{};
  int32_t timeZoneWest = 0;
  std::atomic<bool> fillBlocks = !kKeepsFreedBlocks;  // 0xA5 in blocks not zeroed: under AddressSanitizer
  uint32_t processId = 0;
  std::string extensionPath;  // empty: environment or default
  std::string osCharset = "ISO-8859-1";
  TranscoderObject* charTranscoder = nullptr;

  PoolKind pools;
  ObjectKind<LockObject> locks;
  ObjectKind<ListObject> lists;
  ObjectKind<TranscoderObject> transcoders;  // live counts those not internal
  NameTable names;  // of pools, locks and lists, with locks of its own
  EventCounter doubleDestroys, misuses;
  int64_t heldExtensions = 0;  // objects with a Release handed out, less the releases

  // Events of the kinds no object counts (pools count Alloc).
  std::array<EventCounter, kEventKinds> counts{};
  std::array<FaultArm, kEventKinds> faults{};
  std::array<std::atomic<bool>, kEventKinds> armed{};  // faults[kind].armed, readable without the mutex

  std::map<std::string, uint64_t, std::less<>> loads;
  std::map<std::string, uint64_t, std::less<>> releases;
  std::vector<LoadRequest> loadRequests;
  std::vector<void*> libraries;  // dlopen handles, closed with the Host
  std::string lastLoadError;

  bool faultArmed(Event event) const { return armed[static_cast<size_t>(event)].load(std::memory_order_relaxed); }
  // Whether an event (counted by the caller) must fail: while no fault of
  // its kind is armed, one relaxed load; else decided under the mutex.
  bool shouldFail(Event event, std::string_view name) { return faultArmed(event) && armedFaultFires(event, name); }
  // Counts an event of a kind no object counts and tells whether it must fail.
  bool countAndCheck(Event event, std::string_view name) {
    counts[static_cast<size_t>(event)].add();
    return shouldFail(event, name);
  }
  // The armed fault's answer for one event (seen and fired counted), under the mutex.
  bool armedFaultFires(Event event, std::string_view name);
  void misuse() { misuses.add(); }
};

// True while an object is not destroyed; a use after Destroy is counted.
inline bool usable(State& state, const std::atomic<bool>& destroyed) {
  if (!destroyed.load(std::memory_order_acquire)) return true;
  state.misuse();
  return false;
}

// Marks an object destroyed; false (and counted) when it was already.  The
// caller holds its kind's lock (it guards live and every write of destroyed).
inline bool markDestroyed(State& state, std::atomic<bool>& destroyed, uint64_t& live) {
  if (destroyed.load(std::memory_order_relaxed)) {
    state.doubleDestroys.add();
    return false;
  }
  destroyed.store(true, std::memory_order_release);
  --live;
  return true;
}

// Counts the creation event of a pool, lock or list, asks its fault (by the
// object's name) and makes the object in its kind's arena, named, set up by
// init and counted alive under the kind's lock: null when the fault fires
// or no memory is left for the object or its name (init says false when it
// finds none).  While no fault of the kind is armed this compares no name
// beyond the thread slot's recent ones and takes the kind's lock once.
template <typename Object, typename Init>
Object* makeObject(State& state, Event event, ObjectKind<Object>& kind, const char* name, const Init& init) {
  if (state.countAndCheck(event, name != nullptr ? name : "")) return nullptr;
  NameTable::Entry* kept = state.names.intern(name);
  if (kept == nullptr) return nullptr;
  std::lock_guard guard(kind.lock);
  Object* object = kind.arena.make();
  if (object == nullptr) return nullptr;
  object->abi.reserved0 = &state;
  object->abi.reserved1 = kept;
  if (!init(*object)) {
    kind.arena.dropLast();
    return nullptr;
  }
  ++kind.live;
  return object;
}

// What a pool holds and counted: its shards' sums while it lives; once it
// is destroyed, nothing held and the allocations it made.  The caller holds
// the pools' lock, so the pool is not destroyed meanwhile.
inline PoolTotals poolTotals(const PoolObject& pool) {
  PoolBody* body = pool.body.load(std::memory_order_relaxed);
  if (body != nullptr) return body->totals();
  PoolTotals totals;
  totals.allocations = pool.allocations;
  return totals;
}

// Builders of the host objects (each file fills its own).
void initKernel(State& state);
void initNls(State& state);
QMPool* createPool(State& state, uint32_t flags, const char* name);
QMLock* createLock(State& state, const char* name);
QMList* createList(State& state, const uint32_t* attributes, const char* name);
QMTranscoder* createTranscoder(State& state, uint32_t from, uint32_t to, uint32_t flags, bool internal);
bool knownCharset(std::string_view charset);
std::string extensionSearchPath(State& state);  // setExtensionPath, environment or default
QMExtensionObject* loadExtension(State& state, const QMChar* name, uint32_t length, uint32_t flags);
void forgetHost(State& state);  // detaches forwarders and Exported_QMHandle, closes the libraries
void destroyAll(State& state);  // frees what the objects still hold

inline State& stateOf(const QMPool* pool) { return stateOf(*reinterpret_cast<const PoolObject*>(pool)); }

}  // namespace qmhost::detail
