// Files opened through the extension the way a host opens them, and read
// through their read slot to the end.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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

// read(blockSize) + memchr for every line end, as a program that only
// counts lines would; returns the line ends found.
inline uint64_t memchrLines(const std::string& path, size_t blockSize) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return 0;
  std::vector<char> block(blockSize);
  uint64_t count = 0;
  for (ssize_t n; (n = ::read(fd, block.data(), blockSize)) > 0;) {
    const char* end = block.data() + n;
    for (const char* at = block.data(); (at = static_cast<const char*>(std::memchr(at, '\n', end - at))); ++at)
      ++count;
  }
  ::close(fd);
  return count;
}

}  // namespace qmbench
