// The record buffer's two routines: the one refill of the buffered readers
// and the one "put bytes into the block" of the buffered writers.
#pragma once

#include <emmintrin.h>

#include <cstring>

#include "qmioe/file.h"

namespace ioe {

// A read that fails delivers nothing.
inline QMStatus deliverNothing(void** data, uint32_t* length, QMStatus status) {
  *data = nullptr;
  *length = 0;
  return status;
}

// Reading: buffer[bufOffset, bufOffset + bufRemaining) holds the bytes read and not yet delivered.
//
// Makes at least `want` bytes held, or everything up to the end of the file:
// the held bytes move to the start of the buffer and blocks are read behind
// them.  The buffer holds blockSize + want bytes, so every block fits.
// Returns 0 with something held (or nothing asked), IOE_E_EOF when the file
// has ended and nothing is held, or the read's failure (what was held stays).
inline QMStatus refill(IoeFile* file, uint32_t want) {
  if (file->bufRemaining >= want || file->eofSeen != 0) return QM_OK;
  if (file->bufOffset != 0 && file->bufRemaining != 0)
    std::memmove(file->buffer, file->buffer + file->bufOffset, file->bufRemaining);
  file->bufOffset = 0;
  while (file->bufRemaining < want && file->eofSeen == 0) {
    uint32_t count = 0;
    QMStatus status =
        file->ioVec.osRead(file, file->buffer + file->bufRemaining, file->blockSize, &count, nullptr);
    if (status == IOE_E_EOF) {
      file->eofSeen = 1;
      file->bufRemaining += count;
      if (file->bufRemaining == 0) return IOE_E_EOF;
    } else if (ioe_status_ok(status)) {
      file->bufRemaining += count;
    } else {
      return status;
    }
  }
  return QM_OK;
}

// The start of a buffered binary or stream read of *length bytes: a request
// above the record length is refused with nothing changed; the end of the
// file and a failed refill deliver nothing.  Returns 0 when the request can
// be served from what is held.
inline QMStatus holdRequest(IoeFile* file, void** data, uint32_t* length) {
  if (*length > file->recordLength) return IOE_E_RECTOOLONG;
  if (file->eofSeen != 0 && file->bufRemaining == 0) return deliverNothing(data, length, IOE_E_EOF);
  if (QMStatus status = refill(file, *length)) return deliverNothing(data, length, status);
  return QM_OK;
}

// Delivers `count` held bytes: they stop being held.
inline const uint8_t* takeHeld(IoeFile* file, uint32_t count) {
  const uint8_t* at = file->buffer + file->bufOffset;
  file->bufOffset += count;
  file->bufRemaining -= count;
  return at;
}

// Steps over a byte-order mark at the start of the held bytes.
inline void skipHeldMark(IoeFile* file) {
  const uint8_t* at = file->buffer + file->bufOffset;
  if (file->bomLength != 0 && file->bufRemaining >= file->bomLength && *at == file->bom[0] &&
      std::memcmp(at, file->bom, file->bomLength) == 0)
    takeHeld(file, file->bomLength);
}

// Out of line, so that the callers' common path makes no call.
[[gnu::noinline]] inline void copyLong(uint8_t* to, const uint8_t* from, uint32_t count) {
  std::memcpy(to, from, count);
}
[[gnu::noinline]] inline QMStatus writeThroughBlocks(IoeFile* file, const void* data, uint32_t length) {
  return sk_buf_write(file, data, length);
}

// Copies count bytes between areas that do not overlap.  The short pieces of
// most records are copied inline, in steps of 16 bytes (8, 4 or single bytes
// below 16) whose last step overlaps the one before; longer ones by memcpy.
// Every load and store stays inside the count bytes.
inline void copyPiece(uint8_t* to, const uint8_t* from, uint32_t count) {
  if (count > 128) return copyLong(to, from, count);
  if (count >= 16) {
    for (uint32_t at = 0; at + 16 < count; at += 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + count - 16),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + count - 16)));
  } else if (count >= 8) {
    const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from));
    const __m128i last = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + count - 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), first);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + count - 8), last);
  } else if (count >= 4) {
    uint32_t first = 0, last = 0;
    std::memcpy(&first, from, 4);
    std::memcpy(&last, from + count - 4, 4);
    std::memcpy(to, &first, 4);
    std::memcpy(to + count - 4, &last, 4);
  } else {
    for (uint32_t at = 0; at < count; ++at) to[at] = from[at];
  }
}

// Writing: buffer[0, bufOffset) holds output not yet written; bufOffset + bufRemaining == blockSize, bufRemaining > 0.
//
// A piece strictly smaller than the free space is one copy; anything else
// goes through sk_buf_write, which writes the full blocks out.
inline QMStatus putBytes(IoeFile* file, const void* data, uint32_t length) {
  if (length < file->bufRemaining) {
    copyPiece(file->buffer + file->bufOffset, static_cast<const uint8_t*>(data), length);
    file->bufOffset += length;
    file->bufRemaining -= length;
    return QM_OK;
  }
  return writeThroughBlocks(file, data, length);
}

// Writes the output the block holds (a buffered file open for writing) at
// the current position; the block is emptied whatever the write gave.  0
// when it holds none, else the write's status.
inline QMStatus writeOutBlock(IoeFile* file) {
  if (file->access == IOE_ACCESS_INPUT || file->buffered == 0 || file->bufOffset == 0) return QM_OK;
  uint32_t count = 0;
  const QMStatus written = file->ioVec.osWrite(file, file->buffer, file->bufOffset, &count, nullptr);
  file->bufOffset = 0;
  file->bufRemaining = file->blockSize;
  return written;
}

}  // namespace ioe
