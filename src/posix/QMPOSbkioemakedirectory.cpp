// Making one directory by name.
#include <fcntl.h>
#include <sys/stat.h>

#include "posix/fs_status.h"
#include "qmioe/fs.h"

namespace {

constexpr mode_t kDirectoryMode = 0777;  // narrowed by the creation mask

constexpr ioe::ErrnoStatus kMakeDirectoryErrors[] = {
    {EPERM, IOE_E_ACCESS},       {EACCES, IOE_E_ACCESS},      {EROFS, IOE_E_ACCESS},
    {ENOENT, IOE_E_PATHNOTFOUND}, {ENOTDIR, IOE_E_PATHNOTFOUND}, {ETXTBSY, IOE_E_INUSE},
    {ENOSPC, IOE_E_NOSPACE},
};

}  // namespace

QMIOE_API QMStatus bkioemakedirectory(IoeExtension* extension, const QMChar* name, uint32_t nameLength) {
  if (extension == nullptr) return IOE_E_BADHANDLE;
  if (name == nullptr || nameLength == 0) return IOE_E_BADARG;
  ioe::SystemPath path;
  const QMStatus made = path.make(extension, name, nameLength);
  if (made != QM_OK) return made;
  const ioe::SysResult<int> result = ioe::sysCall([&] { return ::mkdir(path.bytes(), kDirectoryMode); });
  if (!result.failed()) return QM_OK;
  // A name that exists already is success when it is a directory; the test
  // asks about the system path just made, not about a second expansion.  A
  // test that could not look (refused, or a system error it journaled) says
  // nothing about what holds the name, so its own status is returned.
  if (result.error == EEXIST) {
    const QMStatus tested = ioe::testDirectoryAt(extension, AT_FDCWD, path.bytes());
    if (tested == ioe::kIsDirectory) return QM_OK;
    return tested == ioe::kIsOtherFile || tested == IOE_E_PATHNOTFOUND ? IOE_E_EXISTS : tested;
  }
  return ioe::mapSystemError(extension, kMakeDirectoryErrors, result.error);
}
