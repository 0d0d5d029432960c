// Locks: error-checking mutexes, so a release by a thread that does not hold
// the lock, or a second acquire by its holder, is refused and counted.
#include <cerrno>

#include "state.h"

namespace qmhost::detail {
namespace {

LockObject& lockOf(QMLock* lock) { return *reinterpret_cast<LockObject*>(lock); }

// mode is not looked at (every lock is exclusive); wait 0 tries once.
QMStatus lockAcquire(QMLock* handle, uint32_t, uint32_t wait) {
  LockObject& lock = lockOf(handle);
  if (!usable(*lock.state, lock.destroyed)) return QM_E_BADPARM;
  int rc = wait != 0 ? pthread_mutex_lock(&lock.mutex) : pthread_mutex_trylock(&lock.mutex);
  if (rc == 0) return QM_OK;
  if (rc != EBUSY) lock.state->misuse();
  return QM_E_BADPARM;
}

QMStatus lockRelease(QMLock* handle) {
  LockObject& lock = lockOf(handle);
  if (!usable(*lock.state, lock.destroyed)) return QM_E_BADPARM;
  if (pthread_mutex_unlock(&lock.mutex) == 0) return QM_OK;
  lock.state->misuse();
  return QM_E_BADPARM;
}

// Destroying a held lock is counted as a misuse; the lock is gone either way.
QMStatus lockDestroy(QMLock* handle) {
  LockObject& lock = lockOf(handle);
  State& state = *lock.state;
  std::lock_guard guard(state.mutex);
  if (!markDestroyed(state, lock.destroyed, state.liveLocks)) return QM_E_BADPARM;
  if (pthread_mutex_trylock(&lock.mutex) != 0) {
    ++state.misuses;
    return QM_E_BADPARM;
  }
  pthread_mutex_unlock(&lock.mutex);
  pthread_mutex_destroy(&lock.mutex);
  return QM_OK;
}

}  // namespace

QMLock* createLock(State& state, const char* name) {
  std::string lockName = name != nullptr ? name : "";
  if (state.countAndCheck(Event::CreateLock, lockName)) return nullptr;
  auto lock = std::make_unique<LockObject>();
  lock->abi.Destroy = lockDestroy;
  lock->abi.Acquire = lockAcquire;
  lock->abi.Release = lockRelease;
  lock->state = &state;
  lock->name = std::move(lockName);
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK);
  pthread_mutex_init(&lock->mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
  return &adopt(state, state.locks, state.liveLocks, std::move(lock)).abi;
}

}  // namespace qmhost::detail
