// Journal replacement, the one change made to an open file under its lock.
#include "qmioe/file.h"

QMIOE_API QMStatus qmioeattachjnl(IoeFile* file, QMJournal* journal) {
  if (file == nullptr) return IOE_E_BADHANDLE;
  QMLock* lock = file->openLock;
  if (QMStatus status = lock->Acquire(lock, 1, 1)) return status;
  file->journal = journal;
  return lock->Release(lock);
}
