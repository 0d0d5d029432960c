// Closing the system file: qmfio closes the descriptor and drops its lock.
#include "qmioe/file.h"

QMIOE_API QMStatus bkioe_close(IoeFile* file) {
  if (file == nullptr) return IOE_E_BADHANDLE;
  IoeOsFile* osFile = file->osFile;
  if (osFile == nullptr) return QM_OK;
  if (QMFioFile* handle = osFile->fioHandle) {
    const QMFioCloseRequest request{};
    // A failure inside qmfio's close is not reported.
    handle->methods->CloseFile(handle, &request, file->journal);
  }
  file->osFile = nullptr;
  file->pool->Free(file->pool, osFile);
  return QM_OK;
}
