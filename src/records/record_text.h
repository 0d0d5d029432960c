// What the record methods know of the bytes they move: where a line ends,
// where the last whole character of a piece ends, where the mark goes, and
// the one conversion step of the readers and writers.
#pragma once

#include <emmintrin.h>
#include <unistd.h>

#include <cstring>

#include "common/syscall.h"
#include "qmioe/file.h"

namespace ioe {

// ---- Line ends ----

// The line end a reader looks for: inboundCC slot 0 (LF) and slot 2 (CR), L bytes each.
struct LineEnd {
  const uint8_t* lf;
  const uint8_t* cr;
  uint32_t width;
};

inline LineEnd lineEndOf(const IoeFile* file) {
  return {file->inboundCC[0].bytes, file->inboundCC[2].bytes, file->inboundCC[0].length};
}

// The offset of the first `byte` among bytes[0, count), or count when there
// is none.  Sixteen bytes at a time, inline: a record is short, and a call
// of memchr per record costs more than its scan.  Loads stay inside
// bytes[0, count).
inline uint32_t findByte(const uint8_t* bytes, uint32_t count, uint8_t byte) {
  // Broadcast from a whole word: a byte stored and read back as a word stalls.
  const __m128i wanted = _mm_set1_epi32(static_cast<int>(0x01010101u * byte));
  uint32_t at = 0;
  for (; count - at >= 32; at += 32) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at + 16));
    const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, wanted))) |
                           static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, wanted))) << 16;
    if (found != 0) return at + static_cast<uint32_t>(__builtin_ctz(found));
  }
  for (; count - at >= 16; at += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    if (const int found = _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, wanted)))
      return at + static_cast<uint32_t>(__builtin_ctz(static_cast<unsigned>(found)));
  }
  for (; at < count; ++at)
    if (bytes[at] == byte) return at;
  return count;
}

// The unit of `width` bytes at `bytes`, read whole; wide line ends are
// compared as one unit rather than byte by byte.
template <typename Unit>
inline Unit unitAt(const uint8_t* bytes) {
  Unit unit;
  std::memcpy(&unit, bytes, sizeof unit);
  return unit;
}

inline bool isAt(const uint8_t* bytes, const uint8_t* sequence, uint32_t width) {
  switch (width) {
    case 1: return *bytes == *sequence;
    case 2: return unitAt<uint16_t>(bytes) == unitAt<uint16_t>(sequence);
    case 4: return unitAt<uint32_t>(bytes) == unitAt<uint32_t>(sequence);
    default: return std::memcmp(bytes, sequence, width) == 0;
  }
}

// The offset of the first unit equal to the one at `unit` among the whole
// units of bytes[0, count), count a multiple of the unit's size, or count
// when there is none.  Sixteen bytes at a time like findByte, compared lane
// by lane at unit boundaries, so that bytes that look like the unit at any
// other offset never match.  Loads stay inside bytes[0, count).
template <typename Unit>
inline uint32_t findUnit(const uint8_t* bytes, uint32_t count, const uint8_t* unit) {
  static_assert(sizeof(Unit) == 2 || sizeof(Unit) == 4);
  const Unit value = unitAt<Unit>(unit);
  const __m128i wanted =
      sizeof(Unit) == 2 ? _mm_set1_epi16(static_cast<short>(value)) : _mm_set1_epi32(static_cast<int>(value));
  const auto equal = [&](const uint8_t* at) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return static_cast<unsigned>(
        _mm_movemask_epi8(sizeof(Unit) == 2 ? _mm_cmpeq_epi16(chunk, wanted) : _mm_cmpeq_epi32(chunk, wanted)));
  };
  uint32_t at = 0;
  for (; count - at >= 32; at += 32) {
    // An equal lane sets all its bits: the lowest is the unit's first byte.
    const unsigned found = equal(bytes + at) | equal(bytes + at + 16) << 16;
    if (found != 0) return at + static_cast<uint32_t>(__builtin_ctz(found));
  }
  for (; count - at >= 16; at += 16)
    if (const unsigned found = equal(bytes + at)) return at + static_cast<uint32_t>(__builtin_ctz(found));
  for (; at < count; at += sizeof(Unit))
    if (unitAt<Unit>(bytes + at) == value) return at;
  return count;
}

