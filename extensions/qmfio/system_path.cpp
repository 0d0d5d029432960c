#include <cerrno>

#include "../common/host_text.h"
#include "fio.h"

namespace fio {

Failure systemPath(QMNls* nls, const QMChar* path, uint32_t length, std::string& bytes) {
  uint32_t characters = 0;
  while (characters < length && path[characters] != 0) ++characters;
  bytes.clear();
  if (characters == 0) return {};

  qmext::Transcoder encoder(nls->CreateEncoder(nls, QM_ENC_OS, 0, 0));
  if (!encoder) return {QMFIO_E_NOMEM, ENOMEM};
  // Room for the widest character of the encoding (4 bytes cover UTF-8).
  QMEncodingInfo info{};
  uint32_t width = 4;
  if (nls->GetEncodingInfo(nls, QM_ENC_OS, &info) == 0 && info.maxBytesPerChar > 4)
    width = static_cast<uint32_t>(info.maxBytesPerChar);
  bytes.resize(static_cast<size_t>(characters) * width);
  uint32_t written = 0;
  if (!encoder.transcode(path, characters * sizeof(QMChar), bytes.data(), static_cast<uint32_t>(bytes.size()),
                         written))
    return {QMFIO_E_SYSTEM, EILSEQ};
  bytes.resize(written);
  // A NUL byte would end the name early: the name cannot be given to the system.
  if (bytes.find('\0') != std::string::npos) return {QMFIO_E_SYSTEM, EILSEQ};
  return {};
}

}  // namespace fio
