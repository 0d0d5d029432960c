// How the copy and the removal of a tree grow with its depth: chains of 10,
// 100 and 500 nested folders, each with one small file, against cp -r and
// rm -rf as processes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "bench.h"
#include "chart.h"
#include "qmioe/fs.h"
#include "scale.h"

namespace {

constexpr int kLevels[] = {10, 100, 500};

// Makes root and `levels` - 1 folders "d" nested under it, each holding
// a file "f" of 100 bytes.
bool makeChain(const std::string& root, int levels) {
  if (mkdir(root.c_str(), 0777) != 0) return false;
  int dir = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const std::string content(100, 'c');
  for (int level = 0; dir >= 0; ++level) {
    const int fd = openat(dir, "f", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    const bool wrote = fd >= 0 && write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    if (fd >= 0) close(fd);
    if (!wrote) break;
    if (level + 1 == levels) {
      close(dir);
      return true;
    }
    const int next = mkdirat(dir, "d", 0777) == 0 ? openat(dir, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    close(dir);
    dir = next;
  }
  if (dir >= 0) close(dir);
  return false;
}

void removeAll(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::vector<std::pair<double, std::string>> levelTicks() {
  std::vector<std::pair<double, std::string>> ticks;
  for (int levels : kLevels) ticks.emplace_back(levels, std::to_string(levels));
  return ticks;
}

}  // namespace

QMBENCH_CASE(scale_deep_trees) {
  qmbench::LoadedQmioe loaded;
  IoeExtension* ext = loaded.orNote(runner);
  if (ext == nullptr) return;
  // 500 levels of one-letter folders take 1,000 characters, and the library
  // joins member paths in 1,024: the trees stand in a folder of short name.
  const qmbench::TempFolder folder(qmbench::TempFolder::Pattern{"/dev/shm/qmd-XXXXXX"});
  if (folder.path.empty()) {
    runner.note("no folder in /dev/shm");
    return;
  }
  const std::string source = folder.path + "/s", target = folder.path + "/t";
  const std::u32string from = qmbench::bytesAsQMChar(source), to = qmbench::bytesAsQMChar(target);
  qmbench::Chart copy{"Deep tree copy", "levels", "ns per level", levelTicks(), {{"qmioe", {}}, {"cp -r", {}}}};
  qmbench::Chart removal{"Deep tree removal", "levels", "ns per level", levelTicks(), {{"qmioe", {}}, {"rm -rf", {}}}};
  const int rounds = runner.rounds();
  runner.setRounds(std::min(rounds, 7));
  for (int levels : kLevels) {
    removeAll(source);
    bool ok = makeChain(source, levels);
    const std::string depth = std::to_string(levels) + " levels";
    const qmbench::Measured copied = runner.compareEach(
        "deep tree copy, " + depth + ", vs cp -r", [&] { removeAll(target); },
        [&] {
          ok = ext->copy(ext, reinterpret_cast<const QMChar*>(from.data()), static_cast<uint32_t>(from.size()),
                         reinterpret_cast<const QMChar*>(to.data()), static_cast<uint32_t>(to.size())) == QM_OK &&
               ok;
        },
        [&] { ok = qmbench::runProgram({"cp", "-r", source, target}) && ok; });
    qmbench::addPoints(copy, levels, copied, levels);
    const qmbench::Measured removed = qmbench::compareRemoval(runner, "deep tree removal, " + depth + ", vs rm -rf",
                                                              ext, target,
                                                              [&] {
                                                                removeAll(target);
                                                                ok = makeChain(target, levels) && ok;
                                                              },
                                                              ok);
    qmbench::addPoints(removal, levels, removed, levels);
    if (!ok) runner.note("a copy or removal of " + depth + " failed: its rows are not valid");
  }
  runner.setRounds(rounds);
  qmbench::summarize(runner, "scale: tree copy per level, 500 / 10", copy);
  qmbench::summarize(runner, "scale: tree removal per level, 500 / 10", removal);
  runner.note("chains of nested folders named d, one 100-byte file in each, on /dev/shm (tmpfs), whose deepest "
              "paths come near the library's 1,024 characters; the target removed or made "
              "untimed before each run; cp and rm run as processes (their start is in every point)");
  runner.chart("scale-deep-tree-copy.svg", copy);
  runner.chart("scale-deep-tree-removal.svg", removal);
}
