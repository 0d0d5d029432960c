// The member test of a directory handle.
#include "posix/dir_stream.h"
#include "posix/fs_status.h"
#include "qmioe/fs.h"
#include "qmioe/dir.h"
#include "qmioe/paths.h"

namespace {

// The member's path on a handle opened with IOE_DIR_OSPATH: the handle's
// path and the name joined exactly as they stand, as the stream's
// directory and the member list have them, and tested without expansion.
QMStatus memberExistsAsItStands(IoeExtension* extension, const IoeDirHandle* handle, const QMChar* name,
                                uint32_t nameLength) {
  ioe::PoolBlock joined;
  uint32_t joinedLength = 0;
  const QMStatus status = ioe::joinMemberPath(extension->pool, {handle->path, handle->pathLength},
                                              {name, nameLength}, joined, joinedLength);
  if (status != QM_OK) return status;
  return ioe::existsAsItStands(extension, joined.as<QMChar>(), joinedLength);
}

}  // namespace

QMIOE_API QMStatus qmioedirectorymemberexist(IoeDirHandle* handle, const QMChar* name, int32_t nameLength) {
  if (name == nullptr || nameLength <= 0) return IOE_E_BADNAME;
  if (handle == nullptr || handle->extension == nullptr) return IOE_E_BADHANDLE;
  IoeExtension* extension = handle->extension;
  if ((handle->flags & IOE_DIR_OSPATH) != 0)
    return memberExistsAsItStands(extension, handle, name, static_cast<uint32_t>(nameLength));
  QMChar* built = nullptr;
  int32_t builtLength = 0;
  const QMStatus status = bkioebuildpath(extension, handle->path, handle->pathLength, name, nameLength, nullptr, 0,
                                         &built, &builtLength);
  if (status != QM_OK) return status;
  const QMStatus exists = bkioeexist(extension, built, static_cast<uint32_t>(builtLength));
  bkioebuildpathdestroy(extension, built);
  return exists;
}