// The first LF among bytes[0, examined) whose bytes all lie among the held
// ones; one-byte line ends at every position, wider ones at whole units.
// Returns examined when there is none.
inline uint32_t findLineEnd(const uint8_t* bytes, uint32_t examined, uint32_t held, const LineEnd& end) {
  const uint32_t width = end.width;
  if (width == 1) return findByte(bytes, examined, *end.lf);
  if (width == 0) return 0;  // an empty sequence is found where the scan begins
  // The units that begin below examined and end among the held bytes.
  const uint32_t below = examined % width == 0 ? examined : examined - examined % width + width;
  const uint32_t whole = held - held % width;
  const uint32_t units = below < whole ? below : whole;
  uint32_t at = units;
  if (width == 2) {
    at = findUnit<uint16_t>(bytes, units, end.lf);
  } else if (width == 4) {
    at = findUnit<uint32_t>(bytes, units, end.lf);
  } else {
    for (uint32_t unit = 0; unit < units && at == units; unit += width)
      if (isAt(bytes + unit, end.lf, width)) at = unit;
  }
  return at < units ? at : examined;
}

// A record cut at an LF found at `at`: the bytes before it, without a CR
// right before the LF.
inline uint32_t recordBefore(const uint8_t* bytes, uint32_t at, const LineEnd& end) {
  if (at >= end.width && isAt(bytes + at - end.width, end.cr, end.width)) return at - end.width;
  return at;
}

// A piece of a longer line ends on a whole unit of a wide line end, so that
// the scan of the next piece stays aligned; never shorter than one unit.
inline uint32_t wholeUnits(uint32_t count, const LineEnd& end) {
  if (end.width <= 1 || count < end.width) return count;
  return count - count % end.width;
}

// ---- Whole characters ----

inline bool isUtfFamily(uint32_t encoding) {
  return encoding == QM_ENC_UTF8 || (encoding >= QM_ENC_UTF16BE && encoding <= QM_ENC_QMCHAR);
}

// The bytes of the whole characters at the start of bytes[0, count) in a
// UTF encoding: a UTF-8 sequence, a UTF-16 surrogate pair or a unit cut at
// the end is left out.  Where not even one whole character would remain the
// count stays as it is, so that a truncated character still fails to convert.
inline uint32_t wholeCharacters(uint32_t encoding, const uint8_t* bytes, uint32_t count) {
  uint32_t whole = count;
  switch (encoding) {
    case QM_ENC_UTF8: {
      // The last sequence begins at its lead byte, at most three bytes back.
      uint32_t lead = count;
      for (uint32_t back = 0; back < 4 && lead > 0; ++back) {
        --lead;
        if ((bytes[lead] & 0xC0) != 0x80) break;
      }
      if (lead >= count || (bytes[lead] & 0xC0) == 0x80) break;  // no lead: the converter judges
      uint8_t first = bytes[lead];
      uint32_t length = first < 0x80 ? 1 : first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
      if (lead + length > count) whole = lead;
      break;
    }
    case QM_ENC_UTF16BE:
    case QM_ENC_UTF16LE: {
      whole = count - count % 2;
      if (whole >= 2) {
        const uint8_t* unit = bytes + whole - 2;
        uint8_t high = encoding == QM_ENC_UTF16BE ? unit[0] : unit[1];
        if ((high & 0xFC) == 0xD8) whole -= 2;  // a lead surrogate without its partner
      }
      break;
    }
    case QM_ENC_UTF32BE:
    case QM_ENC_QMCHAR: whole = count - count % 4; break;
    default: break;
  }
  return whole == 0 ? count : whole;
}

// ---- Conversion ----

// Converts through a transcoder into target; the converted count goes to *converted.
inline QMStatus convert(QMTranscoder* transcoder, const void* source, uint32_t count, void* target,
                        uint32_t capacity, uint32_t* converted) {
  *converted = 0;
  return transcoder->Transcode(transcoder, source, static_cast<int32_t>(count), target, capacity, converted, 0);
}

// The most bytes one character of an encoding takes, 1 when the host does
// not say.
inline uint32_t characterWidth(IoeFile* file, uint32_t encoding) {
  QMEncodingInfo info{};
  if (file->nls == nullptr || file->nls->GetEncodingInfo(file->nls, encoding, &info) != QM_OK) return 1;
  return info.maxBytesPerChar > 1 ? static_cast<uint32_t>(info.maxBytesPerChar) : 1;
}

// Converts the whole characters at the start of bytes[0, *count) of the
// file's encoding with the inTranscoder into target; *count becomes the
// bytes converted, the rest is for the caller to keep or step back over.
// The UTF encodings are cut by their own rules.  Any other encoding whose
// characters may take w > 1 bytes is cut by the transcoder itself: up to
// w - 1 bytes at the end are left out, one at a time, until it accepts the
// rest.  Where nothing shorter converts, the first failure is returned.
inline QMStatus convertWhole(IoeFile* file, const uint8_t* bytes, uint32_t* count, void* target, uint32_t capacity,
                             uint32_t* converted) {
  QMTranscoder* transcoder = file->inTranscoder;
  if (isUtfFamily(file->fileEncoding)) {
    *count = wholeCharacters(file->fileEncoding, bytes, *count);
    return convert(transcoder, bytes, *count, target, capacity, converted);
  }
  QMStatus first = convert(transcoder, bytes, *count, target, capacity, converted);
  if (first != QM_E_BADPARM || *count <= 1) return first;
  const uint32_t width = characterWidth(file, file->fileEncoding);
  for (uint32_t back = 1; back < width && back < *count; ++back) {
    QMStatus status = convert(transcoder, bytes, *count - back, target, capacity, converted);
    if (status == QM_E_BADPARM) continue;
    if (status == QM_OK) *count -= back;
    return status;
  }
  return first;
}

