// The current offset of an unbuffered file: note reads it, point moves it.
// Buffered files keep their position in the record layer and refuse both.
#include <cerrno>

#include <unistd.h>

#include "posix/os_file.h"
#include "qmioe/paths.h"

namespace {

constexpr uint64_t kFailedOffset = ~uint64_t{0};

QMStatus refused(const IoeFile* file) {
  if (!ioe::hasSystemFile(file)) return IOE_E_BADHANDLE;
  return file->buffered != 0 ? IOE_E_NOTSUPPORTED : QM_OK;
}

}  // namespace

QMIOE_API QMStatus bkioe_note(IoeFile* file, uint64_t* position) {
  if (QMStatus status = refused(file)) return status;
  off_t offset = lseek(file->osFile->fd, 0, SEEK_CUR);
  if (offset < 0) {
    bkioeerror(file->extension, errno, file->journal);
    *position = kFailedOffset;
    return IOE_E_FAILED;
  }
  *position = static_cast<uint64_t>(offset);
  return QM_OK;
}

QMIOE_API QMStatus bkioe_point(IoeFile* file, uint64_t* position, uint32_t whence) {
  if (QMStatus status = refused(file)) return status;
  int origin = SEEK_SET;
  if ((whence & IOE_POINT_START) != 0) {
    *position = 0;
  } else if ((whence & IOE_POINT_END) != 0) {
    *position = 0;
    origin = SEEK_END;
  } else if ((whence & IOE_POINT_CURRENT) != 0) {
    origin = SEEK_CUR;
  }
  QMStatus status = QM_OK;
  off_t offset = lseek(file->osFile->fd, static_cast<off_t>(*position), origin);
  if (offset < 0) {
    bkioeerror(file->extension, errno, file->journal);
    status = IOE_E_FAILED;
  }
  auto reached = offset < 0 ? kFailedOffset : static_cast<uint64_t>(offset);
  // The mark is due again whenever the file stands at its start.
  file->bomPending = reached == 0 && (file->optionFlags & IOE_OPEN_NOBOM) == 0 ? 1 : 0;
  file->position = reached;
  *position = reached;
  return status;
}
