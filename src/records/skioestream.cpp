// Stream records: bytes with transcoding and the byte-order mark, through
// the record buffer or directly, at the current position or a given one.
#include "records/record_buffer.h"
#include "records/record_text.h"

namespace {

// With a record length of 0 no request fits the record buffer: a read says
// whether the file has ended and refuses anything else, nothing consumed
// but a mark.
QMStatus refuseHeldRequest(IoeFile* file, void** data, uint32_t* length) {
  for (;;) {
    if (file->eofSeen != 0 && file->bufRemaining == 0) return ioe::deliverNothing(data, length, IOE_E_EOF);
    if (QMStatus status = ioe::refill(file, 1)) return ioe::deliverNothing(data, length, status);
    ioe::skipHeldMark(file);
    if (file->bufRemaining != 0) return IOE_E_RECTOOLONG;
  }
}

}  // namespace

QMIOE_API QMStatus skioe_read_stream(IoeFile* file, void** data, uint32_t* length, uint32_t /*reserved*/,
                                     uint64_t* /*position*/) {
  if (file == nullptr) return IOE_E_BADHANDLE;
  if (file->recordLength == 0) return refuseHeldRequest(file, data, length);
  const uint32_t wanted = *length;
  if (QMStatus status = ioe::holdRequest(file, data, length)) return status;
  ioe::skipHeldMark(file);
  uint32_t count = file->bufRemaining < wanted ? file->bufRemaining : wanted;
  // What is converted ends on a whole character; the rest stays held.
  const uint8_t* bytes = file->buffer + file->bufOffset;
  const QMStatus status = ioe::deliverConverted(file, bytes, &count, true, data, length);
  ioe::takeHeld(file, count);
  return status;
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

// A request bounded by the record length that it exceeds, or by a record
// length of 0, is refused.
QMStatus planRead(IoeFile* file, void* given, uint32_t wanted, ReadPlan* plan) {
  if ((file->optionFlags & IOE_OPEN_DIRECT) != 0) {
    // The caller supplies the buffer: of the converted text, or of the bytes.
    if (given == nullptr) return IOE_E_FAILED;
    if (file->inTranscoder == nullptr) {
      *plan = {static_cast<uint8_t*>(given), wanted, nullptr, 0};
      return QM_OK;
    }
    if (file->recordLength == 0) return IOE_E_RECTOOLONG;
    *plan = {file->xlateBuffer, file->recordLength, given, wanted};
    return QM_OK;
  }
  if (wanted > file->recordLength || file->recordLength == 0) return IOE_E_RECTOOLONG;
  *plan = {file->buffer, wanted, file->xlateBuffer, file->xlateBufferSize};
  return QM_OK;
}

// A request refused by a record length of 0 still tells where the file
// ends: IOE_E_EOF when nothing but a mark is left, else IOE_E_RECTOOLONG.
// Nothing is consumed.
QMStatus refuseDirectRequest(IoeFile* file, uint32_t* length, const uint64_t* position) {
  uint8_t probe[sizeof file->bom + 1];
  uint32_t count = 0;
  QMStatus status = file->ioVec.osRead(file, probe, file->bomLength + 1, &count, position);
  if (ioe_status_ok(status) && position == nullptr) status = ioe::stepBack(file, count);
  const bool onlyMark =
      ioe_status_ok(status) && count == file->bomLength && std::memcmp(probe, file->bom, count) == 0;
  if (status == IOE_E_EOF || onlyMark) status = IOE_E_EOF;
  if (!ioe_status_ok(status)) {
    *length = 0;
    return status;
  }
  return IOE_E_RECTOOLONG;
}

// The offset after `count` bytes read at a given position.
uint64_t* after(const uint64_t* position, uint32_t count, uint64_t* next) {
  if (position == nullptr) return nullptr;
  *next = *position + count;
  return next;
}

// Reads the rest of a mark that the `count` bytes read begin, fewer than
// the mark.  True when the mark is whole: the file then stands behind it;
// otherwise the bytes read after the count are stepped back over.
bool restOfMark(IoeFile* file, uint32_t count, const uint64_t* position) {
  uint8_t rest[sizeof file->bom];
  uint32_t more = 0;
  uint64_t next = 0;
  const uint32_t missing = file->bomLength - count;
  QMStatus status = file->ioVec.osRead(file, rest, missing, &more, after(position, count, &next));
  if (!ioe_status_ok(status)) return false;
  if (more == missing && std::memcmp(rest, file->bom + count, missing) == 0) return true;
  if (position == nullptr && more != 0) ioe::stepBack(file, more);
  return false;
}

}  // namespace

QMIOE_API QMStatus skioe_read_rstream(IoeFile* file, void** data, uint32_t* length, uint32_t /*reserved*/,
                                      uint64_t* position) {
  if (file == nullptr) return IOE_E_BADHANDLE;
  ReadPlan plan{};
  if (QMStatus status = planRead(file, *data, *length, &plan)) {
    if (status == IOE_E_RECTOOLONG && file->recordLength == 0) return refuseDirectRequest(file, length, position);
    return status;
  }
  uint32_t count = 0;
  QMStatus status = file->ioVec.osRead(file, plan.area, plan.request, &count, position);
  if (!ioe_status_ok(status)) {
    *length = 0;
    return status;
  }
  const uint32_t markLength = file->bomLength;
  uint64_t next = 0;
  if (markLength != 0 && count != 0 && count < markLength && std::memcmp(plan.area, file->bom, count) == 0 &&
      restOfMark(file, count, position)) {
    // A request shorter than the mark: the mark is never split, and the
    // request is read behind it.
    status = file->ioVec.osRead(file, plan.area, plan.request, &count, after(position, markLength, &next));
    if (!ioe_status_ok(status)) {
      *length = 0;
      return status;
    }
  } else if (markLength != 0 && count >= markLength && std::memcmp(plan.area, file->bom, markLength) == 0) {
    // The mark is dropped and as many bytes are read behind the rest.
    const uint32_t kept = count - markLength;
    std::memmove(plan.area, plan.area + markLength, kept);
    uint32_t more = 0;
    QMStatus second = file->ioVec.osRead(file, plan.area + kept, markLength, &more, after(position, count, &next));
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
  if (file->inTranscoder == nullptr) {
    *data = plan.area;
    *length = count;
    return status;
  }
  // At the current position, what is converted ends on a whole character
  // and the file steps back over the rest; a conversion that does not fit
  // the caller's buffer steps back over all of it, so that a retry with a
  // larger one gets the same text.
  uint32_t whole = count;
  uint32_t converted = 0;
  QMStatus failed = position == nullptr
                        ? ioe::convertWhole(file, plan.area, &whole, plan.target, plan.capacity, &converted)
                        : ioe::convert(file->inTranscoder, plan.area, count, plan.target, plan.capacity, &converted);
  if (failed == QM_E_TRUNCATED && position == nullptr) whole = 0;
  if (whole < count) {
    if (QMStatus moved = ioe::stepBack(file, count - whole)) failed = moved;
  }
  if (failed != QM_OK) {
    *length = 0;
    return failed;
  }
  *data = plan.target;
  *length = converted;
  return status;
}