// A reader's delivery: the bytes converted into xlateBuffer with an
// inTranscoder, else the bytes themselves.  With `whole`, a conversion
// takes the whole characters only and *count becomes their bytes.
inline QMStatus deliverConverted(IoeFile* file, const uint8_t* bytes, uint32_t* count, bool whole, void** data,
                                 uint32_t* length) {
  if (file->inTranscoder == nullptr) {
    *data = const_cast<uint8_t*>(bytes);
    *length = *count;
    return QM_OK;
  }
  uint32_t converted = 0;
  QMStatus status = whole ? convertWhole(file, bytes, count, file->xlateBuffer, file->xlateBufferSize, &converted)
                          : convert(file->inTranscoder, bytes, *count, file->xlateBuffer, file->xlateBufferSize,
                                    &converted);
  if (status != QM_OK) {
    *data = nullptr;
    *length = 0;
    return status;
  }
  *data = file->xlateBuffer;
  *length = converted;
  return QM_OK;
}

// A writer's bytes: the data converted into xlateBuffer (at most `capacity`
// bytes of it) with an outTranscoder, else the data themselves.
struct OutBytes {
  const uint8_t* bytes;
  uint32_t count;
};

inline QMStatus outBytes(IoeFile* file, const void* data, uint32_t length, uint32_t capacity, OutBytes* out) {
  if (file->outTranscoder == nullptr) {
    *out = {static_cast<const uint8_t*>(data), length};
    return QM_OK;
  }
  uint32_t converted = 0;
  QMStatus status = convert(file->outTranscoder, data, length, file->xlateBuffer, capacity, &converted);
  if (status != QM_OK) return status;
  *out = {file->xlateBuffer, converted};
  return QM_OK;
}

// ---- The byte-order mark ----
//
// bomPending: a write at the current position, which stands at offset 0,
// puts the mark first: the file is empty and owes it, or holds it and keeps
// it.  bomHeld: offset 0 holds the mark.  Both are decided when the file is
// opened or positioned to 0; nothing else puts a mark anywhere.

inline bool markOwed(const IoeFile* file) {
  return (file->optionFlags & IOE_OPEN_NOBOM) == 0 && file->bomPending != 0 && file->bomLength != 0;
}

// A mark written at the current position, which then moves past it.
inline void markWritten(IoeFile* file) {
  file->bomPending = 0;
  file->bomHeld = 1;
}

// For a write at the current position: writes the mark first when it is due
// and the file still stands at offset 0.  A buffered file writes in sequence
// from where the open left it; an unbuffered one is asked where it stands,
// and when it cannot tell, the write fails with that status rather than go
// on without the mark.  0, or the status of the note or of the mark's write.
inline QMStatus writeMarkHere(IoeFile* file) {
  if (!markOwed(file)) return QM_OK;
  if (file->buffered == 0) {
    uint64_t at = 0;
    if (QMStatus status = file->ioVec.osNote(file, &at)) return status;
    if (at != 0) {
      file->bomPending = 0;
      return QM_OK;
    }
  }
  uint32_t written = 0;
  if (QMStatus status = file->ioVec.osWrite(file, file->bom, file->bomLength, &written, nullptr)) return status;
  markWritten(file);
  return QM_OK;
}

// Moves the current position back over bytes read and not consumed.  An
// unbuffered file is pointed through its slot.  A buffered file read directly
// (IOE_OPEN_DIRECT) holds nothing in its record buffer, and point refuses
// buffered files to callers, so its system file's offset is moved here, as
// point would move it; the file no longer stands at 0 (it stands behind the
// whole characters just read), so no mark is owed.
inline QMStatus stepBack(IoeFile* file, uint32_t count) {
  if (file->buffered == 0) {
    uint64_t by = uint64_t{0} - count;
    return file->ioVec.osPoint(file, &by, IOE_POINT_CURRENT);
  }
  if (file->osFile == nullptr) return IOE_E_BADHANDLE;
  const int fd = file->osFile->fd;
  const auto moved = sysCall([&] { return lseek(fd, -static_cast<off_t>(count), SEEK_CUR); });
  if (moved.failed()) return IOE_E_FAILED;
  file->position = static_cast<uint64_t>(moved.value);
  file->bomPending = 0;
  return QM_OK;
}

}  // namespace ioe
