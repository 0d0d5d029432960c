// The file's close: flush, record-layer close, then every resource of the
// file in a fixed order, the pool last.  Each block of the file's pool is
// freed before the pool is destroyed, so that the pool is empty when it goes.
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
  // The path copy's pool is the file's pool.
  QMPool* pool = file->pool;
  if (file->xlateBuffer != nullptr) pool->Free(pool, file->xlateBuffer);
  if (file->pathCopy != nullptr) pool->Free(pool, file->pathCopy);
  if (file->name != nullptr) pool->Free(pool, file->name);
  if (file->openLock != nullptr) file->openLock->Destroy(file->openLock);
  pool->Free(pool, file);
  pool->Destroy(pool);
  return flushStatus != QM_OK ? flushStatus : closeStatus;
}
