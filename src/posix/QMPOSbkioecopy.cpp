// Copying a file, or a directory with everything below it, to a new name.
//
// The names are expanded once, at the top.  Below it the tree is walked
// through descriptors, never through joined paths: each source directory
// is read through a descriptor opened relative to its parent's (links
// followed, as the copy follows them), and each target member is made
// relative to its target directory's descriptor, with mkdirat and an
// exclusive openat that follows no link; a target directory is opened with
// O_NOFOLLOW | O_DIRECTORY.  A target directory swapped for a link while
// the copy runs is refused, so nothing is ever written outside the target
// tree.  A member's name goes to the system exactly as the directory lists
// it, so a member named "$HOME" is copied as "$HOME".
//
// Only the lengths of the member paths are kept, to refuse one above 1024
// characters: every level adds at least two characters, which bounds the
// walk (a tree that reaches itself through a link, or a copy into itself,
// ends with IOE_E_NAMETOOLONG).  The walk is a loop over levels, each one
// small pool block with its source directory open, so the deepest tree
// needs no more stack than a flat one; only the deepest level keeps its
// target directory open, and the one above it is opened again through ".."
// and known again by its device and inode.
//
// Each target directory is made 0700 and stays so while it is filled; once
// its members are in, it gets its source's permission bits narrowed by the
// file-creation mask, so that a copied directory is never wider than its
// source.  A file is made with its source's bits narrowed by the mask.
// Mode and block size come from the source that was opened, not from the
// test before the open.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "common/errno_map.h"
#include "common/limits.h"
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

// rwx for owner, group and others: no set-id or sticky bit is carried over.
constexpr mode_t kPermissionBits = 0777;
// A target directory while it is filled: its owner's alone.
constexpr mode_t kFillingMode = 0700;
// The mask assumed where the real one cannot be read: a directory then
// keeps no more than its owner's bits.
constexpr mode_t kUnknownMask = 077;
constexpr uint32_t kFallbackBlock = 4096;
// A pipe swapped in for a source after its test does not hold the open.
constexpr int kSourceFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
// A file or link planted at a target is neither overwritten nor followed.
constexpr int kTargetFlags = O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
constexpr char kStatusFile[] = "/proc/self/status";
constexpr char kMaskField[] = "\nUmask:";
constexpr char kParent[] = "..";

// Where a file is: a name in the directory dirFd; AT_FDCWD with the system
// path for the named source and target.
struct Place {
  int dirFd;
  const char* name;
};

// The process's file-creation mask.  umask() reads it only by setting it,
// which would race with the host's other threads as they create files; the
// kernel shows it, unchanged, in the process's status file.
mode_t creationMask() {
  const ioe::SysResult<int> opened = ioe::sysCall([] { return ::open(kStatusFile, O_RDONLY | O_CLOEXEC); });
  if (opened.failed()) return kUnknownMask;
  ioe::DescriptorOwner file(opened.value);
  char text[512];
  const ioe::SysResult<ssize_t> got = ioe::sysCall([&] { return ::read(file.get(), text, sizeof text - 1); });
  if (got.failed()) return kUnknownMask;
  text[got.value] = '\0';
  const char* field = std::strstr(text, kMaskField);
  if (field == nullptr) return kUnknownMask;
  const char* digit = field + sizeof kMaskField - 1;
  while (*digit == ' ' || *digit == '\t') ++digit;
  if (*digit < '0' || *digit > '7') return kUnknownMask;
  mode_t mask = 0;
  for (; *digit >= '0' && *digit <= '7'; ++digit) mask = (mask << 3) | static_cast<mode_t>(*digit - '0');
  return mask & kPermissionBits;
}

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

