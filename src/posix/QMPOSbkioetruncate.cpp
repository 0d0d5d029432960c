// Cutting or extending the system file to a length.
#include <unistd.h>

#include "common/syscall.h"
#include "posix/os_file.h"
#include "qmioe/paths.h"

// Sets the open system file's length through its descriptor; a failed call goes to bkioeerror with
// the file's journal.
QMIOE_API QMStatus bkioetruncate(IoeFile* file, const uint64_t* length) {
  if (!ioe::hasSystemFile(file)) return IOE_E_BADHANDLE;
  if (file->access == IOE_ACCESS_INPUT) return IOE_E_READONLY;
  // The descriptor's offset does not move, and bytes gained by extending read as zero.
  const auto result = ioe::sysCall([&] { return ftruncate(file->osFile->fd, static_cast<off_t>(*length)); });
  if (!result.failed()) return QM_OK;
  bkioeerror(file->extension, result.error, file->journal);
  return IOE_E_SYSTEM;
}
