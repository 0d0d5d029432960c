// A byte string in the host's byte encoding, converted to QMChar by the
// kernel's transcoder and placed whole or not at all.
#include <cstdint>

#include "qmioe/format.h"
#include "qmioe/qmioe.h"

namespace {

constexpr QMChar kReplacement = 0xFFFD;

QMTranscoder* kernelTranscoder() {
  QMKernel* kernel = Exported_QMHandle;
  if (kernel == nullptr || kernel->charService == nullptr) return nullptr;
  return kernel->charService->toQMChar;
}

}  // namespace

// One character per byte is reported and placed.  Without a kernel
// transcoder each byte is its own character; characters the transcoder did
// not produce (a byte encoding with several bytes to a character, invalid
// input) are U+FFFD, so that no unit of the reported length is left unset.
QMIOE_API QMStatus skzfString(const char* string, uint32_t count, QMChar* destination, uint32_t capacity,
                              uint32_t* length) {
  if (string == nullptr) count = 0;
  if (length != nullptr) *length = count;
  if (capacity < count) return QM_E_TRUNCATED;
  if (count == 0) return QM_OK;
  uint32_t produced = 0;
  QMTranscoder* transcoder = kernelTranscoder();
  if (transcoder == nullptr) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(string);
    for (uint32_t i = 0; i < count; ++i) destination[i] = bytes[i];
    return QM_OK;
  }
  // The room in bytes cannot exceed 32 bits; a string of over 2^30 bytes is cut there.
  const uint32_t room = count > UINT32_MAX / sizeof(QMChar) ? UINT32_MAX : count * sizeof(QMChar);
  const int32_t bytes = count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
  transcoder->Transcode(transcoder, string, bytes, destination, room, &produced, 0);
  for (uint32_t i = produced / sizeof(QMChar); i < count; ++i) destination[i] = kReplacement;
  return QM_OK;
}
