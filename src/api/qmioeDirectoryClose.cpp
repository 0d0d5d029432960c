// Closing a directory handle: the stream, the handle's blocks, its pool.
#include "qmioe/dir.h"

QMIOE_API QMStatus qmioedirectoryclose(IoeDirHandle* handle) {
  if (handle == nullptr) return IOE_E_BADHANDLE;
  bkioeclosedir(handle);
  QMPool* pool = handle->pool;
  QMPool* pathPool = handle->pathPool;
  if (handle->path != nullptr) pathPool->Free(pathPool, handle->path);
  if (handle->name != nullptr) pool->Free(pool, handle->name);
  pool->Free(pool, handle);
  if (pathPool != nullptr && pathPool != pool) pathPool->Destroy(pathPool);
  pool->Destroy(pool);
  return QM_OK;
}
