// Cutting or extending the system file to a length.
#include <unistd.h>

#include "common/syscall.h"
#include "posix/os_file.h"
#include "qmioe/paths.h"
#include "records/record_buffer.h"

QMIOE_API QMStatus bkioetruncate(IoeFile* file, const uint64_t* length) {
  if (!ioe::hasSystemFile(file)) return IOE_E_BADHANDLE;
  if (file->access == IOE_ACCESS_INPUT) return IOE_E_READONLY;
  // Output the block still holds was written before the cut: it goes out
  // first, or it would land behind the cut.  A write-out that fails cuts
  // nothing.
  if (QMStatus status = ioe::writeOutBlock(file)) return status;
  const int fd = file->osFile->fd;
  const auto result = ioe::sysCall([&] { return ftruncate(fd, static_cast<off_t>(*length)); });
  if (result.failed()) {
    bkioeerror(file->extension, result.error, file->journal);
    return IOE_E_SYSTEM;
  }
  // The start may have changed: a file cut below its mark no longer holds
  // it, and an empty one owes it again.  Where the file stands cannot be
  // told, it is taken not to stand at the start.
  if (file->bomLength != 0) {
    const auto stands = ioe::sysCall([&] { return lseek(fd, 0, SEEK_CUR); });
    ioe::decideMark(file, !stands.failed() && stands.value == 0);
  }
  return QM_OK;
}
