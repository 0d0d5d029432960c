// File-system information: free space and identifier of the file system
// that holds a named file.
#include <sys/statvfs.h>

#include "common/attribute_list.h"
#include "posix/fs_status.h"
#include "qmioe/fs.h"

namespace {

constexpr ioe::ErrnoStatus kFsInfoErrors[] = {
    {ENOENT, IOE_E_NOTFOUND}, {ENOTDIR, IOE_E_NOTFOUND},   {ENOLINK, IOE_E_NOTFOUND},
    {EACCES, IOE_E_ACCESS},   {ENAMETOOLONG, IOE_E_NAMETOOLONG},
};

constexpr ioe::QMLiteral kFreeSpace = "FREESPACE";
constexpr ioe::QMLiteral kFileSysId = "FILESYSID";
constexpr uint32_t kFsAttributes = 2;

// Bytes available to an unprivileged user, as an unsigned 64-bit product.
uint64_t freeSpace(const struct statvfs& status) {
  const uint64_t blockSize = status.f_frsize != 0 ? status.f_frsize : status.f_bsize;
  return static_cast<uint64_t>(status.f_bavail) * blockSize;
}

}  // namespace

// Builds FREESPACE and FILESYSID in the extension's pool.  Returns 0 with
// *records (two pointers) and *count 2; on failure *count is 0 and nothing
// stays allocated: IOE_E_FAILED (null name, a path that cannot be
// converted), IOE_E_BADHANDLE (null extension), IOE_E_BADARG (null
// out-parameter), QM_E_NOMEM, IOE_E_NOTFOUND, IOE_E_ACCESS,
// IOE_E_NAMETOOLONG, IOE_E_SYSTEM (journaled) or a status of the expansion.
QMIOE_API QMStatus bkioefsinfo(IoeExtension* extension, const QMChar* name, uint32_t nameLength,
                               IoeAttribute*** records, uint32_t* count) {
  if (records == nullptr || count == nullptr) return IOE_E_BADARG;
  *count = 0;
  *records = nullptr;
  if (name == nullptr) return IOE_E_FAILED;
  if (extension == nullptr) return IOE_E_BADHANDLE;
  struct statvfs status;
  {
    ioe::SystemPath path;
    const QMStatus made = path.make(extension, name, nameLength);
    if (made != QM_OK) return made;
    const ioe::SysResult<int> result = ioe::sysCall([&] { return ::statvfs(path.bytes(), &status); });
    if (result.failed()) return ioe::mapSystemError(extension, kFsInfoErrors, result.error);
  }

  ioe::AttributeArray array;
  if (!array.allocate(extension->pool, kFsAttributes)) return QM_E_NOMEM;
  IoeAttribute* space = array.add(kFreeSpace.text(), IOE_VALUE_UINT64, 0);
  if (space == nullptr) return QM_E_NOMEM;
  space->value.u64 = freeSpace(status);
  IoeAttribute* id = array.add(kFileSysId.text(), IOE_VALUE_UINT32, 0);
  if (id == nullptr) return QM_E_NOMEM;
  id->value.words[0] = static_cast<uint32_t>(status.f_fsid);
  *records = array.take(count);
  return QM_OK;
}
