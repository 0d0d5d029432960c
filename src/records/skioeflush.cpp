// The flush of buffered files: the block's bytes go out, then the system
// file is flushed.
#include "records/record_buffer.h"

QMIOE_API QMStatus skioe_flush(IoeFile* file) {
  if (file == nullptr) return IOE_E_BADHANDLE;
  QMStatus written = QM_OK;
  if (file->access != IOE_ACCESS_INPUT && file->buffered != 0 && file->bufOffset != 0) {
    uint32_t count = 0;
    written = file->ioVec.osWrite(file, file->buffer, file->bufOffset, &count, nullptr);
    file->bufOffset = 0;
    file->bufRemaining = file->blockSize;
  }
  // The system flush is tried even after a failed write-out, which is reported first.
  QMStatus flushed = file->ioVec.osFlush(file);
  return written != QM_OK ? written : flushed;
}
