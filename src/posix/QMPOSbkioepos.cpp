// The current offset of an unbuffered file: note reads it, point moves it.
// Buffered files keep their position in the record layer and refuse both.
#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "common/syscall.h"
#include "posix/os_file.h"
#include "qmioe/paths.h"

namespace {

constexpr uint64_t kFailedOffset = ~uint64_t{0};

QMStatus refused(const IoeFile* file) {
  if (!ioe::hasSystemFile(file)) return IOE_E_BADHANDLE;
  return file->buffered != 0 ? IOE_E_NOTSUPPORTED : QM_OK;
}

}  // namespace

// Works out from the file's size and first bytes whether the mark is to be written next. fstat and
// pread leave the current offset alone, so bkioe_open and bkioe_point can call this after
// positioning. With atStart false, as for an append, only an empty file gets bomPending set.
void ioe::decideMark(IoeFile* file, bool atStart) {
  if (file->bomLength == 0 || file->access == IOE_ACCESS_INPUT) return;
  const int fd = file->osFile->fd;
  struct stat info {};
  if (ioe::sysCall([&] { return fstat(fd, &info); }).failed()) return;
  if (info.st_size == 0) {
    file->bomPending = 1;
    file->bomHeld = 0;
    return;
  }
  uint8_t start[sizeof file->bom] = {};
  // A file shorter than the mark cannot hold it: with bomLength 3 and 2 bytes in the file, count
  // is 2 and bomHeld becomes 0.
  const auto count = ioe::sysCall([&] { return pread(fd, start, file->bomLength, 0); });
  if (!count.failed())
    file->bomHeld = count.value == static_cast<ssize_t>(file->bomLength) &&
                    std::memcmp(start, file->bom, file->bomLength) == 0;
  file->bomPending = atStart && file->bomHeld != 0 ? 1 : 0;
}

QMIOE_API QMStatus bkioe_note(IoeFile* file, uint64_t* position) {
  if (QMStatus status = refused(file)) return status;
  const int fd = file->osFile->fd;
  const ioe::SysResult<off_t> offset = ioe::sysCall([&] { return lseek(fd, 0, SEEK_CUR); });
  if (offset.failed()) {
    bkioeerror(file->extension, offset.error, file->journal);
    *position = kFailedOffset;
    return IOE_E_FAILED;
  }
  *position = static_cast<uint64_t>(offset.value);
  return QM_OK;
}

QMIOE_API QMStatus bkioe_point(IoeFile* file, uint64_t* position, uint32_t whence) {
  if (QMStatus status = refused(file)) return status;
  int origin = SEEK_SET;
  // START wins over END, and END over CURRENT; the first two discard the caller's value. CURRENT
  // takes it as a signed distance, so 2^64 - 10 moves back 10 bytes. With none of these bits set
  // it is an offset from the start.
  if ((whence & IOE_POINT_START) != 0) {
    *position = 0;
  } else if ((whence & IOE_POINT_END) != 0) {
    *position = 0;
    origin = SEEK_END;
  } else if ((whence & IOE_POINT_CURRENT) != 0) {
    origin = SEEK_CUR;
  }
  QMStatus status = QM_OK;
  const int fd = file->osFile->fd;
  const off_t target = static_cast<off_t>(*position);
  const ioe::SysResult<off_t> offset = ioe::sysCall([&] { return lseek(fd, target, origin); });
  if (offset.failed()) {
    bkioeerror(file->extension, offset.error, file->journal);
    status = IOE_E_FAILED;
  }
  // A failed seek gives all ones, not 0, so decideMark is skipped below, and both file->position
  // and the caller receive that value.
  auto reached = offset.failed() ? kFailedOffset : static_cast<uint64_t>(offset.value);
  // Only at the start of the file is a mark written: owed by an empty file,
  // or kept by one that holds it.
  file->bomPending = 0;
  if (reached == 0 && (file->optionFlags & IOE_OPEN_NOBOM) == 0) ioe::decideMark(file, true);
  file->position = reached;
  *position = reached;
  return status;
}
