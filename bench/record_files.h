// Files opened through the extension the way a host opens them, and read
// through their read slot to the end.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <random>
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

// Lines of 40 to 80 lowercase letters (about 60), without their line ends.
inline std::vector<std::string> makeLines(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::string> lines(count);
  for (std::string& line : lines) {
    line.resize(40 + random() % 41);
    for (char& c : line) c = static_cast<char>('a' + random() % 26);
  }
  return lines;
}

// Writes chunk again and again into a new file from offset `from` (the bytes
// before it a hole) until at least total bytes are written; false when a
// write failed.
inline bool writeRepeated(const std::string& name, const std::string& chunk, uint64_t total, uint64_t from = 0) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  uint64_t done = 0;
  if (::lseek(fd, static_cast<off_t>(from), SEEK_SET) == static_cast<off_t>(from)) {
    while (done < total) {
      const ssize_t n = ::write(fd, chunk.data(), chunk.size());
      if (n <= 0) break;
      done += static_cast<uint64_t>(n);
    }
  }
  return ::close(fd) == 0 && done >= total;
}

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

// read(blockSize) + memchr for every line end from offset `from` to the
// end, as a program that only counts lines would; returns the line ends
// found.
inline uint64_t memchrLines(const std::string& path, size_t blockSize, uint64_t from = 0) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  if (::lseek(fd, static_cast<off_t>(from), SEEK_SET) != static_cast<off_t>(from)) {
    ::close(fd);
    return 0;
  }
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
