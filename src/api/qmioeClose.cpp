// The file's close: flush, record-layer close, then every resource of the
// file in a fixed order, the pool last.
#include "qmioe/file.h"

QMIOE_API QMStatus qmioeclose(IoeFile* file) {
  if (file == nullptr) return IOE_E_BADHANDLE;
  QMStatus flushStatus = QM_OK;
  // Files open for writing are flushed: buffered output goes out first.
  if (file->access != IOE_ACCESS_INPUT) flushStatus = file->ioVec.recFlush(file);
  // The record layer is closed whether or not the flush failed.
  QMStatus closeStatus = file->ioVec.recClose(file);
  if (file->inTranscoder != nullptr) file->inTranscoder->nls->DestroyTranscoder(file->inTranscoder);
  if (file->outTranscoder != nullptr) file->outTranscoder->nls->DestroyTranscoder(file->outTranscoder);
  QMPool* pool = file->pool;
  QMPool* pathPool = file->pathPool;
  if (file->xlateBuffer != nullptr) pool->Free(pool, file->xlateBuffer);
  if (file->pathCopy != nullptr) pathPool->Free(pathPool, file->pathCopy);
  if (file->openLock != nullptr) file->openLock->Destroy(file->openLock);
  if (pathPool != nullptr && pathPool != pool) pathPool->Destroy(pathPool);
  pool->Free(pool, file);
  pool->Destroy(pool);
  return flushStatus != QM_OK ? flushStatus : closeStatus;
}
