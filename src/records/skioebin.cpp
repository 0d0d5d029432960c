// Binary records: bytes moved unchanged, through the record buffer or
// directly, one system call per request.
#include "records/record_buffer.h"

// Delivers the smaller of what is held and what was asked for: with 40 bytes held after
// holdRequest and 100 wanted, the caller gets 40. The result is a pointer into the record buffer,
// not a copy.
QMIOE_API QMStatus skioe_read_bin(IoeFile* file, void** data, uint32_t* length, uint32_t /*reserved*/,
                                  uint64_t* /*position*/) {
  if (file == nullptr) return IOE_E_BADHANDLE;
  // holdRequest is handed the length pointer, so the size asked for is kept first.
  const uint32_t wanted = *length;
  if (QMStatus status = ioe::holdRequest(file, data, length)) return status;
  uint32_t count = file->bufRemaining < wanted ? file->bufRemaining : wanted;
  *data = const_cast<uint8_t*>(ioe::takeHeld(file, count));
  *length = count;
  return QM_OK;
}

QMIOE_API QMStatus skioe_write_bin(IoeFile* file, const void* data, uint32_t length, uint32_t /*reserved*/,
                                   uint64_t* /*position*/) {
  if (file == nullptr) return IOE_E_BADHANDLE;
  return ioe::putBytes(file, data, length);
}

QMIOE_API QMStatus skioe_read_rbin(IoeFile* file, void** data, uint32_t* length, uint32_t /*reserved*/,
                                   uint64_t* position) {
  if (file == nullptr) return IOE_E_BADHANDLE;
  void* area = file->buffer;
  // The open allocates no record buffer for a direct file.
  if ((file->optionFlags & IOE_OPEN_DIRECT) != 0) {
    // The caller's own buffer, of the length asked for.
    area = *data;
    if (area == nullptr) return IOE_E_FAILED;
  } else if (*length > file->recordLength) {
    // An unbuffered file's buffer is sized from recordLength, so a longer read could run past its
    // end.
    return IOE_E_RECTOOLONG;
  }
  uint32_t count = 0;
  QMStatus status = file->ioVec.osRead(file, area, *length, &count, position);
  // On failure *data keeps the caller's value; a status that passes is returned unchanged with the
  // data.
  if (!ioe_status_ok(status)) {
    *length = 0;
    return status;
  }
  *data = area;
  *length = count;
  return status;
}

QMIOE_API QMStatus skioe_write_rbin(IoeFile* file, const void* data, uint32_t length, uint32_t /*reserved*/,
                                    uint64_t* position) {
  if (file == nullptr) return IOE_E_BADHANDLE;
  uint32_t written = 0;
  return file->ioVec.osWrite(file, data, length, &written, position);
}