// Copies the regular file at source to a new file at target.  What was
// opened must be a regular file, whatever the test before the open saw.
QMStatus copyFile(IoeExtension* extension, Place source, Place target) {
  const ioe::SysResult<int> input = ioe::sysCall([&] { return ::openat(source.dirFd, source.name, kSourceFlags); });
  if (input.failed()) return ioe::mapSystemError(extension, kOpenErrors, input.error, IOE_E_FAILED);
  ioe::DescriptorOwner from(input.value);
  struct stat opened {};
  const ioe::SysResult<int> checked = ioe::sysCall([&] { return ::fstat(from.get(), &opened); });
  if (checked.failed()) return ioe::mapSystemError(extension, kSourceStatErrors, checked.error);
  if (!S_ISREG(opened.st_mode)) return IOE_E_NOTSUPPORTED;
  const mode_t mode = opened.st_mode & kPermissionBits;
  const ioe::SysResult<int> output =
      ioe::sysCall([&] { return ::openat(target.dirFd, target.name, kTargetFlags, mode); });
  if (output.failed()) return ioe::mapSystemError(extension, kOpenErrors, output.error, IOE_E_FAILED);
  ioe::DescriptorOwner to(output.value);

  const uint32_t blockSize = opened.st_blksize > 0 ? static_cast<uint32_t>(opened.st_blksize) : kFallbackBlock;
  ioe::PoolBlock buffer = ioe::PoolBlock::alloc(extension->pool, blockSize);
  if (!buffer) return QM_E_NOMEM;
  for (;;) {
    const ioe::SysResult<ssize_t> got = ioe::sysCall([&] { return ::read(from.get(), buffer.get(), blockSize); });
    if (got.failed()) {
      bkioeerror(extension, got.error, extension->journal);
      return IOE_E_FAILED;
    }
    if (got.value == 0) break;
    const QMStatus written = writeAll(extension, to.get(), buffer.as<const char>(), static_cast<size_t>(got.value));
    if (written != QM_OK) return written;
  }
  // A failed close of the target can be the first report of lost data.  An
  // interrupted close has still released the descriptor, and every byte was
  // handed over by the writes before it: no failure of the copy.
  const int closed = ioe::sysClose(to.release());
  if (closed != 0 && closed != EINTR) return ioe::mapSystemError(extension, kWriteErrors, closed, IOE_E_FAILED);
  return QM_OK;
}

// One directory being copied.
struct Level {
  Level* up;              // the directory this one is a member of; null at the top
  DIR* source;            // the source directory's stream, open while the level exists
  int target;             // the target directory, open while this is the deepest level, else -1
  dev_t targetDevice;     // what the target directory is, to know it again when it is reopened
  ino_t targetInode;
  mode_t mode;            // what the target gets once it is filled
  uint32_t sourcePrefix;  // characters of a member's source path before its name
  uint32_t targetPrefix;  // the same for its target path
};

// The characters of a member's path before its name: the directory's path
// and one "/" (none after a path that ends in "/").
uint32_t memberPrefix(const QMChar* path, uint32_t length) {
  return length + (length > 0 && path[length - 1] == '/' ? 0 : 1);
}

// The levels of a copy, deepest first; whatever is still open at the end
// is closed and released.  A target directory left by a failed copy keeps
// its filling mode.
class TreeCopy {
 public:
  explicit TreeCopy(IoeExtension* extension) : extension_(extension) {}
  TreeCopy(const TreeCopy&) = delete;
  TreeCopy& operator=(const TreeCopy&) = delete;
  ~TreeCopy() {
    while (deepest_ != nullptr) pop();
  }

  // Copies the file at source to target: a directory becomes the new
  // deepest level, whose members run() copies; a regular file is copied at
  // once.  The prefixes are those of the members of a directory source.
  QMStatus copy(Place source, Place target, uint32_t sourcePrefix, uint32_t targetPrefix) {
    struct stat tested {};
    // Only a source known not to be a directory is copied as a file; a
    // failed test is the copy's status, and nothing is made.
    const ioe::SysResult<int> result =
        ioe::sysCall([&] { return ::fstatat(source.dirFd, source.name, &tested, 0); });
    if (result.failed()) return ioe::mapSystemError(extension_, kSourceStatErrors, result.error);
    if (S_ISDIR(tested.st_mode)) return push(source, target, sourcePrefix, targetPrefix);
    // A pipe would block the open or the read without end, a device could
    // deliver bytes without end: only regular files are copied as files.
    if (!S_ISREG(tested.st_mode)) return IOE_E_NOTSUPPORTED;
    return copyFile(extension_, source, target);
  }

