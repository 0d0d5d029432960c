// Conversions between QMChar text and the bytes of the operating-system
// encoding, through the extension's osEncoder and osDecoder.  Each clamps
// the count the transcoder reports to the capacity it was given, so that a
// multi-byte encoding can never make a result look longer than its area.
#pragma once

#include <cstdint>

#include "qmioe/host.h"

namespace ioe {

constexpr uint32_t kQMCharBytes = sizeof(QMChar);

// Encodes length characters into at most capacity bytes; *byteLength gets
// the bytes produced.  Returns the transcoder's status (0 when all was
// converted).  No terminator is written.
inline QMStatus encodeText(QMTranscoder* encoder, const QMChar* text, uint32_t length, char* bytes,
                           uint32_t capacity, uint32_t* byteLength) {
  uint32_t converted = capacity;
  const QMStatus status =
      encoder->Transcode(encoder, text, static_cast<int32_t>(length * kQMCharBytes), bytes, capacity, &converted, 0);
  *byteLength = converted < capacity ? converted : capacity;
  return status;
}

// Decodes byteLength bytes into at most capacity characters; *length gets
// the characters produced.  Returns the transcoder's status.
inline QMStatus decodeText(QMTranscoder* decoder, const char* bytes, uint32_t byteLength, QMChar* text,
                           uint32_t capacity, uint32_t* length) {
  uint32_t converted = capacity * kQMCharBytes;
  const QMStatus status = decoder->Transcode(decoder, bytes, static_cast<int32_t>(byteLength), text,
                                             capacity * kQMCharBytes, &converted, 0);
  const uint32_t units = converted / kQMCharBytes;
  *length = units < capacity ? units : capacity;
  return status;
}

}  // namespace ioe
