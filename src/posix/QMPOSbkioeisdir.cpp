// Whether a named file is a directory; the test the removal and the making
// of directories share.
#include <fcntl.h>

#include "posix/fs_status.h"

namespace ioe {
namespace {

constexpr ErrnoStatus kIsDirErrors[] = {{ENOENT, IOE_E_PATHNOTFOUND}, {EACCES, IOE_E_ACCESS}};

QMStatus classify(const struct stat& status) { return isDirectoryMode(status.st_mode) ? kIsDirectory : kIsOtherFile; }

}  // namespace

QMStatus testDirectoryAt(IoeExtension* extension, int dirFd, const char* path) {
  struct stat status;
  const SysResult<int> result = sysCall([&] {
    return dirFd == AT_FDCWD ? ::stat(path, &status) : ::fstatat(dirFd, path, &status, 0);
  });
  return result.failed() ? mapSystemError(extension, kIsDirErrors, result.error) : classify(status);
}

}  // namespace ioe

QMStatus bkioeisdir(IoeExtension* extension, const QMChar* name, uint32_t nameLength) {
  struct stat status;
  const QMStatus found = ioe::statName(extension, name, nameLength, ioe::kIsDirErrors, &status);
  return found != QM_OK ? found : ioe::classify(status);
}
