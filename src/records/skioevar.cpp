// Variable records: text lines ended by LF in the file's encoding; CR LF is
// read as one line end.  Lines longer than a record come in pieces.
#include "records/record_buffer.h"
#include "records/record_text.h"

namespace {

using ioe::LineEnd;

// The longest piece of a longer line: recordLength bytes, on a whole unit of
// a wide line end (at least one unit), so that the next scan stays aligned.
uint32_t pieceLimit(const IoeFile* file, const LineEnd& end) {
  uint32_t limit = file->recordLength;
  if (end.width > 1 && limit < end.width) return end.width;
  return ioe::wholeUnits(limit, end);
}

// Delivers a record of the buffered reader: converted, or a pointer into the
// buffer; an empty record is a null pointer with length 0.
QMStatus deliverHeldRecord(IoeFile* file, const uint8_t* bytes, uint32_t count, void** data, uint32_t* length,
                           QMStatus status) {
  if (count == 0) return ioe::deliverNothing(data, length, status);
  if (QMStatus converted = ioe::deliverConverted(file, bytes, count, data, length)) return converted;
  return status;
}

// The record that most calls deliver, taken without a call: a one-byte line
// end within the next record length of held bytes, where no refill is due
// (a whole record and its line end are held), no mark may begin the record
// and nothing is converted.  Exactly what readHeldRecord does there; false
// leaves the file untouched for it.  A file with a one-byte line end has a
// ccMaxLength of at least 1, and the open made recordLength + ccMaxLength
// fit, so past the third test at least one byte is held.
inline bool takeHeldLine(IoeFile* file, void** data, uint32_t* length) {
  const uint32_t held = file->bufRemaining;
  const uint32_t limit = file->recordLength;
  const uint8_t* bytes = file->buffer + file->bufOffset;
  if (file->inboundCC[0].length != 1 || file->inTranscoder != nullptr || held < limit + file->ccMaxLength ||
      (file->bomLength != 0 && *bytes == file->bom[0]))
    return false;
  const uint32_t at = ioe::findByte(bytes, limit, file->inboundCC[0].bytes[0]);
  if (at == limit) return false;
  const uint32_t record = at != 0 && bytes[at - 1] == file->inboundCC[2].bytes[0] ? at - 1 : at;
  file->bufOffset += at + 1;
  file->bufRemaining = held - at - 1;
  *data = record != 0 ? const_cast<uint8_t*>(bytes) : nullptr;
  *length = record;
  return true;
}

// Every record of the buffered reader: refill, mark, line end or piece, conversion.
[[gnu::noinline]] QMStatus readHeldRecord(IoeFile* file, void** data, uint32_t* length) {
  if (file->eofSeen != 0 && file->bufRemaining == 0) return ioe::deliverNothing(data, length, IOE_E_EOF);
  if (QMStatus status = ioe::refill(file, file->recordLength + file->ccMaxLength))
    return ioe::deliverNothing(data, length, status);
  ioe::skipHeldMark(file);
  // A mark that ends the file begins no record.
  if (file->eofSeen != 0 && file->bufRemaining == 0) return ioe::deliverNothing(data, length, IOE_E_EOF);

  const LineEnd end = ioe::lineEndOf(file);
  const uint8_t* bytes = file->buffer + file->bufOffset;
  const uint32_t held = file->bufRemaining;
  const uint32_t limit = pieceLimit(file, end);
  const uint32_t examined = held < limit ? held : limit;
  uint32_t at = ioe::findLineEnd(bytes, examined, held, end);
  bool found = at < examined;
  // A line of exactly one piece: its line end lies just past the piece.
  if (!found && examined == limit && held > limit) {
    const uint32_t past = held - limit;
    if (past >= end.width && ioe::isAt(bytes + limit, end.lf, end.width)) {
      at = limit;
      found = true;
    } else if (past >= 2 * end.width && ioe::isAt(bytes + limit, end.cr, end.width) &&
               ioe::isAt(bytes + limit + end.width, end.lf, end.width)) {
      at = limit + end.width;
      found = true;
    }
  }
  if (found) {
    ioe::takeHeld(file, at + end.width);
    return deliverHeldRecord(file, bytes, ioe::recordBefore(bytes, at, end), data, length, QM_OK);
  }
  // The last line of the file may lack its line end; any other goes on.
  if (at == held && file->eofSeen != 0) {
    ioe::takeHeld(file, at);
    return deliverHeldRecord(file, bytes, at, data, length, QM_OK);
  }
  // A piece that is converted ends on a whole character; the rest stays held.
  uint32_t piece = ioe::convertibleCount(file, bytes, at);
  ioe::takeHeld(file, piece);
  return deliverHeldRecord(file, bytes, piece, data, length, IOE_E_PARTIAL);
}

// Reads what one direct record read asks for (a record and its line end) at
// the current position, going on after short counts, so that how the system
// hands out the bytes never splits a record.  The end of the file ends the
// gathering with the bytes held; a read that fails after some bytes steps
// the file back over them and reports its status, so nothing is lost.
QMStatus readRecordArea(IoeFile* file, uint32_t* count) {
  const uint32_t want = file->recordLength + file->ccMaxLength;
  QMStatus status = file->ioVec.osRead(file, file->buffer, want, count, nullptr);
  while (status == QM_OK && *count < want) {
    uint32_t more = 0;
    const QMStatus next = file->ioVec.osRead(file, file->buffer + *count, want - *count, &more, nullptr);
    if (next == IOE_E_EOF) break;
    if (!ioe_status_ok(next)) {
      ioe::stepBack(file, *count);
      return next;
    }
    *count += more;
  }
  return status;
}

}  // namespace

