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

// A read whose record length is 0 takes no record but an empty one: every
// other line is longer.  Nothing is consumed.
QMStatus refuseLongRecord(void** data, uint32_t* length) {
  return ioe::deliverNothing(data, length, IOE_E_RECTOOLONG);
}

// Delivers a record of the buffered reader, the first `count` of the
// `consumed` bytes that stop being held: converted, or a pointer into the
// buffer; an empty record is a null pointer with length 0.
QMStatus deliverHeldRecord(IoeFile* file, uint32_t count, uint32_t consumed, void** data, uint32_t* length,
                           QMStatus status) {
  const uint8_t* bytes = ioe::takeHeld(file, consumed);
  if (count == 0) return ioe::deliverNothing(data, length, status);
  if (QMStatus converted = ioe::deliverConverted(file, bytes, &count, false, data, length)) return converted;
  return status;
}

// A record found where no refill is due (a whole record and its line end
// are held), no mark may begin it and the record length is at least one
// unit: a line end within the next record length of held bytes.  Exactly
// what the rest of readHeldRecord does there, conversion included; false
// leaves the file untouched for it.  A variable file's ccMaxLength is at
// least one unit, so past the first test at least one unit is held.
bool takeHeldRecord(IoeFile* file, void** data, uint32_t* length, QMStatus* status) {
  const LineEnd end = ioe::lineEndOf(file);
  const uint8_t* bytes = file->buffer + file->bufOffset;
  if (file->bufRemaining < file->recordLength + file->ccMaxLength || file->recordLength < end.width ||
      end.width == 0 || (file->bomLength != 0 && *bytes == file->bom[0]))
    return false;
  const uint32_t limit = ioe::wholeUnits(file->recordLength, end);
  const uint32_t at = ioe::findLineEnd(bytes, limit, file->bufRemaining, end);
  if (at == limit) return false;
  *status = deliverHeldRecord(file, ioe::recordBefore(bytes, at, end), at + end.width, data, length, QM_OK);
  return true;
}

// takeHeldRecord for the record that most calls deliver, inline and without
// a call: a one-byte line end, nothing converted.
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
  if (QMStatus status = QM_OK; takeHeldRecord(file, data, length, &status)) return status;
  if (file->eofSeen != 0 && file->bufRemaining == 0) return ioe::deliverNothing(data, length, IOE_E_EOF);
  const uint32_t want = file->recordLength + file->ccMaxLength;
  if (QMStatus status = ioe::refill(file, want)) return ioe::deliverNothing(data, length, status);
  // A whole record is held behind a mark too.
  ioe::skipHeldMark(file);
  if (QMStatus status = ioe::refill(file, want)) return ioe::deliverNothing(data, length, status);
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
  const uint32_t record = found ? ioe::recordBefore(bytes, at, end) : at;
  if (file->recordLength == 0 && (!found || record != 0)) return refuseLongRecord(data, length);
  if (found) return deliverHeldRecord(file, record, at + end.width, data, length, QM_OK);
  // The last line of the file may lack its line end; any other goes on.
  if (at == held && file->eofSeen != 0) return deliverHeldRecord(file, at, at, data, length, QM_OK);
  // A piece that is converted ends on a whole character; the rest stays held.
  uint32_t piece = at;
  const QMStatus converted = ioe::deliverConverted(file, bytes, &piece, true, data, length);
  ioe::takeHeld(file, piece);
  return converted != QM_OK ? converted : IOE_E_PARTIAL;
}

// What one direct record read holds: buffer[0, count) read at the current
// position, a mark in its first `start` bytes, and the first LF behind the
// mark at `at` bytes after it (at == count - start: none yet among the
// `scanned` bytes after the mark).  `ended`: the file ended.
struct DirectArea {
  uint32_t count = 0;
  uint32_t start = 0;
  uint32_t scanned = 0;
  uint32_t at = 0;
  bool ended = false;

  uint32_t read() const { return count - start; }
  bool found() const { return at < read(); }
};

// Searches the bytes read behind the mark and not yet searched for the line
// end; wide line ends at whole units, each one wholly held.
void scanArea(const IoeFile* file, const LineEnd& end, DirectArea& area) {
  const uint32_t read = area.read();
  const uint32_t from = area.scanned - area.scanned % end.width;
  area.at = from + ioe::findLineEnd(file->buffer + area.start + from, read - from, read - from, end);
  area.scanned = read;
}

// Reads at the current position until `target` bytes are held or the file
// ends, in blocks of at most one buffer block, going on after short counts,
// so that how the system hands out the bytes never splits a record.  With
// `scan`, each block is searched for the line end and the reading stops at
// the first one: a short line costs what it holds, not the record length.
// A read that fails after some bytes steps the file back over them and
// reports its status, so nothing is lost.
QMStatus gather(IoeFile* file, const LineEnd& end, uint32_t target, bool scan, DirectArea& area) {
  if (target > file->bufferSize) target = file->bufferSize;
  while (area.count < target && !area.ended && !(scan && area.found())) {
    const uint32_t ask = target - area.count < file->blockSize ? target - area.count : file->blockSize;
    uint32_t more = 0;
    const QMStatus status = file->ioVec.osRead(file, file->buffer + area.count, ask, &more, nullptr);
    if (status == IOE_E_EOF) {
      area.ended = true;
    } else if (!ioe_status_ok(status)) {
      if (area.count != 0) ioe::stepBack(file, area.count);
      return status;
    }
    area.count += more;
    if (scan) scanArea(file, end, area);
  }
  return QM_OK;
}

