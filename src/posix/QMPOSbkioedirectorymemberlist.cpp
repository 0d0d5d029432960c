// The member list's chain: one record per member the handle's stream has
// not delivered yet.
#include <dirent.h>
#include <sys/stat.h>

#include "posix/dir_list.h"
#include "posix/dir_records.h"
#include "posix/dir_stream.h"
#include "posix/fs_status.h"

namespace ioe {
namespace {

// The member's attribute list, as qmioeinfo makes it for the member's full
// path, from the status asked for by the member's own name in the stream's
// directory: the name is never expanded again, so a member named "$HOME"
// is described as itself.
QMStatus attachInfo(IoeExtension* extension, QMPool* pool, int directoryFd, const DirEntryName& member,
                    IoeDirEntry& record) {
  struct stat status;
  const SysResult<int> asked = sysCall([&] { return ::fstatat(directoryFd, member.bytes, &status, 0); });
  if (asked.failed()) return mapSystemError(extension, kInfoErrors, asked.error);
  QMStatus made = QM_OK;
  record.info = fileInfoList(pool, status, &made);
  return record.info != nullptr ? QM_OK : made;
}

}  // namespace

QMStatus bkioedirectorymemberlist(IoeExtension* extension, IoeDirHandle* handle, QMPool* pool, uint32_t mode,
                                  DirEntryChain& result, int64_t* count) {
  if (extension == nullptr || handle == nullptr) return IOE_E_BADHANDLE;
  if (handle->pathLength > IOE_DIR_MAX_PATH) return IOE_E_NAMETOOLONG;
  *count = 0;
  if (handle->dirStream == nullptr || *handle->dirStream == nullptr) return IOE_E_BADHANDLE;
  auto* stream = static_cast<DIR*>(*handle->dirStream);
  const bool hidden = (handle->flags & IOE_DIR_HIDDEN) != 0;
  const bool attributes = (mode & IOE_LIST_ATTRIBUTES) != 0;
  // Members are named on the handle's path as the stream's directory has it.
  HandleDirectory directory;
  const QMStatus located = directory.locate(extension, handle);
  if (located != QM_OK) return located;
  const MemberNaming naming{pool, directory.text(), (mode & (IOE_LIST_FULLPATH | IOE_LIST_ATTRIBUTES)) != 0};

  DirEntryChain chain;
  int64_t made = 0;
  const QMStatus status =
      collectMembers(extension, stream, hidden, naming, chain, made, [&](IoeDirEntry& record, const DirEntryName& member) {
        return attributes ? attachInfo(extension, pool, ::dirfd(stream), member, record) : QMStatus(QM_OK);
      });
  if (status != QM_OK) return status;
  *count = made;
  result = std::move(chain);
  return QM_OK;
}

}  // namespace ioe
