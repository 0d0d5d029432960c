#include <cerrno>

#include "fio.h"

namespace fio {

Failure systemPath(const Fio& fio, const QMChar* path, uint32_t length, std::string& bytes) {
  uint32_t characters = 0;
  while (characters < length && path[characters] != 0) ++characters;
  bytes.clear();
  if (characters == 0) return {};

  bytes.resize(static_cast<size_t>(characters) * fio.width);
  uint32_t written = 0;
  if (!fio.encoder.transcode(path, characters * sizeof(QMChar), bytes.data(), static_cast<uint32_t>(bytes.size()),
                         written))
    return {QMFIO_E_SYSTEM, EILSEQ};
  bytes.resize(written);
  // A NUL byte would end the name early: the name cannot be given to the system.
  if (bytes.find('\0') != std::string::npos) return {QMFIO_E_SYSTEM, EILSEQ};
  return {};
}

}  // namespace fio