// The area of one direct record read: recordLength + ccMaxLength bytes
// behind a mark where its bytes begin with a whole one, or fewer up to the
// first line end; and the unit after a lone CR unit, which may begin a
// CR LF.  The buffer, of recordLength + ccMaxLength + bomLength bytes, has
// room for each.  IOE_E_EOF when nothing is left.
QMStatus readRecordArea(IoeFile* file, const LineEnd& end, DirectArea& area) {
  const uint32_t want = file->recordLength + file->ccMaxLength;
  const uint32_t markLength = file->bomLength;
  const uint8_t* bytes = file->buffer;
  if (QMStatus status = gather(file, end, want < file->blockSize ? want : file->blockSize, false, area))
    return status;
  if (area.count == 0) return IOE_E_EOF;
  // A mark is never split: a first read shorter than it reads the rest.
  if (markLength != 0 && area.count < markLength && std::memcmp(bytes, file->bom, area.count) == 0) {
    if (QMStatus status = gather(file, end, markLength, false, area)) return status;
  }
  if (markLength != 0 && area.count >= markLength && std::memcmp(bytes, file->bom, markLength) == 0)
    area.start = markLength;
  scanArea(file, end, area);
  if (QMStatus status = gather(file, end, area.start + want, true, area)) return status;
  if (!area.found() && area.start == 0 && ioe::wholeUnits(area.read(), end) == end.width &&
      ioe::isAt(bytes, end.cr, end.width))
    return gather(file, end, 2 * end.width, true, area);
  return QM_OK;
}

// With a record length of 0 a direct read takes nothing but an empty line:
// a mark, then LF or CR LF, read into an area of its own and stepped back
// over where it is not that.  Any other line is refused, nothing consumed
// but a mark; IOE_E_EOF when nothing but a mark is left.
QMStatus readEmptyRecord(IoeFile* file, const LineEnd& end, void** data, uint32_t* length) {
  uint8_t area[sizeof file->bom + 2 * sizeof(QMChar)];
  if (end.width > sizeof(QMChar)) return refuseLongRecord(data, length);
  const uint32_t want = file->bomLength + 2 * end.width;
  uint32_t count = 0;
  while (count < want) {
    uint32_t more = 0;
    const QMStatus status = file->ioVec.osRead(file, area + count, want - count, &more, nullptr);
    if (status == IOE_E_EOF) break;
    if (!ioe_status_ok(status)) {
      if (count != 0) ioe::stepBack(file, count);
      return ioe::deliverNothing(data, length, status);
    }
    count += more;
  }
  uint32_t start = 0;
  if (file->bomLength != 0 && count >= file->bomLength && std::memcmp(area, file->bom, file->bomLength) == 0)
    start = file->bomLength;
  uint32_t consumed = start;
  if (count - start >= end.width && ioe::isAt(area + start, end.lf, end.width))
    consumed = start + end.width;
  else if (count - start >= 2 * end.width && ioe::isAt(area + start, end.cr, end.width) &&
           ioe::isAt(area + start + end.width, end.lf, end.width))
    consumed = start + 2 * end.width;
  if (consumed < count) {
    if (QMStatus moved = ioe::stepBack(file, count - consumed)) return ioe::deliverNothing(data, length, moved);
  }
  if (consumed == count && count == start) return ioe::deliverNothing(data, length, IOE_E_EOF);
  if (consumed == start) return refuseLongRecord(data, length);
  uint32_t empty = 0;
  return ioe::deliverConverted(file, file->buffer, &empty, false, data, length);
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
  const LineEnd end = ioe::lineEndOf(file);
  if (file->recordLength == 0) return readEmptyRecord(file, end, data, length);
  DirectArea area;
  if (QMStatus status = readRecordArea(file, end, area)) return ioe::deliverNothing(data, length, status);
  const uint8_t* bytes = file->buffer + area.start;
  const uint32_t read = area.read();
  const uint32_t at = area.at;
  // What is converted must fit xlateBuffer, sized for recordLength characters.
  const uint32_t limit = file->inTranscoder != nullptr ? pieceLimit(file, end) : UINT32_MAX;
  QMStatus status = QM_OK;
  uint32_t record = 0, consumed = 0;
  if (area.found() && ioe::recordBefore(bytes, at, end) <= limit) {
    record = ioe::recordBefore(bytes, at, end);
    consumed = at + end.width;
  } else {
    status = IOE_E_PARTIAL;
    record = area.found() ? limit : ioe::wholeUnits(read, end);
    // A CR that ends the read may begin a CR LF: the next read looks again,
    // as long as this one moves on (by other bytes, or by a mark it skipped).
    if (!area.found() && (record > end.width || area.start > 0) && record >= end.width &&
        ioe::isAt(bytes + record - end.width, end.cr, end.width))
      record -= end.width;
    if (record > limit) record = limit;
  }
  // Also an empty record is delivered, as a pointer or converted; a piece
  // that is converted ends on a whole character.
  if (QMStatus converted = ioe::deliverConverted(file, bytes, &record, status == IOE_E_PARTIAL, data, length))
    return converted;
  if (status == IOE_E_PARTIAL) consumed = record;
  // The file stands right after the consumed bytes.
  if (consumed < read) {
    if (QMStatus moved = ioe::stepBack(file, read - consumed)) return moved;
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
