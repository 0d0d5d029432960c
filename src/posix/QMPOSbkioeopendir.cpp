// Opening a handle's directory stream for its path.
#include "common/owners.h"
#include "common/system_path.h"
#include "posix/dir_stream.h"
#include "qmioe/dir.h"

// Makes the system path of the handle's path (expanded, or as it stands
// with IOE_DIR_OSPATH), opens the stream and keeps it in a one-word block
// of the handle's pool.  0, IOE_E_BADHANDLE, QM_E_NOMEM, IOE_E_FAILED (the
// path cannot be converted), a status of the expansion or of the open.
// A handle that already has a stream keeps it when the new one cannot be
// opened, and has it closed when it can: the reading starts over.
QMIOE_API QMStatus bkioeopendir(IoeDirHandle* handle) {
  if (handle == nullptr || handle->extension == nullptr) return IOE_E_BADHANDLE;
  IoeExtension* extension = handle->extension;
  ioe::SystemPath path;
  const QMStatus made = (handle->flags & IOE_DIR_OSPATH) != 0
                            ? path.makeExact(extension, handle->path, handle->pathLength)
                            : path.make(extension, handle->path, handle->pathLength);
  if (made != QM_OK) return made;
  ioe::DirectoryOwner stream;
  const QMStatus opened = ioe::openDirStream(extension, path.bytes(), stream);
  if (opened != QM_OK) return opened;
  ioe::PoolBlock word = ioe::PoolBlock::alloc(handle->pool, sizeof(void*));
  if (!word) return QM_E_NOMEM;
  *word.as<void*>() = stream.release();
  bkioeclosedir(handle);
  handle->dirStream = static_cast<void**>(word.release());
  return QM_OK;
}
