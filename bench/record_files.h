// Files opened through the extension the way a host opens them, and read
// through their read slot to the end.
#pragma once

#include <cstdint>
#include <string>

#include "bench.h"
#include "qmioe/file.h"

namespace qmbench {

class Files {
 public:
  explicit Files(IoeExtension* ext) : ext_(ext) {}
  IoeFile* open(const std::string& name, uint32_t access, uint32_t format, uint32_t recordLength,
                uint32_t fileEncoding = 0, uint32_t dataEncoding = 0, uint32_t buffered = 1) {
    const std::u32string path = bytesAsQMChar(name);
    IoeOpenParams params{};
    params.access = access;
    params.buffered = buffered;
    params.recordFormat = format;
    params.recordLength = recordLength;
    params.lockMode = IOE_LOCK_NONE;
    params.fileEncoding = fileEncoding;
    params.dataEncoding = dataEncoding;
    params.optionFlags = IOE_OPEN_OSPATH;
    QMStatus status = QM_OK;
    IoeFile* file = ext_->open(ext_, reinterpret_cast<const QMChar*>(path.data()), static_cast<int32_t>(path.size()),
                               &params, 0, 0, nullptr, &status);
    if (file == nullptr) ++failures;
    return file;
  }
  int failures = 0;

 private:
  IoeExtension* ext_;
};

// Reads a file through its read slot to the end; returns the bytes delivered.
inline uint64_t readThrough(IoeFile* file, uint32_t ask) {
  uint64_t total = 0;
  for (;;) {
    void* data = nullptr;
    uint32_t length = ask;
    QMStatus status = file->read(file, &data, &length, 0, nullptr);
    if (!ioe_status_ok(status)) break;
    total += length;
  }
  return total;
}

}  // namespace qmbench
