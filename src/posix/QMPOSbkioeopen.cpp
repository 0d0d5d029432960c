// Opening the system file: through qmfio, with the open flags and the lock
// request of the file's access and lock mode.
#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "common/errno_map.h"
#include "common/owners.h"
#include "common/syscall.h"
#include "common/system_path.h"
#include "posix/os_file.h"
#include "qmioe/file.h"
#include "qmioe/paths.h"

namespace {

static_assert(O_RDONLY == 0 && O_WRONLY == 1 && O_RDWR == 2 && O_CREAT == 64 && O_TRUNC == 512,
              "the open flags exchanged with qmfio are Linux's");

constexpr uint32_t kCreationMode = 0777;

// Open flags by access (append, input, output, update) and by lock mode:
// column 0 for lock modes 0, 1 and 4, column 1 for 2, column 2 for 3.
constexpr uint32_t kOpenFlags[4][3] = {
    {O_WRONLY | O_CREAT, O_RDWR | O_CREAT, O_WRONLY | O_CREAT},
    {O_RDONLY, O_RDONLY, O_RDWR},
    {O_WRONLY | O_CREAT | O_TRUNC, O_RDWR | O_CREAT | O_TRUNC, O_WRONLY | O_CREAT | O_TRUNC},
    {O_RDWR | O_CREAT, O_RDWR | O_CREAT, O_RDWR | O_CREAT},
};

uint32_t openFlags(const IoeFile* file) {
  uint32_t column = file->lockMode == IOE_LOCK_SHARED ? 1 : file->lockMode == IOE_LOCK_EXCLUSIVE ? 2 : 0;
  return kOpenFlags[file->access][column];
}

uint32_t lockRequest(const IoeFile* file) {
  uint32_t byDefault = file->access == IOE_ACCESS_INPUT ? QMFIO_LOCK_SHARED : QMFIO_LOCK_EXCLUSIVE;
  switch (file->lockMode) {
    case IOE_LOCK_NONE: return QMFIO_LOCK_NONE;
    case IOE_LOCK_SHARED: return QMFIO_LOCK_SHARED;
    case IOE_LOCK_EXCLUSIVE: return QMFIO_LOCK_EXCLUSIVE;
    case IOE_LOCK_WAIT: return byDefault + QMFIO_LOCK_WAIT;
    default: return byDefault;
  }
}

// qmfio's statuses; any other is a system error.
constexpr ioe::StatusMapping<QMStatus> kFioStatuses[] = {
    {QMFIO_E_NOMEM, QM_E_NOMEM},         {QMFIO_E_NOTFOUND, IOE_E_NOTFOUND},
    {QMFIO_E_PATHNOTFOUND, IOE_E_PATHNOTFOUND}, {QMFIO_E_ACCESS, IOE_E_ACCESS},
    {QMFIO_E_REFUSED, IOE_E_OPENREFUSED}, {QMFIO_E_BUSY, IOE_E_INUSE},
    {QMFIO_E_LOCKED, IOE_E_INUSE},       {QMFIO_E_SHARING, IOE_E_INUSE},
    {QMFIO_E_DEADLOCK, IOE_E_INUSE},     {QMFIO_E_NOLOCKS, IOE_E_INUSE},
    {QMFIO_E_TXTBUSY, IOE_E_INUSE},
};

}  // namespace

QMIOE_API QMStatus bkioe_open(IoeFile* file) {
  if (file == nullptr) return IOE_E_BADHANDLE;
  IoeExtension* extension = file->extension;
  // Without the file service nothing can be opened.
  QMFio* fio = extension->fio;
  if (fio == nullptr) return IOE_E_FAILED;
  // The block is the file's once the file service has opened the file.
  ioe::PoolBlock held = ioe::PoolBlock::alloc(file->pool, sizeof(IoeOsFile), QM_ALLOC_ZERO);
  if (!held) return QM_E_NOMEM;
  auto* osFile = held.as<IoeOsFile>();
  file->osFile = osFile;

  QMFioOpenRequest request{};
  request.path = file->pathCopy;
  request.pathLength = file->pathLength;
  request.mode = kCreationMode;
  request.flags = openFlags(file);
  ioe::ExpandedName expanded;
  QMStatus status = QM_OK;
  if ((file->optionFlags & IOE_OPEN_OSPATH) == 0) {
    status = expanded.expand(extension, file->pathCopy, file->pathLength);
    request.path = expanded.text();
    request.pathLength = expanded.length();
  }
  if (status == QM_OK) {
    QMStatus fioStatus = QM_OK;
    QMFioFile* handle = fio->OpenFile(fio, &request, 1, lockRequest(file), file->journal, &fioStatus);
    if (fioStatus == QM_OK && handle != nullptr) {
      // Appending starts at the end; an append that cannot get there would
      // write over the file's first bytes, so the open fails instead.
      const int fd = handle->descriptor->fd;
      off_t stands = 0;
      if (file->access == IOE_ACCESS_APPEND) {
        const ioe::SysResult<off_t> end = ioe::sysCall([&] { return lseek(fd, 0, SEEK_END); });
        stands = end.value;
        if (end.failed()) {
          bkioeerror(extension, end.error, file->journal);
          const QMFioCloseRequest closing{};
          handle->methods->CloseFile(handle, &closing, nullptr);
          file->osFile = nullptr;
          return IOE_E_SYSTEM;
        }
      }
      held.release();
      osFile->fd = fd;
      osFile->fioHandle = handle;
      // The mark belongs only at the start of the file: an append stands
      // there only in an empty file.
      ioe::decideMark(file, stands == 0);
      return QM_OK;
    }
    status = ioe::mapStatus(kFioStatuses, fioStatus, IOE_E_SYSTEM);
  }
  file->osFile = nullptr;
  return status;
}
