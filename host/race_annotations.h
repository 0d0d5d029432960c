// The host's own locks announced to valgrind's helgrind, which knows only
// the locks of pthreads: built with QMIOE_HELGRIND, a lock says when it is
// made, taken, given back and gone, as a pthread mutex would, so helgrind
// orders what it guards by it and a report means a real race.  The lock's
// own word, read and written by atomic instructions, is left unchecked.
// Built without it, every macro is empty.
#pragma once

#if defined(QMIOE_HELGRIND)
#include <valgrind/helgrind.h>

#define QMHOST_LOCK_CREATED(lock)                       \
  do {                                                  \
    VALGRIND_HG_MUTEX_INIT_POST(lock, 0);               \
    VALGRIND_HG_DISABLE_CHECKING(lock, sizeof *(lock)); \
  } while (0)
#define QMHOST_LOCK_DESTROYED(lock) VALGRIND_HG_MUTEX_DESTROY_PRE(lock)
#define QMHOST_LOCK_WANTED(lock, tryOnly) VALGRIND_HG_MUTEX_LOCK_PRE(lock, tryOnly)
#define QMHOST_LOCK_TAKEN(lock) VALGRIND_HG_MUTEX_LOCK_POST(lock)
#define QMHOST_LOCK_GIVING(lock) VALGRIND_HG_MUTEX_UNLOCK_PRE(lock)
#define QMHOST_LOCK_GIVEN(lock) VALGRIND_HG_MUTEX_UNLOCK_POST(lock)
// In a lock class's public part: a constructor and a destructor that
// announce it, which only such a build has.
#define QMHOST_ANNOUNCED_LOCK(Type)         \
  Type() { QMHOST_LOCK_CREATED(this); }    \
  ~Type() { QMHOST_LOCK_DESTROYED(this); } \
  Type(const Type&) = delete;              \
  Type& operator=(const Type&) = delete;
#else
#define QMHOST_LOCK_CREATED(lock) ((void)0)
#define QMHOST_LOCK_DESTROYED(lock) ((void)0)
#define QMHOST_LOCK_WANTED(lock, tryOnly) ((void)0)
#define QMHOST_LOCK_TAKEN(lock) ((void)0)
#define QMHOST_LOCK_GIVING(lock) ((void)0)
#define QMHOST_LOCK_GIVEN(lock) ((void)0)
#define QMHOST_ANNOUNCED_LOCK(Type)
#endif
