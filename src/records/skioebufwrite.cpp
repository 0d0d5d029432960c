// Buffered output: a piece that does not fit the free space of the block
// fills it, every full block is written out, the rest stays in the block.
#include "records/record_buffer.h"

QMIOE_API QMStatus sk_buf_write(IoeFile* file, const void* data, uint32_t length) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  QMStatus status = QM_OK;
  uint32_t taken = 0;
  while (taken < length) {
    uint32_t count = length - taken < file->bufRemaining ? length - taken : file->bufRemaining;
    std::memcpy(file->buffer + file->bufOffset, bytes + taken, count);
    taken += count;
    file->bufOffset += count;
    file->bufRemaining -= count;
    if (file->bufRemaining != 0) break;
    uint32_t written = 0;
    status = file->ioVec.osWrite(file, file->buffer, file->blockSize, &written, nullptr);
    // The block is emptied whatever the write-out gave.
    file->bufOffset = 0;
    file->bufRemaining = file->blockSize;
    if (status != QM_OK) break;
  }
  return status;
}
