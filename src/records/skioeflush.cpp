// The flush of buffered files: the block's bytes go out, then the system
// file is flushed.
#include "records/record_buffer.h"

QMIOE_API QMStatus skioe_flush(IoeFile* file) {
  if (file == nullptr) return IOE_E_BADHANDLE;
  const QMStatus written = ioe::writeOutBlock(file);
  // The system flush is tried even after a failed write-out, which is reported first.
  QMStatus flushed = file->ioVec.osFlush(file);
  return written != QM_OK ? written : flushed;
}
