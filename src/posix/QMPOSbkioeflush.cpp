// Flushing the system file to its device.
#include <cerrno>

#include <unistd.h>

#include "common/errno_map.h"
#include "common/syscall.h"
#include "posix/os_file.h"
#include "qmioe/paths.h"

namespace {

constexpr ioe::ErrnoStatus kFlushErrors[] = {
    {EBADF, IOE_E_BADHANDLE},
    {EIO, IOE_E_SYSTEM},
    {ENOSPC, IOE_E_NOSPACE},
};

}  // namespace

QMIOE_API QMStatus bkioe_flush(IoeFile* file) {
  if (!ioe::hasSystemFile(file)) return IOE_E_BADHANDLE;
  const auto result = ioe::sysCall([&] { return fsync(file->osFile->fd); });
  if (!result.failed()) return QM_OK;
  const int error = result.error;
  // A pipe, a terminal, a socket or /dev/null cannot be synchronised: every
  // byte written has gone where it goes, and nothing is left to flush.
  if (error == EINVAL) return QM_OK;
  QMStatus status = ioe::mapErrno(kFlushErrors, error, IOE_E_FAILED);
  // Only an error outside the table is journaled.
  if (status == IOE_E_FAILED) bkioeerror(file->extension, error, file->journal);
  return status;
}