  // Copies the members of every level, depth first in the order each
  // source directory lists them; the first that fails ends the copy with
  // its status, and what was copied before it stays.
  QMStatus run() {
    while (Level* level = deepest_) {
      ioe::DirEntryName entry;
      const QMStatus read = ioe::readDirEntry(extension_, level->source, true, extension_->journal, entry);
      if (read == IOE_E_EOF) {
        const QMStatus finished = finish();
        if (finished != QM_OK) return finished;
        continue;
      }
      // A failed read is the copy's failure: the members after it would be missing.
      if (read != QM_OK) return read;
      if (isDotOrDotDot(entry)) continue;
      uint32_t nameLength = 0;
      const QMStatus named = decodedLength(entry, &nameLength);
      if (named != QM_OK) return named;
      // Both prefixes are at most IOE_DIR_MAX_PATH + 1, a name at most 255 bytes.
      const uint32_t sourceLength = level->sourcePrefix + nameLength, targetLength = level->targetPrefix + nameLength;
      if (sourceLength > IOE_DIR_MAX_PATH || targetLength > IOE_DIR_MAX_PATH) return IOE_E_NAMETOOLONG;
      // A member's target lies in a directory this copy has just made, so
      // it is not tested before: a target that appears there all the same
      // is refused by mkdirat or the exclusive create, with IOE_E_EXISTS.
      const QMStatus copied = copy({dirfd(level->source), entry.bytes}, {level->target, entry.bytes},
                                   sourceLength + 1, targetLength + 1);
      if (copied != QM_OK) return copied;
    }
    return QM_OK;
  }

 private:
  static bool isDotOrDotDot(const ioe::DirEntryName& entry) {
    return entry.bytes[0] == '.' && (entry.length == 1 || (entry.length == 2 && entry.bytes[1] == '.'));
  }

  // The characters of an entry's name: 0 or the transcoder's status.
  QMStatus decodedLength(const ioe::DirEntryName& entry, uint32_t* length) const {
    QMChar decoded[ioe::kPathArea];
    return ioe::decodeText(extension_->osDecoder, entry.bytes, entry.length, decoded, ioe::kPathArea, length);
  }

  // The status of an open directory: 0 or the error mapped.
  QMStatus statusOf(int fd, struct stat* status) const {
    const ioe::SysResult<int> asked = ioe::sysCall([&] { return ::fstat(fd, status); });
    return asked.failed() ? ioe::mapSystemError(extension_, kSourceStatErrors, asked.error) : QM_OK;
  }