QMIOE_API QMStatus skioe_read_var(IoeFile* file, void** data, uint32_t* length, uint32_t /*reserved*/,
                                  uint64_t* /*position*/) {
  if (file == nullptr) return IOE_E_BADHANDLE;
  if (takeHeldLine(file, data, length)) return QM_OK;
  return readHeldRecord(file, data, length);
}

QMIOE_API QMStatus skioe_read_rvar(IoeFile* file, void** data, uint32_t* length, uint32_t /*reserved*/,
                                   uint64_t* /*position*/) {
  if (file == nullptr) return IOE_E_BADHANDLE;
  uint32_t count = 0;
  QMStatus status = readRecordArea(file, &count);
  if (!ioe_status_ok(status)) return ioe::deliverNothing(data, length, status);
  uint32_t start = 0;
  if (file->bomLength != 0 && count >= file->bomLength && std::memcmp(file->buffer, file->bom, file->bomLength) == 0)
    start = file->bomLength;

  const LineEnd end = ioe::lineEndOf(file);
  const uint8_t* bytes = file->buffer + start;
  const uint32_t read = count - start;
  // What is converted must fit xlateBuffer, sized for recordLength characters.
  const uint32_t limit = file->inTranscoder != nullptr ? pieceLimit(file, end) : UINT32_MAX;
  const uint32_t at = ioe::findLineEnd(bytes, read, read, end);
  uint32_t record = 0, consumed = 0;
  if (at < read && ioe::recordBefore(bytes, at, end) <= limit) {
    record = ioe::recordBefore(bytes, at, end);
    consumed = at + end.width;
  } else {
    status = IOE_E_PARTIAL;
    record = at < read ? limit : ioe::wholeUnits(read, end);
    // A CR that ends the read may begin a CR LF: the next read looks again,
    // as long as this one moves on (by other bytes, or by a mark it skipped).
    if (at >= read && (record > end.width || start > 0) && record >= end.width &&
        ioe::isAt(bytes + record - end.width, end.cr, end.width))
      record -= end.width;
    if (record > limit) record = limit;
    record = ioe::convertibleCount(file, bytes, record);
    consumed = record;
  }
  if (file->inTranscoder != nullptr) {
    if (QMStatus converted = ioe::deliverConverted(file, bytes, record, data, length)) return converted;
  } else {
    *data = const_cast<uint8_t*>(bytes);
    *length = record;
  }
  // The file stands right after the consumed bytes.
  if (start + consumed < count) {
    if (QMStatus moved = ioe::stepBack(file, count - start - consumed)) return moved;
  }
  return status;
}

QMIOE_API QMStatus skioe_write_var(IoeFile* file, const void* data, uint32_t length, uint32_t /*reserved*/,
                                   uint64_t* /*position*/) {
  if (file == nullptr) return IOE_E_BADHANDLE;
  const IoeCCSlot& lineEnd = file->outboundCC[0];
  if (ioe::markOwed(file)) {
    if (QMStatus status = ioe::putBytes(file, file->bom, file->bomLength)) return status;
    ioe::markWritten(file);
  }
  ioe::OutBytes out{};
  if (QMStatus status = ioe::outBytes(file, data, length, file->xlateBufferSize, &out)) return status;
  if (QMStatus status = ioe::putBytes(file, out.bytes, out.count)) return status;
  return ioe::putBytes(file, lineEnd.bytes, lineEnd.length);
}

QMIOE_API QMStatus skioe_write_rvar(IoeFile* file, const void* data, uint32_t length, uint32_t /*reserved*/,
                                    uint64_t* /*position*/) {
  if (file == nullptr) return IOE_E_BADHANDLE;
  const IoeCCSlot& lineEnd = file->outboundCC[0];
  // The record and its line end are written in one call, from one area;
  // what does not fit that area is refused and nothing is written.
  uint8_t* area = file->buffer;
  uint32_t count = length;
  if (file->outTranscoder != nullptr) {
    if (file->xlateBufferSize < lineEnd.length) return IOE_E_RECTOOLONG;
    ioe::OutBytes out{};
    QMStatus status = ioe::outBytes(file, data, length, file->xlateBufferSize - lineEnd.length, &out);
    if (status == QM_E_TRUNCATED) return IOE_E_RECTOOLONG;
    if (status != QM_OK) return status;
    area = file->xlateBuffer;
    count = out.count;
  } else {
    if (length > file->recordLength) return IOE_E_RECTOOLONG;
    if (length != 0) std::memcpy(area, data, length);
  }
  std::memcpy(area + count, lineEnd.bytes, lineEnd.length);
  if (QMStatus status = ioe::writeMarkHere(file)) return status;
  uint32_t written = 0;
  return file->ioVec.osWrite(file, area, count + lineEnd.length, &written, nullptr);
}
