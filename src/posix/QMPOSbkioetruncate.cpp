// Cutting or extending the system file to a length.
#include <cerrno>

#include <unistd.h>

#include "posix/os_file.h"
#include "qmioe/paths.h"

QMIOE_API QMStatus bkioetruncate(IoeFile* file, const uint64_t* length) {
  if (!ioe::hasSystemFile(file)) return IOE_E_BADHANDLE;
  if (file->access == IOE_ACCESS_INPUT) return IOE_E_READONLY;
  int result;
  do {
    result = ftruncate(file->osFile->fd, static_cast<off_t>(*length));
  } while (result != 0 && errno == EINTR);
  if (result == 0) return QM_OK;
  bkioeerror(file->extension, errno, file->journal);
  return IOE_E_SYSTEM;
}
