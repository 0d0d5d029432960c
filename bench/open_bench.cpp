// Opening, writing one byte and closing a file through the extension against
// open/write/fsync/close: output access, no lock, no transcoding.  The close
// of the extension flushes the file with fsync, so the peer does too: the
// peer makes the very system calls the extension makes, so the ratio shows
// what the extension's and the host's own code cost.  The rows are measured
// in the temporary folder
// and, when that is not on tmpfs, again on /dev/shm when that is, where the
// system calls cost least and the code around them shows most.
#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "bench.h"
#include "qmhost/host.hpp"
#include "qmioe/file.h"

namespace {

constexpr unsigned long kTmpfs = 0x01021994;

unsigned long fileSystemType(const std::string& path) {
  struct statfs info {};
  return statfs(path.c_str(), &info) == 0 ? static_cast<unsigned long>(info.f_type) : 0;
}

std::string fileSystemOf(const std::string& path) {
  switch (fileSystemType(path)) {
    case 0: return "unknown";
    case 0xEF53: return "ext4";
    case kTmpfs: return "tmpfs";
    case 0x794C7630: return "overlayfs";
    case 0x58465342: return "xfs";
    case 0x9123683E: return "btrfs";
    default: return "type " + std::to_string(fileSystemType(path));
  }
}

// The rows of one folder.
void measureIn(qmbench::Runner& runner, IoeExtension* ext, const std::string& base) {
  qmbench::TempFolder folder("open", base);
  if (folder.path.empty()) {
    runner.note("no temporary folder in " + base);
    return;
  }
  const std::string fileSystem = fileSystemOf(folder.path);
  const std::string oursName = folder.path + "/ours";
  const std::string peerName = folder.path + "/peer";
  const std::u32string oursPath = qmbench::bytesAsQMChar(oursName);
  int failures = 0;

  auto peer = [&] {
    int fd = open(peerName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0777);
    if (fd < 0) {
      ++failures;
      return;
    }
    if (write(fd, "x", 1) != 1) ++failures;
    if (fsync(fd) != 0) ++failures;
    if (close(fd) != 0) ++failures;
  };
  for (uint32_t options : {uint32_t{IOE_OPEN_OSPATH}, 0u}) {
    auto ours = [&] {
      if (!qmbench::openWriteClose(ext, oursPath, options)) ++failures;
    };
    const std::string what = options != 0 ? "open, write 1 byte, close" : "the same with path expansion";
    runner.compare(what + " vs open/write/fsync/close, " + fileSystem, 200, ours, peer);
  }
  runner.note("folder " + folder.path + " on " + fileSystem + "; ratio = peer / ours");
  if (failures != 0) runner.note("failures: " + std::to_string(failures));
}

}  // namespace

QMBENCH_CASE(open) {
  qmbench::LoadedQmioe loaded;
  IoeExtension* ext = loaded.orNote(runner);
  if (ext == nullptr) return;
  const std::string base = qmbench::temporaryBase();
  measureIn(runner, ext, base);
  if (fileSystemType(base) != kTmpfs && fileSystemType("/dev/shm") == kTmpfs) measureIn(runner, ext, "/dev/shm");
  runner.note("goal on tmpfs: within 1.25 x the bare system calls (ratio at least 0.8)");
}
