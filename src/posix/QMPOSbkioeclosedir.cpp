// Closing a handle's directory stream.
#include <dirent.h>

#include "common/owners.h"
#include "qmioe/dir.h"

// Closes the stream (its result is not used) and frees the block that held
// it.  0, or IOE_E_BADHANDLE for a null handle.
QMIOE_API QMStatus bkioeclosedir(IoeDirHandle* handle) {
  if (handle == nullptr) return IOE_E_BADHANDLE;
  if (handle->dirStream == nullptr) return QM_OK;
  if (*handle->dirStream != nullptr) ioe::closeDirectory(static_cast<DIR*>(*handle->dirStream));
  handle->pool->Free(handle->pool, handle->dirStream);
  handle->dirStream = nullptr;
  return QM_OK;
}
