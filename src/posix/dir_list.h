// The listings' chain builders (internal to the listings).
#pragma once

#include <cstdint>

#include "common/system_path.h"
#include "common/text.h"
#include "posix/dir_records.h"
#include "qmioe/dir.h"

namespace ioe {

// The handle's directory as its stream was opened: the expanded path, or
// with IOE_DIR_OSPATH the path as it stands.
class HandleDirectory {
 public:
  QMStatus locate(IoeExtension* extension, const IoeDirHandle* handle) {
    if ((handle->flags & IOE_DIR_OSPATH) != 0) {
      text_ = {handle->path, handle->pathLength};
      return QM_OK;
    }
    const QMStatus status = expanded_.expand(extension, handle->path, handle->pathLength);
    text_ = {expanded_.text(), expanded_.length()};
    return status;
  }
  QMText text() const { return text_; }

 private:
  ExpandedName expanded_;
  QMText text_;
};

// Reads the handle's stream to its end into chain (empty on entry), one
// record from pool per member (names that begin with "." only with
// IOE_DIR_HIDDEN).  0 with *count (0 when nothing was left), or a failure
// status with the chain empty: IOE_E_BADHANDLE, IOE_E_NAMETOOLONG, QM_E_NOMEM,
// IOE_E_SYSTEM (a failed read), or the status of a conversion or of the
// attribute lookup.
QMStatus bkioedirectorymemberlist(IoeExtension* extension, IoeDirHandle* handle, QMPool* pool, uint32_t mode,
                                  DirEntryChain& chain, int64_t* count);

// Lists the directory chosen by kind into chain (empty on entry), records
// from the extension's pool, the directory's own record first.  0 with
// *count, or a failure status with the chain empty.
QMStatus bkioedirectorylist(IoeExtension* extension, const QMChar* path, uint32_t pathLength, uint32_t kind,
                            uint32_t mode, DirEntryChain& chain, int64_t* count);

}  // namespace ioe
