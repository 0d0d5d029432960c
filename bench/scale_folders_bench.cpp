// How the cost of a folder's work grows with the folder: the directory list
// with attributes (mode 2) of 1k to 1M entries against readdir + fstatat,
// the memory its list keeps per entry, and the removal of trees of 1k to 1M
// files (1,000 a folder) against rm -rf.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench.h"
#include "chart.h"
#include "listing_peer.h"
#include "qmioe/dir.h"
#include "qmioe/fs.h"
#include "scale.h"

namespace {

constexpr int kSizes[] = {1000, 10000, 100000, 1000000};

// Rounds of a point: fewer as a call grows, so that the biggest stays in
// seconds.
int roundsFor(int size, int most) { return size >= 1000000 ? 1 : size >= 100000 ? std::min(most, 3) : std::min(most, 7); }

std::vector<std::pair<double, std::string>> sizeTicks() {
  std::vector<std::pair<double, std::string>> ticks;
  for (int size : kSizes) ticks.emplace_back(size, qmbench::countLabel(size));
  return ticks;
}

// Adds empty files member<from> to member<to - 1> to folder.
bool addMembers(const std::string& folder, int from, int to) {
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool ok = dir >= 0;
  for (int i = from; ok && i < to; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "member%07d", i);
    const int fd = openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ok = fd >= 0 && close(fd) == 0;
  }
  if (dir >= 0) close(dir);
  return ok;
}

}  // namespace

QMBENCH_CASE(scale_directory_list) {
  qmbench::LoadedQmioe loaded;
  IoeExtension* ext = loaded.orNote(runner);
  if (ext == nullptr) return;
  qmbench::TempFolder folder("scale-list", "/tmp");
  if (folder.path.empty()) {
    runner.note("no folder in /tmp");
    return;
  }
  const std::u32string where = qmbench::bytesAsQMChar(folder.path);
  qmbench::Chart time{"Directory list with attributes (mode 2)", "entries in the folder", "ns per entry", sizeTicks(),
                      {{"qmioe", {}}, {"readdir + fstatat", {}}}};
  qmbench::Chart memory{"Memory kept by a directory list", "entries in the folder", "bytes per entry", sizeTicks(),
                        {{"qmioe", {}}}};
  int failures = 0, members = 0;
  const auto list = [&] {
    int64_t count = 0;
    QMStatus status = QM_OK;
    QMList* made = ext->directoryList(ext, reinterpret_cast<const QMChar*>(where.data()),
                                      static_cast<uint32_t>(where.size()), IOE_LIST_PATH, IOE_LIST_ATTRIBUTES, &count,
                                      &status);
    if (made == nullptr || count != members + 1) ++failures;
    return made;
  };
  const auto peer = [&] {
    std::vector<qmbench::Member> gathered;
    if (!qmbench::readdirWithAttributes(folder.path, gathered) || gathered.size() != static_cast<size_t>(members))
      ++failures;
  };
  const int rounds = runner.rounds();
  for (int size : kSizes) {
    if (!addMembers(folder.path, members, size)) {
      runner.note("cannot make the members");
      return;
    }
    members = size;
    runner.setRounds(roundsFor(size, rounds));
    const qmbench::Measured measured = runner.compare(
        "directory list, mode 2, " + qmbench::countLabel(size) + " entries, vs readdir + fstatat", 1,
        [&] {
          if (QMList* made = list()) made->Destroy(made);
        },
        peer);
    qmbench::addPoints(time, size, measured, size);
    const double before = qmbench::memoryInUse();
    QMList* kept = list();
    const double perEntry = (qmbench::memoryInUse() - before) / size;
    if (kept != nullptr) kept->Destroy(kept);
    runner.row("directory list memory, " + qmbench::countLabel(size) + " entries, bytes per entry", perEntry, NAN,
               perEntry);
    memory.series[0].points.emplace_back(size, perEntry);
  }
  runner.setRounds(rounds);
  qmbench::summarize(runner, "scale: directory list per entry, 1M / 1k", time);
  qmbench::summarize(runner, "scale: directory list bytes per entry, 1M / 1k", memory);
  runner.note("empty files in one folder on /tmp (disk; listed from the kernel's caches); the memory rows: what is in "
              "use (the heap's blocks and other private mappings) while one list is alive, less before, per entry");
  runner.note("summary rows: ours and the peer's cost per entry at 1M over that at 1k; goal: within 1.5");
  runner.chart("scale-directory-list.svg", time);
  runner.chart("scale-directory-list-memory.svg", memory);
  if (failures != 0) runner.note("failures: " + std::to_string(failures));
}

QMBENCH_CASE(scale_tree_removal) {
  qmbench::LoadedQmioe loaded;
  IoeExtension* ext = loaded.orNote(runner);
  if (ext == nullptr) return;
  const qmbench::TempFolder folder("scale-remove", "/dev/shm");
  if (folder.path.empty()) {
    runner.note("no folder in /dev/shm");
    return;
  }
  const std::string tree = folder.path + "/tree";
  qmbench::Chart chart{"Tree removal", "files in the tree", "ns per file", sizeTicks(),
                       {{"qmioe", {}}, {"rm -rf", {}}}};
  bool ok = true;
  const int rounds = runner.rounds();
  for (int size : kSizes) {
    constexpr int kPerFolder = 1000;
    runner.setRounds(roundsFor(size, rounds));
    const qmbench::Measured measured = qmbench::compareRemoval(
        runner, "tree removal, " + qmbench::countLabel(size) + " files, vs rm -rf", ext, tree,
        [&] { ok = qmbench::makeTree(tree, size / kPerFolder, kPerFolder) && ok; }, ok);
    qmbench::addPoints(chart, size, measured, size);
  }
  runner.setRounds(rounds);
  qmbench::summarize(runner, "scale: tree removal per file, 1M / 1k", chart);
  runner.note("trees of folders of 1,000 empty files on /dev/shm (tmpfs), a fresh tree made untimed before each "
              "removal; rm -rf runs as a process; goal: within 1.5");
  runner.chart("scale-tree-removal.svg", chart);
  if (!ok) runner.note("a tree could not be made or removed: the rows are not valid");
}