  // Makes the target directory (0700), opens it and the source directory,
  // and makes them the new deepest level.  0, QM_E_NOMEM, or the failed
  // step's error mapped; a target made before a later step fails stays.
  QMStatus push(Place source, Place target, uint32_t sourcePrefix, uint32_t targetPrefix) {
    if (!maskKnown_) {
      mask_ = creationMask();
      maskKnown_ = true;
    }
    ioe::PoolBlock block = ioe::PoolBlock::alloc(extension_->pool, sizeof(Level));
    if (!block) return QM_E_NOMEM;
    // A directory that appeared since the target was tested (or a link to
    // one) is not copied into: the target must be new.
    const ioe::SysResult<int> made =
        ioe::sysCall([&] { return ::mkdirat(target.dirFd, target.name, kFillingMode); });
    if (made.failed()) return ioe::mapSystemError(extension_, kMakeDirectoryErrors, made.error);
    ioe::DescriptorOwner targetDirectory, sourceDirectory;
    QMStatus status = ioe::openDirectoryAt(extension_, target.dirFd, target.name, false, targetDirectory);
    if (status != QM_OK) return status;
    status = ioe::openDirectoryAt(extension_, source.dirFd, source.name, true, sourceDirectory);
    if (status != QM_OK) return status;
    struct stat sourceStatus {}, targetStatus {};
    status = statusOf(sourceDirectory.get(), &sourceStatus);
    if (status == QM_OK) status = statusOf(targetDirectory.get(), &targetStatus);
    if (status != QM_OK) return status;
    ioe::DirectoryOwner stream;
    status = ioe::streamOfDirectory(extension_, sourceDirectory, stream);
    if (status != QM_OK) return status;
    Level* level = new (block.release()) Level;
    level->up = deepest_;
    level->source = stream.release();
    level->target = targetDirectory.release();
    level->targetDevice = targetStatus.st_dev;
    level->targetInode = targetStatus.st_ino;
    // The set-group-ID bit a directory inherits from its parent stays, so
    // that its members keep the group of a shared folder.
    level->mode = (sourceStatus.st_mode & kPermissionBits & ~mask_) | (targetStatus.st_mode & S_ISGID);
    level->sourcePrefix = sourcePrefix;
    level->targetPrefix = targetPrefix;
    // Only the deepest level keeps its target open, so that a deep tree
    // holds one descriptor a level, as many as its source streams.
    if (deepest_ != nullptr) ioe::sysClose(std::exchange(deepest_->target, -1));
    deepest_ = level;
    return QM_OK;
  }

  // The deepest directory is filled: it gets its mode, and its level ends.
  // The target above it is opened again through "..", and must be the
  // directory this copy made there: one that was moved since, or replaced,
  // is not copied into (IOE_E_NOTFOUND).
  QMStatus finish() {
    Level* level = deepest_;
    const ioe::SysResult<int> changed = ioe::sysCall([&] { return ::fchmod(level->target, level->mode); });
    if (changed.failed()) return ioe::mapSystemError(extension_, kMakeDirectoryErrors, changed.error);
    if (level->up != nullptr) {
      ioe::DescriptorOwner parent;
      QMStatus status = ioe::openDirectoryAt(extension_, level->target, kParent, false, parent);
      struct stat found {};
      if (status == QM_OK) status = statusOf(parent.get(), &found);
      if (status != QM_OK) return status;
      if (found.st_dev != level->up->targetDevice || found.st_ino != level->up->targetInode) return IOE_E_NOTFOUND;
      level->up->target = parent.release();
    }
    pop();
    return QM_OK;
  }

  // Closes the deepest level's directories and releases it.
  void pop() {
    Level* level = deepest_;
    deepest_ = level->up;
    ::closedir(level->source);
    if (level->target >= 0) ioe::sysClose(level->target);
    extension_->pool->Free(extension_->pool, level);
  }

  IoeExtension* extension_;
  Level* deepest_ = nullptr;
  mode_t mask_ = kUnknownMask;
  bool maskKnown_ = false;
};

}  // namespace

QMIOE_API QMStatus bkioecopy(IoeExtension* extension, const QMChar* source, uint32_t sourceLength,
                             const QMChar* target, uint32_t targetLength) {
  if (extension == nullptr) return IOE_E_BADHANDLE;
  if (source == nullptr || target == nullptr || sourceLength == 0 || targetLength == 0) return IOE_E_BADARG;
  if (bkioeexist(extension, target, targetLength) == QM_OK) return IOE_E_EXISTS;
  ioe::SystemPath sourcePath, targetPath;
  QMStatus status = sourcePath.make(extension, source, sourceLength);
  if (status != QM_OK) return status;
  status = targetPath.make(extension, target, targetLength);
  if (status != QM_OK) return status;
  TreeCopy copy(extension);
  status = copy.copy({AT_FDCWD, sourcePath.bytes()}, {AT_FDCWD, targetPath.bytes()},
                     memberPrefix(sourcePath.expanded(), sourcePath.expandedLength()),
                     memberPrefix(targetPath.expanded(), targetPath.expandedLength()));
  return status != QM_OK ? status : copy.run();
}
