// The current offset of an unbuffered file: note reads it, point moves it.
// Buffered files keep their position in the record layer and refuse both.
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "common/owners.h"
#include "common/syscall.h"
#include "posix/os_file.h"
#include "qmioe/paths.h"

namespace {

constexpr uint64_t kFailedOffset = ~uint64_t{0};

QMStatus refused(const IoeFile* file) {
  if (!ioe::hasSystemFile(file)) return IOE_E_BADHANDLE;
  return file->buffered != 0 ? IOE_E_NOTSUPPORTED : QM_OK;
}

// The first bytes of the file behind fd, also where the descriptor cannot
// read them (an append or output file opened write-only, so that whether the
// file begins with its mark never depends on the lock mode): the file is then
// opened for reading once more through /proc/self/fd, which names the file
// the descriptor holds rather than its path, so nothing renamed or swapped in
// its place is read.  That second descriptor takes no lock, and closing it
// releases none (qmfio's locks belong to the file's own open).  A file its
// user may write but not read stays unread.  The count read, or -1.
ssize_t readStart(int fd, uint8_t* bytes, uint32_t length) {
  auto count = ioe::sysCall([&] { return pread(fd, bytes, length, 0); });
  if (!count.failed()) return count.value;
  if (count.error != EBADF) return -1;
  // "/proc/self/fd/" and the descriptor's decimal digits.
  char name[sizeof "/proc/self/fd/" + 10] = "/proc/self/fd/";
  char digits[10];
  uint32_t digitCount = 0;
  for (auto rest = static_cast<uint32_t>(fd); digitCount == 0 || rest != 0; rest /= 10)
    digits[digitCount++] = static_cast<char>('0' + rest % 10);
  char* at = name + sizeof "/proc/self/fd/" - 1;
  while (digitCount != 0) *at++ = digits[--digitCount];
  *at = '\0';
  const ioe::DescriptorOwner reader(
      ioe::sysCall([&] { return open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); }).value);
  if (!reader) return -1;
  count = ioe::sysCall([&] { return pread(reader.get(), bytes, length, 0); });
  return count.failed() ? -1 : count.value;
}

}  // namespace

void ioe::decideMark(IoeFile* file, bool atStart) {
  if (file->bomLength == 0 || file->access == IOE_ACCESS_INPUT) return;
  const int fd = file->osFile->fd;
  struct stat info {};
  if (ioe::sysCall([&] { return fstat(fd, &info); }).failed()) return;
  if (info.st_size == 0) {
    // An unbuffered writer at the current position asks where it stands, and
    // a positioned write at 0 needs to know; a buffered one writes in
    // sequence and puts the mark only where it stands at 0.
    file->bomPending = atStart || file->buffered == 0 ? 1 : 0;
    file->bomHeld = 0;
    return;
  }
  uint8_t start[sizeof file->bom] = {};
  const ssize_t count = readStart(fd, start, file->bomLength);
  if (count >= 0)
    file->bomHeld = count == static_cast<ssize_t>(file->bomLength) && std::memcmp(start, file->bom, file->bomLength) == 0;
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
