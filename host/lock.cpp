// Locks: error-checking mutexes, so a release by a thread that does not hold
// the lock, or a second acquire by its holder, is refused and counted.

#include "state.h"

namespace qmhost::detail {
namespace {

LockObject& lockOf(QMLock* lock) { return *reinterpret_cast<LockObject*>(lock); }

// mode is not looked at (every lock is exclusive); wait 0 tries once.
QMStatus lockAcquire(QMLock* handle, uint32_t, uint32_t wait) {
  LockObject& lock = lockOf(handle);
  if (!usable(stateOf(lock), lock.destroyed)) return QM_E_BADPARM;
  const CheckedMutex::Result result = lock.mutex.lock(wait != 0);
  if (result == CheckedMutex::Result::kOk) return QM_OK;
  if (result == CheckedMutex::Result::kMisuse) stateOf(lock).misuse();
  return QM_E_BADPARM;
}

QMStatus lockRelease(QMLock* handle) {
  LockObject& lock = lockOf(handle);
  if (!usable(stateOf(lock), lock.destroyed)) return QM_E_BADPARM;
  if (lock.mutex.unlock() == CheckedMutex::Result::kOk) return QM_OK;
  stateOf(lock).misuse();
  return QM_E_BADPARM;
}

// Destroying a held lock is counted as a misuse; the lock is gone either
// way, its record retired.
QMStatus lockDestroy(QMLock* handle) {
  LockObject& lock = lockOf(handle);
  State& state = stateOf(lock);
  std::lock_guard guard(state.locks.lock);
  if (!markDestroyed(state, lock.destroyed, state.locks.live)) return QM_E_BADPARM;
  const bool held = lock.mutex.held();
  if (held) state.misuse();
  state.locks.arena.retire(&lock);
  return held ? QM_E_BADPARM : QM_OK;
}

}  // namespace

QMLock* createLock(State& state, const char* name) {
  LockObject* lock = makeObject(state, Event::CreateLock, state.locks, name, [](LockObject& made) {
    made.abi.Destroy = lockDestroy;
    made.abi.Acquire = lockAcquire;
    made.abi.Release = lockRelease;
    return true;  // the mutex starts free
  });
  return lock != nullptr ? &lock->abi : nullptr;
}

}  // namespace qmhost::detail
