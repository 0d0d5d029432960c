// The member list's chain: one record per member the handle's stream has
// not delivered yet.
#include <dirent.h>

#include "posix/dir_list.h"
#include "posix/dir_records.h"
#include "posix/dir_stream.h"

namespace ioe {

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
      collectMembers(extension, stream, hidden, naming, chain, made, [&](IoeDirEntry& record, const DirEntryName&) {
        if (!attributes) return QMStatus(QM_OK);
        if (extension->info == nullptr) return QMStatus(IOE_E_FAILED);
        QMStatus infoStatus = QM_OK;
        record.info = extension->info(extension, pool, record.name, record.nameLength, &infoStatus);
        if (record.info == nullptr) return infoStatus != QM_OK ? infoStatus : QMStatus(IOE_E_FAILED);
        return QMStatus(QM_OK);
      });
  if (status != QM_OK) return status;
  *count = made;
  result = std::move(chain);
  return QM_OK;
}

}  // namespace ioe
