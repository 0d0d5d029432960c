// One read of the system file, at the current offset or at a given one.
#include <unistd.h>

#include "common/syscall.h"
#include "posix/os_file.h"

static_assert(sizeof(off_t) == 8, "64-bit file offsets");

QMIOE_API QMStatus bkioe_read(IoeFile* file, void* buffer, uint32_t length, uint32_t* bytesRead,
                              const uint64_t* position) {
  if (!ioe::hasSystemFile(file)) return IOE_E_BADHANDLE;
  int fd = file->osFile->fd;
  const auto count = ioe::sysCall([&] {
    return position != nullptr ? pread(fd, buffer, length, static_cast<off_t>(*position)) : read(fd, buffer, length);
  });
  // Read failures are not journaled; the count is left alone.
  if (count.failed()) return IOE_E_SYSTEM;
  *bytesRead = static_cast<uint32_t>(count.value);
  return count.value == 0 && length > 0 ? IOE_E_EOF : QM_OK;
}
