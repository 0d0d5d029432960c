// Record-layer open: line-end tables, record buffer, then the system file.
#include "common/checked_size.h"
#include "records/record_memory.h"

namespace {

bool isVariable(uint32_t recordFormat) {
  return recordFormat != IOE_RECFM_BINARY && recordFormat != IOE_RECFM_STREAM;
}

// Unbuffered files hold one record with its line end and mark; buffered input
// one block plus one record; other buffered files one block.
ioe::WideSize recordBufferSize(const IoeFile* file) {
  if (file->buffered == 0) return ioe::wideSum(file->recordLength, file->ccMaxLength, file->bomLength);
  if (file->access == IOE_ACCESS_INPUT) return ioe::wideSum(file->blockSize, file->recordLength, file->ccMaxLength);
  return ioe::wideSum(file->blockSize, 0);
}

QMStatus buildTables(IoeFile* file) {
  QMStatus status = QM_OK;
  if (file->access == IOE_ACCESS_INPUT || file->access == IOE_ACCESS_UPDATE)
    status = setupCCTable(file, IOE_CC_INBOUND, file->ccRow);
  if (status == QM_OK && file->access != IOE_ACCESS_INPUT) status = setupCCTable(file, IOE_CC_OUTBOUND, file->ccRow);
  return status;
}

}  // namespace

namespace ioe {

QMStatus prepareRecordLayer(IoeFile* file, RecordMemory& held) {
  held = RecordMemory(file);
  file->blockSize = IOE_BLOCK_SIZE;
  file->bufRemaining = 0;
  file->bufOffset = 0;
  file->eofSeen = 0;
  file->ccRow = IOE_CC_ROW_LF;
  file->position = 0;
  if (isVariable(file->recordFormat)) {
    if (QMStatus status = buildTables(file)) return status;
    if ((file->optionFlags & IOE_OPEN_DIRECT) != 0) return IOE_E_BADFLAGS;
  }
  if ((file->optionFlags & IOE_OPEN_DIRECT) != 0) return QM_OK;
  WideSize size = recordBufferSize(file);
  if (!size.fits()) return QM_E_NOMEM;
  file->bufferSize = size.value();
  file->buffer = static_cast<uint8_t*>(file->pool->Alloc(file->pool, file->bufferSize, 0));
  if (file->buffer == nullptr) return QM_E_NOMEM;
  // Input: nothing unread yet; output: the whole buffer is free.
  if (file->access != IOE_ACCESS_INPUT) file->bufRemaining = file->bufferSize;
  return QM_OK;
}

}  // namespace ioe

QMIOE_API QMStatus skioe_open(IoeFile* file) {
  if (file == nullptr) return IOE_E_BADHANDLE;
  ioe::RecordMemory held;
  if (QMStatus status = ioe::prepareRecordLayer(file, held)) return status;
  if (QMStatus status = file->ioVec.osOpen(file)) return status;
  held.release();
  return QM_OK;
}
