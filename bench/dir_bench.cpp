// Directory listing with attributes against a readdir + stat loop, and the
// copy of a tree against cp -r.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench.h"
#include "qmhost/host.hpp"
#include "qmioe/dir.h"

namespace {

// A shell command's exit status (-1 when it did not exit).
int run(const std::string& command) {
  // system() returns a wait status, not an exit code: on Linux an exit code of 1 arrives as 256,
  // so it must be unpacked before a caller compares it with 0.
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Writes through one buffer of 1 MiB, so that a big file does not need its whole size in memory:
// 256 MiB takes 256 passes, 1099 bytes take one short pass, and size 0 skips the loop and leaves
// an empty file.
bool writeBytes(const std::string& path, size_t size, char fill) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::vector<char> chunk(1 << 20, fill);
  for (size_t left = size; left > 0;) {
    const size_t part = left < chunk.size() ? left : chunk.size();
    if (std::fwrite(chunk.data(), 1, part, file) != part) {
      std::fclose(file);
      return false;
    }
    left -= part;
  }
  // Bytes still buffered reach the file only here, so a write error can first show as a failing
  // fclose.
  return std::fclose(file) == 0;
}

// What the peer gathers per member: what the list's records carry.
struct Member {
  std::string name;
  long long size;
  double modTime;
  bool isDir;
};

}  // namespace

QMBENCH_CASE(directorylist) {
  qmbench::LoadedQmioe loaded;
  IoeExtension* ext = loaded.ext;
  if (ext == nullptr || ext->directoryList == nullptr) {
    runner.note("qmioe could not be loaded or has no directory list");
    return;
  }
  qmbench::TempFolder folder("list");
  constexpr int kFiles = 10000;
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/member%05d", i);
    // Sizes run from 0 to 96 bytes and then start again: member00096 has 96 bytes, member00097 is
    // empty.
    if (!writeBytes(folder.path + name, static_cast<size_t>(i % 97), 'm')) {
      runner.note("cannot make the members");
      return;
    }
  }
  const std::u32string where = qmbench::bytesAsQMChar(folder.path);
  int failures = 0;
  auto ours = [&] {
    int64_t count = 0;
    QMStatus status = QM_OK;
    QMList* list = ext->directoryList(ext, reinterpret_cast<const QMChar*>(where.data()),
                                      static_cast<uint32_t>(where.size()), IOE_LIST_PATH, IOE_LIST_ATTRIBUTES, &count,
                                      &status);
    // The list must report 10001 entries, one more than the files made, while the peer below
    // expects exactly 10000. The list is destroyed even when the count is wrong, and inside the
    // timed work, just as the peer's vector is.
    if (list == nullptr || count != kFiles + 1) ++failures;
    if (list != nullptr) list->Destroy(list);
  };
  auto peer = [&] {
    std::vector<Member> members;
    DIR* stream = opendir(folder.path.c_str());
    if (stream == nullptr) {
      ++failures;
      return;
    }
    while (dirent* entry = readdir(stream)) {
      // Skips "." and ".."; no member is lost by this, as their names all start with "member".
      if (entry->d_name[0] == '.') continue;
      const std::string full = folder.path + "/" + entry->d_name;
      struct stat info {};
      // A member that cannot be examined is left out, which then shows as a wrong count after the
      // loop.
      if (stat(full.c_str(), &info) != 0) continue;
      members.push_back({entry->d_name, static_cast<long long>(info.st_size), static_cast<double>(info.st_mtime),
                         S_ISDIR(info.st_mode)});
    }
    closedir(stream);
    if (members.size() != kFiles) ++failures;
  };
  runner.compare("directory list, mode 2 vs readdir + stat", 1, ours, peer);
  // The ratio is peer / ours, so taking 1.2 times the peer's time gives 1 / 1.2, about 0.83.
  runner.note(std::to_string(kFiles) + " files; goal: ours at most 1.2 times the peer (ratio at least 0.83)");
  if (failures != 0) runner.note("failures: " + std::to_string(failures));
}

QMBENCH_CASE(copy) {
  qmbench::LoadedQmioe loaded;
  IoeExtension* ext = loaded.ext;
  if (ext == nullptr || ext->copy == nullptr) {
    runner.note("qmioe could not be loaded or has no copy");
    return;
  }
  qmbench::TempFolder folder("copy");
  const std::string source = folder.path + "/source";
  mkdir(source.c_str(), 0755);
  mkdir((source + "/small").c_str(), 0755);
  constexpr int kSmall = 1000;
  constexpr size_t kBig = size_t{256} << 20;
  bool made = writeBytes(source + "/big", kBig, 'B');
  for (int i = 0; made && i < kSmall; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/small/f%04d", i);
    // The small files grow from 100 to 1099 bytes; the first failed write ends the loop through
    // made.
    made = writeBytes(source + name, 100 + static_cast<size_t>(i), 's');
  }
  if (!made) {
    runner.note("cannot make the source tree");
    return;
  }
  const std::u32string from = qmbench::bytesAsQMChar(source);
  // The run counters number the targets. A warm-up and three rounds make ours0 to ours3 and peer0
  // to peer3, which stay until the folder goes, so the case can need room for nine trees of about
  // 256 MiB. Reusing a name would also change the peer's work, since cp -r into an existing folder
  // copies beneath it.
  int failures = 0, oursRuns = 0, peerRuns = 0;
  // Every run copies to a new target, so that no removal is timed.
  auto ours = [&] {
    const std::u32string to = qmbench::bytesAsQMChar(folder.path + "/ours" + std::to_string(oursRuns++));
    if (ext->copy(ext, reinterpret_cast<const QMChar*>(from.data()), static_cast<uint32_t>(from.size()),
                  reinterpret_cast<const QMChar*>(to.data()), static_cast<uint32_t>(to.size())) != QM_OK)
      ++failures;
  };
  auto peer = [&] {
    // The peer's time includes starting a shell and cp, not just the copying.
    if (run("cp -r '" + source + "' '" + folder.path + "/peer" + std::to_string(peerRuns++) + "'") != 0)
      ++failures;
  };
  const int rounds = runner.rounds();
  // The runner is shared by the cases, so the former number of rounds is put back after this slow
  // comparison.
  runner.setRounds(3);
  runner.compare("copy of a tree vs cp -r", 1, ours, peer);
  runner.setRounds(rounds);
  runner.note(std::to_string(kSmall) + " small files and one file of 256 MiB; reported, no goal");
  if (failures != 0) runner.note("failures: " + std::to_string(failures));
}
