// Whether a file is a directory, asked of a system path: the test the
// removal and the making of directories share.  Both have made the system
// path already and go on using it, so the test never expands a name again.
#include <fcntl.h>

#include "posix/fs_status.h"

namespace ioe {
namespace {

constexpr ErrnoStatus kIsDirErrors[] = {{ENOENT, IOE_E_PATHNOTFOUND}, {EACCES, IOE_E_ACCESS}};

QMStatus classify(const struct stat& status) { return isDirectoryMode(status.st_mode) ? kIsDirectory : kIsOtherFile; }

}  // namespace

QMStatus testDirectoryAt(IoeExtension* extension, int dirFd, const char* path, struct stat* seen) {
  struct stat status;
  const SysResult<int> result = sysCall([&] {
    return dirFd == AT_FDCWD ? ::stat(path, &status) : ::fstatat(dirFd, path, &status, 0);
  });
  if (result.failed()) return failedDirectoryTest(extension, result.error);
  if (seen != nullptr) *seen = status;
  return classify(status);
}

QMStatus failedDirectoryTest(IoeExtension* extension, int error) {
  return mapSystemError(extension, kIsDirErrors, error);
}

}  // namespace ioe
