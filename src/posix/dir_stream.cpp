// Directory streams: open, read the next entry, join member paths.
#include "posix/dir_stream.h"

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "common/errno_map.h"
#include "posix/fs_status.h"
#include "common/os_text.h"
#include "common/syscall.h"
#include "qmioe/paths.h"

namespace ioe {
namespace {

// Errors not listed here become IOE_E_SYSTEM and are journaled by mapSystemError.
constexpr ErrnoStatus kOpenDirErrors[] = {
    {EACCES, IOE_E_ACCESS},
    {ENOENT, IOE_E_NOTFOUND},
    {ENOTDIR, IOE_E_NOTFOUND},
    {ENAMETOOLONG, IOE_E_NAMETOOLONG},
};

// O_NOFOLLOW covers only the last component of the name; links in earlier components are still
// followed.
constexpr int kNoFollowDirectory = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

constexpr QMChar kSlash = '/';

// A stream that could not be had: a null stream without an error number is
// still a failed open.
QMStatus failedOpen(IoeExtension* extension, int error) {
  // EIO is not in the table, so such a failure gives IOE_E_SYSTEM and the journal gets a real
  // error text.
  return mapSystemError(extension, kOpenDirErrors, error != 0 ? error : EIO);
}

}  // namespace

QMStatus openDirStream(IoeExtension* extension, const char* systemPath, DirectoryOwner& stream) {
  const SysResult<DIR*> opened = sysCallPointer([&] { return ::opendir(systemPath); });
  if (opened.value == nullptr) return failedOpen(extension, opened.error);
  stream = DirectoryOwner(opened.value);
  return QM_OK;
}

QMStatus openDirectoryAt(IoeExtension* extension, int dirFd, const char* name, bool followLinks,
                         DescriptorOwner& directory) {
  const int flags = followLinks ? kNoFollowDirectory & ~O_NOFOLLOW : kNoFollowDirectory;
  const SysResult<int> opened = sysCall([&] { return ::openat(dirFd, name, flags); });
  if (opened.failed()) return failedOpen(extension, opened.error);
  directory = DescriptorOwner(opened.value);
  return QM_OK;
}

QMStatus streamOfDirectory(IoeExtension* extension, DescriptorOwner& directory, DirectoryOwner& stream) {
  const SysResult<DIR*> made = sysCallPointer([&] { return ::fdopendir(directory.get()); });
  if (made.value == nullptr) return failedOpen(extension, made.error);
  directory.release();  // the stream owns it now
  stream = DirectoryOwner(made.value);
  return QM_OK;
}

QMStatus openDirStreamAt(IoeExtension* extension, int dirFd, const char* name, DirectoryOwner& stream) {
  DescriptorOwner descriptor;
  const QMStatus opened = openDirectoryAt(extension, dirFd, name, false, descriptor);
  return opened != QM_OK ? opened : streamOfDirectory(extension, descriptor, stream);
}

QMStatus readDirEntry(IoeExtension* extension, DIR* stream, bool hidden, QMJournal* journal, DirEntryName& name) {
  for (;;) {
    // errno is cleared before the read: a null entry with no error is the end.
    const SysResult<dirent*> entry = sysCallPointer([&] { return ::readdir(stream); });
    if (entry.value == nullptr) {
      if (!entry.failed()) return IOE_E_EOF;
      bkioeerror(extension, entry.error, journal);
      return IOE_E_SYSTEM;
    }
    // This also passes over "." and "..", while a caller that sets hidden receives both.
    if (!hidden && entry.value->d_name[0] == '.') continue;
    // Points into the stream's own entry, so a caller that needs the name longer must copy it.
    name.bytes = entry.value->d_name;
    name.length = static_cast<uint32_t>(std::strlen(entry.value->d_name));
    name.type = entry.value->d_type;
    return QM_OK;
  }
}

QMStatus joinMemberPath(QMPool* pool, QMText directory, QMText name, PoolBlock& joined, uint32_t& joinedLength) {
  // The length test comes first so that an empty directory is never indexed. "/tmp" and "a" give
  // "/tmp/a", "/" and "a" give "/a", and an empty directory also gives "/a".
  const bool slash = directory.length == 0 || directory.data[directory.length - 1] != kSlash;
  // Summed in 64 bits, so two large lengths cannot wrap round to a small total that passes the
  // limit.
  const uint64_t length = uint64_t{directory.length} + (slash ? 1 : 0) + name.length;
  // Checked before the narrowing cast below; a result of exactly the limit is still accepted.
  if (length > IOE_DIR_MAX_PATH) return IOE_E_NAMETOOLONG;
  PoolBlock block = PoolBlock::alloc(pool, static_cast<uint32_t>(length) * kQMCharBytes);
  if (!block) return QM_E_NOMEM;
  QMChar* text = block.as<QMChar>();
  uint32_t at = 0;
  for (uint32_t i = 0; i < directory.length; ++i) text[at++] = directory.data[i];
  if (slash) text[at++] = kSlash;
  for (uint32_t i = 0; i < name.length; ++i) text[at++] = name.data[i];
  // The outputs are set only here, so a failed join leaves the caller's block and length
  // unchanged.
  joined = std::move(block);
  joinedLength = at;
  return QM_OK;
}

}  // namespace ioe
