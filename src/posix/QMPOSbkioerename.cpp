// Renaming by name, within one file system.
#include <cstdio>

#include "posix/fs_status.h"
#include "qmioe/fs.h"

namespace {

// No copy-and-delete across file systems: EXDEV is a system error.
constexpr ioe::ErrnoStatus kRenameErrors[] = {
    {EPERM, IOE_E_ACCESS}, {EACCES, IOE_E_ACCESS}, {EROFS, IOE_E_ACCESS}, {ENOMEM, QM_E_NOMEM},
    {ENOSPC, IOE_E_NOSPACE},
};

}  // namespace

// Both names are converted before the system call, so a name that cannot be converted returns its
// own status with nothing renamed yet.
QMIOE_API QMStatus bkioerename(IoeExtension* extension, const QMChar* oldName, uint32_t oldLength,
                               const QMChar* newName, uint32_t newLength) {
  if (extension == nullptr) return IOE_E_BADHANDLE;
  if (oldName == nullptr || newName == nullptr || oldLength == 0 || newLength == 0) return IOE_E_BADARG;
  ioe::SystemPath oldPath;
  QMStatus made = oldPath.make(extension, oldName, oldLength);
  if (made != QM_OK) return made;
  ioe::SystemPath newPath;
  made = newPath.make(extension, newName, newLength);
  if (made != QM_OK) return made;
  // POSIX rename replaces an existing file of the new name without an error, so a caller that must
  // keep such a file has to check for it beforehand.
  const ioe::SysResult<int> result = ioe::sysCall([&] { return ::rename(oldPath.bytes(), newPath.bytes()); });
  return result.failed() ? ioe::mapSystemError(extension, kRenameErrors, result.error) : QM_OK;
}
