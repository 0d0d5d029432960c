// The member test of a directory handle.
#include "qmioe/fs.h"
#include "qmioe/dir.h"
#include "qmioe/paths.h"

QMIOE_API QMStatus qmioedirectorymemberexist(IoeDirHandle* handle, const QMChar* name, int32_t nameLength) {
  if (name == nullptr || nameLength <= 0) return IOE_E_BADNAME;
  if (handle == nullptr || handle->extension == nullptr) return IOE_E_BADHANDLE;
  IoeExtension* extension = handle->extension;
  QMChar* built = nullptr;
  int32_t builtLength = 0;
  const QMStatus status = bkioebuildpath(extension, handle->path, handle->pathLength, name, nameLength, nullptr, 0,
                                         &built, &builtLength);
  if (status != QM_OK) return status;
  const QMStatus exists = bkioeexist(extension, built, static_cast<uint32_t>(builtLength));
  bkioebuildpathdestroy(extension, built);
  return exists;
}
