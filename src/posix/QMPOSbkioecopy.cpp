// Copying a file, or a directory with everything below it, to a new name.
//
// The names are expanded once, at the top; every path below is the
// expanded directory's path joined with a member's name exactly as the
// directory lists it, and goes to the system as it stands.  So a member
// named "$HOME" is copied as "$HOME", and member directories are opened
// with IOE_DIR_OSPATH.  Each level joins its member paths into blocks of
// at most 1024 characters from the extension's pool: every level adds at
// least two characters, which bounds the recursion (a tree that reaches
// itself through a link, or a copy into itself, ends with
// IOE_E_NAMETOOLONG or the system's link limit).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/errno_map.h"
#include "common/os_text.h"
#include "common/owners.h"
#include "common/syscall.h"
#include "common/system_path.h"
#include "posix/dir_stream.h"
#include "posix/fs_status.h"
#include "qmioe/dir.h"
#include "qmioe/fs.h"
#include "qmioe/paths.h"

namespace {

using ioe::ErrnoStatus;
using ioe::QMText;

constexpr ErrnoStatus kSourceStatErrors[] = {
    {ENOENT, IOE_E_NOTFOUND},
    {EACCES, IOE_E_ACCESS},
};
constexpr ErrnoStatus kOpenErrors[] = {
    {EACCES, IOE_E_ACCESS}, {EROFS, IOE_E_ACCESS}, {ENOTDIR, IOE_E_PATHNOTFOUND},
    {ETXTBSY, IOE_E_INUSE}, {EEXIST, IOE_E_EXISTS},
};
constexpr ErrnoStatus kWriteErrors[] = {
    {ENXIO, IOE_E_NOTSUPPORTED}, {ENOSPC, IOE_E_NOSPACE}, {EFBIG, IOE_E_NOSPACE}, {EDQUOT, IOE_E_NOSPACE},
};
constexpr ErrnoStatus kMakeDirectoryErrors[] = {
    {EPERM, IOE_E_ACCESS}, {EACCES, IOE_E_ACCESS},       {EROFS, IOE_E_ACCESS},   {ENOENT, IOE_E_PATHNOTFOUND},
    {ENOTDIR, IOE_E_PATHNOTFOUND}, {EEXIST, IOE_E_EXISTS}, {ETXTBSY, IOE_E_INUSE}, {ENOSPC, IOE_E_NOSPACE},
};

constexpr uint32_t kNameArea = 1024;
// rwx for owner, group and others: no set-id or sticky bit is carried over.
constexpr mode_t kPermissionBits = 0777;
constexpr mode_t kDirectoryMode = 0777;
constexpr uint32_t kFallbackBlock = 4096;
constexpr char kLabel[] = "BKIOECOPY";

// A failure no table names: the system's text goes to the journal.
QMStatus journaled(IoeExtension* extension, int error, QMStatus status) {
  bkioeerror(extension, error, extension->journal);
  return status;
}

QMStatus copyPath(IoeExtension* extension, QMText source, QMText target);

// Writes all of bytes, going on after a short write.
QMStatus writeAll(IoeExtension* extension, int fd, const char* bytes, size_t count) {
  while (count > 0) {
    const ioe::SysResult<ssize_t> written = ioe::sysCall([&] { return ::write(fd, bytes, count); });
    if (written.failed()) return ioe::mapSystemError(extension, kWriteErrors, written.error, IOE_E_FAILED);
    // A write that takes nothing would never end: the device is full.
    if (written.value == 0) return IOE_E_NOSPACE;
    bytes += written.value;
    count -= static_cast<size_t>(written.value);
  }
  return QM_OK;
}

QMStatus copyFile(IoeExtension* extension, const char* sourcePath, const struct stat& status, QMText target) {
  ioe::SystemPath targetPath;
  const QMStatus made = targetPath.makeExact(extension, target.data, target.length);
  if (made != QM_OK) return made;
  // O_NONBLOCK: a source swapped for a pipe since it was tested does not
  // hold the open; what was opened must still be a regular file.
  const ioe::SysResult<int> input =
      ioe::sysCall([&] { return ::open(sourcePath, O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
  if (input.failed()) return ioe::mapSystemError(extension, kOpenErrors, input.error, IOE_E_FAILED);
  ioe::DescriptorOwner source(input.value);
  struct stat opened {};
  const ioe::SysResult<int> checked = ioe::sysCall([&] { return ::fstat(source.get(), &opened); });
  if (checked.failed()) return ioe::mapSystemError(extension, kSourceStatErrors, checked.error);
  if (!S_ISREG(opened.st_mode)) return IOE_E_NOTSUPPORTED;
  // O_EXCL: a file or link planted at the target since it was tested is
  // neither overwritten nor followed.  The mode is the source's permission
  // bits, which the file-creation mask narrows.
  const mode_t mode = status.st_mode & kPermissionBits;
  const ioe::SysResult<int> output = ioe::sysCall(
      [&] { return ::open(targetPath.bytes(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC, mode); });
  if (output.failed()) return ioe::mapSystemError(extension, kOpenErrors, output.error, IOE_E_FAILED);
  ioe::DescriptorOwner destination(output.value);

  const uint32_t blockSize = status.st_blksize > 0 ? static_cast<uint32_t>(status.st_blksize) : kFallbackBlock;
  ioe::PoolBlock buffer = ioe::PoolBlock::alloc(extension->pool, blockSize);
  if (!buffer) return QM_E_NOMEM;
  for (;;) {
    const ioe::SysResult<ssize_t> got =
        ioe::sysCall([&] { return ::read(source.get(), buffer.get(), blockSize); });
    if (got.failed()) return journaled(extension, got.error, IOE_E_FAILED);
    if (got.value == 0) break;
    const QMStatus written =
        writeAll(extension, destination.get(), buffer.as<const char>(), static_cast<size_t>(got.value));
    if (written != QM_OK) return written;
  }
  // A failed close of the target can be the first report of lost data.  An
  // interrupted close has still released the descriptor, and every byte was
  // handed over by the writes before it: no failure of the copy.
  const int closed = ioe::sysClose(destination.release());
  if (closed != 0 && closed != EINTR) return ioe::mapSystemError(extension, kWriteErrors, closed, IOE_E_FAILED);
  return QM_OK;
}

// Closes a member directory's handle through its own close at the end of
// a level.
struct HandleCloser {
  IoeDirHandle* handle;
  QMStatus close() {
    IoeDirHandle* open = std::exchange(handle, nullptr);
    return open != nullptr ? open->close(open) : QM_OK;
  }
  ~HandleCloser() { close(); }
};

QMStatus copyDirectory(IoeExtension* extension, QMText source, QMText target) {
  {
    ioe::SystemPath targetPath;
    const QMStatus made = targetPath.makeExact(extension, target.data, target.length);
    if (made != QM_OK) return made;
    // A directory that appeared since the target was tested (or a link to
    // one) is not copied into: the target must be new.
    const ioe::SysResult<int> created = ioe::sysCall([&] { return ::mkdir(targetPath.bytes(), kDirectoryMode); });
    if (created.failed()) return ioe::mapSystemError(extension, kMakeDirectoryErrors, created.error);
  }
  QMStatus opened = QM_OK;
  HandleCloser handle{extension->directoryOpen(extension, source.data, static_cast<int32_t>(source.length),
                                               IOE_DIR_HIDDEN | IOE_DIR_OSPATH, 0, 0, kLabel, &opened)};
  if (handle.handle == nullptr) return opened;
  // A failed read of the source's members is the copy's failure: its system
  // text goes where the copy's own do.
  handle.handle->journal = extension->journal;
  ioe::PoolBlock nameArea = ioe::PoolBlock::alloc(extension->pool, kNameArea * ioe::kQMCharBytes);
  if (!nameArea) return QM_E_NOMEM;
  QMChar* name = nameArea.as<QMChar>();
  for (;;) {
    int32_t length = kNameArea;
    const QMStatus read = handle.handle->readdir(handle.handle, name, &length);
    // A failed read is the copy's failure: the members after it would be missing.
    if (read == IOE_E_EOF) break;
    if (read != QM_OK) return read;
    const uint32_t units = static_cast<uint32_t>(length);
    if ((units == 1 && name[0] == '.') || (units == 2 && name[0] == '.' && name[1] == '.')) continue;
    ioe::PoolBlock memberSource, memberTarget;
    uint32_t sourceLength = 0, targetLength = 0;
    QMStatus status = ioe::joinMemberPath(extension->pool, source, {name, units}, memberSource, sourceLength);
    if (status == QM_OK)
      status = ioe::joinMemberPath(extension->pool, target, {name, units}, memberTarget, targetLength);
    if (status == QM_OK)
      status = copyPath(extension, {memberSource.as<QMChar>(), sourceLength}, {memberTarget.as<QMChar>(), targetLength});
    if (status != QM_OK) return status;
  }
  return handle.close();
}

// A member's target lies in a directory this copy has just made, so it is
// not tested before: a target that appears there all the same is refused
// by the exclusive create of a file or by mkdir, with IOE_E_EXISTS.
QMStatus copyPath(IoeExtension* extension, QMText source, QMText target) {
  struct stat status {};
  ioe::SystemPath sourcePath;
  const QMStatus made = sourcePath.makeExact(extension, source.data, source.length);
  if (made != QM_OK) return made;
  // Only a source that is known not to be a directory is copied as a file;
  // a failed test is the copy's status, and nothing is made.
  const ioe::SysResult<int> tested = ioe::sysCall([&] { return ::stat(sourcePath.bytes(), &status); });
  if (tested.failed()) return ioe::mapSystemError(extension, kSourceStatErrors, tested.error);
  if (S_ISDIR(status.st_mode)) {
    sourcePath.reset();
    return copyDirectory(extension, source, target);
  }
  // A pipe would block the open or the read without end, a device could
  // deliver bytes without end: only regular files are copied as files.
  if (!S_ISREG(status.st_mode)) return IOE_E_NOTSUPPORTED;
  return copyFile(extension, sourcePath.bytes(), status, target);
}

}  // namespace

QMIOE_API QMStatus bkioecopy(IoeExtension* extension, const QMChar* source, uint32_t sourceLength,
                             const QMChar* target, uint32_t targetLength) {
  if (extension == nullptr) return IOE_E_BADHANDLE;
  if (source == nullptr || target == nullptr || sourceLength == 0 || targetLength == 0) return IOE_E_BADARG;
  if (bkioeexist(extension, target, targetLength) == QM_OK) return IOE_E_EXISTS;
  ioe::ExpandedName expandedSource, expandedTarget;
  QMStatus status = expandedSource.expand(extension, source, sourceLength);
  if (status != QM_OK) return status;
  status = expandedTarget.expand(extension, target, targetLength);
  if (status != QM_OK) return status;
  return copyPath(extension, {expandedSource.text(), expandedSource.length()},
                  {expandedTarget.text(), expandedTarget.length()});
}
