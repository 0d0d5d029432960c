// Writing to the system file: every byte is written, across short counts and
// interruptions, or the failure is reported with the count written so far.
#include <cerrno>

#include <unistd.h>

#include "common/errno_map.h"
#include "common/syscall.h"
#include "posix/os_file.h"

namespace {

constexpr ioe::ErrnoStatus kWriteErrors[] = {
    {EFBIG, IOE_E_NOSPACE},
    {ENOSPC, IOE_E_NOSPACE},
    {EDQUOT, IOE_E_NOSPACE},
};

}  // namespace

QMIOE_API QMStatus bkioe_write(IoeFile* file, const void* buffer, uint32_t length, uint32_t* bytesWritten,
                               const uint64_t* position) {
  if (!ioe::hasSystemFile(file)) return IOE_E_BADHANDLE;
  int fd = file->osFile->fd;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < length) {
    const auto count = ioe::sysCall([&] {
      return position != nullptr ? pwrite(fd, bytes + done, length - done, static_cast<off_t>(*position + done))
                                 : write(fd, bytes + done, length - done);
    });
    if (count.value > 0) {
      done += static_cast<uint32_t>(count.value);
      continue;
    }
    // A call that writes nothing without an error cannot make progress either.
    const int error = count.error;
    // Without progress the count is left as the caller had it.
    if (done > 0) *bytesWritten = done;
    return ioe::mapErrno(kWriteErrors, error, IOE_E_SYSTEM);
  }
  *bytesWritten = done;
  return QM_OK;
}
