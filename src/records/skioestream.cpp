// Stream records: bytes with transcoding and the byte-order mark, through
// the record buffer or directly, at the current position or a given one.
#include "records/record_buffer.h"
#include "records/record_text.h"

QMIOE_API QMStatus skioe_read_stream(IoeFile* file, void** data, uint32_t* length, uint32_t /*reserved*/,
                                     uint64_t* /*position*/) {
  if (file == nullptr) return IOE_E_BADHANDLE;
  const uint32_t wanted = *length;
  if (QMStatus status = ioe::holdRequest(file, data, length)) return status;
  ioe::skipHeldMark(file);
  uint32_t count = file->bufRemaining < wanted ? file->bufRemaining : wanted;
  // What is converted ends on a whole character; the rest stays held.
  count = ioe::convertibleCount(file, file->buffer + file->bufOffset, count);
  const uint8_t* bytes = ioe::takeHeld(file, count);
  return ioe::deliverConverted(file, bytes, count, data, length);
}

QMIOE_API QMStatus skioe_write_stream(IoeFile* file, const void* data, uint32_t length, uint32_t /*reserved*/,
                                      uint64_t* /*position*/) {
  if (file == nullptr) return IOE_E_BADHANDLE;
  ioe::OutBytes out{};
  if (QMStatus status = ioe::outBytes(file, data, length, file->xlateBufferSize, &out)) return status;
  if (ioe::markOwed(file)) {
    if (QMStatus status = ioe::putBytes(file, file->bom, file->bomLength)) return status;
    ioe::markWritten(file);
  }
  return ioe::putBytes(file, out.bytes, out.count);
}

QMIOE_API QMStatus skioe_write_rstream(IoeFile* file, const void* data, uint32_t length, uint32_t /*reserved*/,
                                       uint64_t* position) {
  if (file == nullptr) return IOE_E_BADHANDLE;
  ioe::OutBytes out{};
  if (QMStatus status = ioe::outBytes(file, data, length, file->xlateBufferSize, &out)) return status;
  uint32_t written = 0;
  if (position != nullptr) {
    // At offset 0 the data go behind the mark that the file owes or holds;
    // the current position does not move.
    if (*position == 0 && (file->optionFlags & IOE_OPEN_NOBOM) == 0 && file->bomLength != 0) {
      if (file->bomHeld == 0 && ioe::markOwed(file)) {
        uint64_t start = 0;
        if (QMStatus status = file->ioVec.osWrite(file, file->bom, file->bomLength, &written, &start)) return status;
        file->bomHeld = 1;
      }
      if (file->bomHeld != 0) *position = file->bomLength;
    }
  } else if (QMStatus status = ioe::writeMarkHere(file)) {
    return status;
  }
  return file->ioVec.osWrite(file, out.bytes, out.count, &written, position);
}

namespace {

// Where a direct read puts the bytes and where their conversion goes.
struct ReadPlan {
  uint8_t* area;
  uint32_t request;
  void* target;
  uint32_t capacity;
};

QMStatus planRead(IoeFile* file, void* given, uint32_t wanted, ReadPlan* plan) {
  if ((file->optionFlags & IOE_OPEN_DIRECT) != 0) {
    // The caller supplies the buffer: of the converted text, or of the bytes.
    if (given == nullptr) return IOE_E_FAILED;
    if (file->inTranscoder != nullptr)
      *plan = {file->xlateBuffer, file->recordLength, given, wanted};
    else
      *plan = {static_cast<uint8_t*>(given), wanted, nullptr, 0};
    return QM_OK;
  }
  if (wanted > file->recordLength) return IOE_E_RECTOOLONG;
  *plan = {file->buffer, wanted, file->xlateBuffer, file->xlateBufferSize};
  return QM_OK;
}

}  // namespace

QMIOE_API QMStatus skioe_read_rstream(IoeFile* file, void** data, uint32_t* length, uint32_t /*reserved*/,
                                      uint64_t* position) {
  if (file == nullptr) return IOE_E_BADHANDLE;
  ReadPlan plan{};
  if (QMStatus status = planRead(file, *data, *length, &plan)) return status;
  uint32_t count = 0;
  QMStatus status = file->ioVec.osRead(file, plan.area, plan.request, &count, position);
  if (!ioe_status_ok(status)) {
    *length = 0;
    return status;
  }
  if (file->bomLength != 0 && count >= file->bomLength && std::memcmp(plan.area, file->bom, file->bomLength) == 0) {
    // The mark is dropped and as many bytes are read behind the rest.
    const uint32_t kept = count - file->bomLength;
    std::memmove(plan.area, plan.area + file->bomLength, kept);
    uint64_t next = position != nullptr ? *position + count : 0;
    uint32_t more = 0;
    QMStatus second =
        file->ioVec.osRead(file, plan.area + kept, file->bomLength, &more, position != nullptr ? &next : nullptr);
    if (ioe_status_ok(second)) {
      count = kept + more;
      status = second;
    } else if (kept == 0) {
      // Nothing to deliver: the second read's end or failure is the answer.
      *length = 0;
      return second;
    } else {
      // The bytes kept are delivered with the first read's status; an error
      // that persists shows on the next read.
      count = kept;
    }
  }
  // At the current position, what is converted ends on a whole character and
  // the file steps back over the rest.
  if (position == nullptr) {
    uint32_t whole = ioe::convertibleCount(file, plan.area, count);
    if (whole < count && ioe::stepBack(file, count - whole) == QM_OK) count = whole;
  }
  if (file->inTranscoder == nullptr) {
    *data = plan.area;
    *length = count;
    return status;
  }
  uint32_t converted = 0;
  if (QMStatus failed = ioe::convert(file->inTranscoder, plan.area, count, plan.target, plan.capacity, &converted)) {
    *length = 0;
    return failed;
  }
  *data = plan.target;
  *length = converted;
  return status;
}
