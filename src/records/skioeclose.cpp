// Record-layer close: the system file first, then the record layer's memory.
#include "records/record_memory.h"

namespace ioe {

namespace {

void freeTable(QMPool* pool, IoeCCSlot* slots, uint32_t count) {
  if (slots[0].bytes == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) {
    if (slots[i].bytes != nullptr) pool->Free(pool, slots[i].bytes);
    slots[i] = IoeCCSlot{};
  }
}

}  // namespace

void releaseRecordMemory(IoeFile* file) {
  QMPool* pool = file->pool;
  if (file->buffer != nullptr) {
    pool->Free(pool, file->buffer);
    file->buffer = nullptr;
  }
  freeTable(pool, file->inboundCC, IOE_INBOUND_CC);
  freeTable(pool, file->outboundCC, IOE_OUTBOUND_CC);
}

}  // namespace ioe

QMIOE_API QMStatus skioe_close(IoeFile* file) {
  if (file == nullptr) return IOE_E_BADHANDLE;
  // A failed system close keeps the memory; it goes with the file's pool.
  if (QMStatus status = file->ioVec.osClose(file)) return status;
  ioe::releaseRecordMemory(file);
  return QM_OK;
}
