// Test controls: counting and failing host events, and the accounting of
// what is alive.
#include <algorithm>
#include <sstream>

#include "state.h"

namespace qmhost {
namespace detail {

bool State::armedFaultFires(Event event, std::string_view name) {
  std::lock_guard guard(mutex);
  FaultArm& arm = faults[static_cast<size_t>(event)];
  // The armed flag is tested again here under the mutex, since a fault can be cleared between a
  // caller's unlocked check and this lock. Events the name filter rejects leave before seen is
  // bumped, so nth counts matching events only.
  if (!arm.armed || (!arm.name.empty() && arm.name != name)) return false;
  ++arm.seen;
  // With nth 3, Once fails only the third matching event, while Persistent fails the third, fourth
  // and so on. As seen keeps rising past nth, a Once fault cannot fire twice.
  bool failing = arm.mode == FaultMode::Once ? arm.seen == arm.nth : arm.seen >= arm.nth;
  if (failing) ++arm.fired;
  return failing;
}

namespace {

// Sets a kind's fault; the caller holds the mutex.
void setFault(State& state, Event event, FaultArm fault) {
  auto kind = static_cast<size_t>(event);
  // The atomic copy of the armed flag lets an event be checked without the mutex. Relaxed order is
  // enough because armedFaultFires reads the real entry again under the mutex.
  state.armed[kind].store(fault.armed, std::memory_order_relaxed);
  state.faults[kind] = std::move(fault);
}

}  // namespace

}  // namespace detail

const char* eventName(Event event) {
  // Indexed by the value of Event, so the order must follow the enum. The array has kEventKinds
  // entries, and a kind added without a name here would yield a null pointer.
  static constexpr const char* kNames[kEventKinds] = {"Alloc",         "CreatePool", "CreateLock",
                                                      "CreateList",    "CreateTranscoder", "AddItem",
                                                      "Transcode",     "LoadExtension",    "GetOption"};
  auto kind = static_cast<int>(event);
  return kind >= 0 && kind < kEventKinds ? kNames[kind] : "?";
}

void Faults::fail(Event event, uint64_t nth, FaultMode mode, std::string_view name) {
  std::lock_guard guard(state_->mutex);
  // An nth of 0 is raised to 1 because seen is already 1 when the first matching event is tested,
  // so Once would never match 0. The tallies start at zero, so arming again restarts the counting.
  detail::setFault(*state_, event, {true, nth != 0 ? nth : 1, mode, std::string(name), 0, 0});
}

void Faults::clear(Event event) {
  std::lock_guard guard(state_->mutex);
  detail::setFault(*state_, event, {});
}

void Faults::clearAll() {
  std::lock_guard guard(state_->mutex);
  // One lock spans the whole loop, so no armedFaultFires call sees some kinds cleared and others
  // still armed.
  for (int kind = 0; kind < kEventKinds; ++kind) detail::setFault(*state_, static_cast<Event>(kind), {});
}

uint64_t Faults::fired(Event event) const {
  std::lock_guard guard(state_->mutex);
  return state_->faults[static_cast<size_t>(event)].fired;
}

uint64_t Faults::count(Event event) const {
  uint64_t total = state_->counts[static_cast<size_t>(event)].load();
  if (event == Event::Alloc) {
    const detail::PoolKind& pools = state_->pools;
    std::lock_guard guard(pools.lock);
    total += pools.allocEventsOfDestroyed;
    for (detail::PoolObject* pool : pools.arena) total += detail::poolTotals(*pool).allocEvents;
  }
  return total;
}

namespace {

// Whether a pool's record holds a pool made (one made anew for a pool whose
// making failed holds none).
bool made(const detail::PoolObject& pool) { return pool.serial != 0; }

// The caller holds the pools' lock.
PoolInfo infoOf(detail::PoolObject& pool) {
  const detail::PoolTotals totals = detail::poolTotals(pool);
  return PoolInfo{&pool.abi,         detail::nameOf(pool), pool.flags,          pool.destroyCalls, totals.blocks,
                  totals.bytes,      totals.allocations,   pool.blocksAtDestroy, pool.bytesAtDestroy};
}

// The record of a pool the State holds (live, or destroyed and kept), or
// null; the caller holds the pools' lock.
detail::PoolObject* recordOf(const detail::State& state, const QMPool* pool) {
  detail::PoolObject* record = state.pools.arena.find(pool);
  return record != nullptr && made(*record) ? record : nullptr;
}

// How many of a kind are alive.
template <typename Object>
uint64_t liveOf(const detail::ObjectKind<Object>& kind) {
  std::lock_guard guard(kind.lock);
  return kind.live;
}

// The records of a kind and the memory mapped for them.
template <typename Object>
ObjectRecords recordsOf(const detail::ObjectKind<Object>& kind) {
  std::lock_guard guard(kind.lock);
  return {kind.arena.size(), kind.arena.mappedBytes()};
}

uint64_t countOf(const std::map<std::string, uint64_t, std::less<>>& table, std::string_view name) {
  // The map's transparent comparison lets a string_view be looked up without building a string.
  auto found = table.find(name);
  return found != table.end() ? found->second : 0;
}

}  // namespace

// Each kind's figures are read under its lock, one kind after another.
Census Accounting::census() const {
  const detail::State& s = *state_;
  Census census;
  {
    std::lock_guard guard(s.pools.lock);
    census.pools = s.pools.live;
    for (detail::PoolObject* pool : s.pools.arena) {
      const detail::PoolTotals totals = detail::poolTotals(*pool);  // destroyed pools hold nothing
      census.blocks += totals.blocks;
      census.bytes += totals.bytes;
    }
    census.blocksAtDestroy = s.pools.blocksAtDestroy;
  }
  census.locks = liveOf(s.locks);
  census.lists = liveOf(s.lists);
  census.transcoders = liveOf(s.transcoders);
  {
    std::lock_guard guard(s.mutex);
    census.extensions = s.heldExtensions;
  }
  census.doubleDestroys = s.doubleDestroys.load();
  census.misuses = s.misuses.load();
  return census;
}

std::vector<PoolInfo> Accounting::pools() const {
  std::vector<detail::PoolObject*> kept;
  std::lock_guard guard(state_->pools.lock);
  for (detail::PoolObject* pool : state_->pools.arena)
    if (made(*pool)) kept.push_back(pool);
  std::sort(kept.begin(), kept.end(), [](auto* a, auto* b) { return a->serial < b->serial; });
  std::vector<PoolInfo> out;
  for (detail::PoolObject* pool : kept) out.push_back(infoOf(*pool));
  return out;
}

PoolInfo Accounting::pool(const QMPool* pool) const {
  std::lock_guard guard(state_->pools.lock);
  detail::PoolObject* record = recordOf(*state_, pool);
  return record != nullptr ? infoOf(*record) : PoolInfo{};
}

uint64_t Accounting::poolsCreated(std::string_view name) const { return state_->names.counts(name).poolsMade; }

uint64_t Accounting::poolsDestroyed(std::string_view name) const {
  return state_->names.counts(name).poolsDestroyed;
}

// The parameter hides the method of the same name, hence this->. These three take the mutex inside
// pool(), and an unknown pool reads as 0, just like one with nothing to report.
uint64_t Accounting::liveBlocks(const QMPool* pool) const { return this->pool(pool).liveBlocks; }
uint64_t Accounting::liveBytes(const QMPool* pool) const { return this->pool(pool).liveBytes; }
uint64_t Accounting::blocksAtDestroy(const QMPool* pool) const { return this->pool(pool).blocksAtDestroy; }

uint64_t Accounting::loads(std::string_view name) const {
  std::lock_guard guard(state_->mutex);
  return countOf(state_->loads, name);
}

uint64_t Accounting::releases(std::string_view name) const {
  std::lock_guard guard(state_->mutex);
  return countOf(state_->releases, name);
}

uint32_t Accounting::transcoderFlags(const QMTranscoder* transcoder) const {
  std::lock_guard guard(state_->transcoders.lock);
  const detail::TranscoderObject* record = state_->transcoders.arena.find(transcoder);
  return record != nullptr ? record->flags : 0;
}

ObjectRecords Accounting::objectRecords() const {
  const detail::State& s = *state_;
  ObjectRecords records = recordsOf(s.pools);
  {
    std::lock_guard guard(s.pools.lock);
    records.bytes += s.pools.bodies.mappedBytes();
  }
  for (const ObjectRecords& kind : {recordsOf(s.locks), recordsOf(s.lists), recordsOf(s.transcoders)}) {
    records.objects += kind.objects;
    records.bytes += kind.bytes;
  }
  return records;
}

std::vector<LoadRequest> Accounting::loadRequests() const {
  std::lock_guard guard(state_->mutex);
  // The copy is made before the guard lets go, so the caller can walk it while other loads are
  // recorded.
  return state_->loadRequests;
}

std::string describe(const Census& c) {
  std::ostringstream out;
  out << "pools " << c.pools << ", blocks " << c.blocks << " (" << c.bytes << " bytes), locks " << c.locks
      << ", lists " << c.lists << ", transcoders " << c.transcoders << ", extensions " << c.extensions
      << ", double destroys " << c.doubleDestroys << ", misuses " << c.misuses << ", blocks left at a pool's destroy "
      << c.blocksAtDestroy;
  return out.str();
}

}  // namespace qmhost
