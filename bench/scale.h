// What the scaling curves share: labels of sizes, a curve's growth and its
// summary row, the heap in use, and the trees and processes of the removal
// and copy curves.
#pragma once

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench.h"
#include "chart.h"
#include "qmioe/fs.h"

extern char** environ;

namespace qmbench {

// 1000 as "1k", 1000000 as "1M", others as they are.
inline std::string countLabel(double count) {
  char text[32];
  if (count >= 1e6 && std::fmod(count, 1e6) == 0)
    std::snprintf(text, sizeof text, "%gM", count / 1e6);
  else if (count >= 1e3 && std::fmod(count, 1e3) == 0)
    std::snprintf(text, sizeof text, "%gk", count / 1e3);
  else
    std::snprintf(text, sizeof text, "%g", count);
  return text;
}

// The cost per item at the curve's last point over that at its first.
inline double growth(const Series& series) {
  if (series.points.size() < 2) return NAN;
  return series.points.back().second / series.points.front().second;
}

// A size curve's summary row: ours's growth (the last number) and, when the
// chart has a peer, the peer's in the peer column.
inline void summarize(Runner& runner, const std::string& what, const Chart& chart) {
  const double ours = growth(chart.series.at(0));
  runner.row(what, ours, chart.series.size() > 1 ? growth(chart.series[1]) : NAN, ours);
}

// A row's figures as the points of ours (series 0) and the peer (series 1)
// at x, per item.
inline void addPoints(Chart& chart, double x, const Measured& measured, double items) {
  chart.series.at(0).points.emplace_back(x, measured.ours / items);
  chart.series.at(1).points.emplace_back(x, measured.peer / items);
}

// Bytes of memory in use: the heap's blocks in use (mallinfo2's uordblks)
// and every private data mapping that is not the heap's (the data size of
// /proc/self/statm less the heap's arenas), such as the host's slabs of
// records, which are mapped apart from malloc.  Only its changes tell
// anything; a mapping counts whole, used or not.
inline double memoryInUse() {
  const struct mallinfo2 info = mallinfo2();
  unsigned long pages[6] = {};
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%lu %lu %lu %lu %lu %lu", &pages[0], &pages[1], &pages[2], &pages[3], &pages[4],
                    &pages[5]) != 6)
      pages[5] = 0;
    std::fclose(statm);
  }
  const double data = static_cast<double>(pages[5]) * static_cast<double>(sysconf(_SC_PAGESIZE));
  return static_cast<double>(info.uordblks) + data - static_cast<double>(info.arena);
}

// Runs a program found on PATH with its arguments, as a user would, and
// waits for it; true when it exited with 0.
inline bool runProgram(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Makes root with `folders` folders of `filesPerFolder` empty files each.
inline bool makeTree(const std::string& root, int folders, int filesPerFolder) {
  if (mkdir(root.c_str(), 0777) != 0) return false;
  const int top = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (top < 0) return false;
  bool ok = true;
  for (int d = 0; d < folders && ok; ++d) {
    char folder[16];
    std::snprintf(folder, sizeof folder, "d%d", d);
    ok = mkdirat(top, folder, 0777) == 0;
    const int dir = ok ? openat(top, folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    ok = dir >= 0;
    for (int f = 0; f < filesPerFolder && ok; ++f) {
      char file[16];
      std::snprintf(file, sizeof file, "file-%d", f);
      const int fd = openat(dir, file, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      ok = fd >= 0;
      if (fd >= 0) close(fd);
    }
    if (dir >= 0) close(dir);
  }
  close(top);
  return ok;
}

// The row `what`: the removal of the tree at path through the extension
// against rm -rf, each on a fresh tree that make builds untimed; ok turns
// false when a step failed.
inline Measured compareRemoval(Runner& runner, const std::string& what, IoeExtension* ext, const std::string& path,
                               const Work& make, bool& ok) {
  const std::u32string name = bytesAsQMChar(path);
  return runner.compareEach(
      what, make,
      [&] {
        ok = ext->remove(ext, reinterpret_cast<const QMChar*>(name.data()), static_cast<uint32_t>(name.size()),
                         IOE_REMOVE_TREE) == QM_OK &&
             ok;
      },
      [&] { ok = runProgram({"rm", "-rf", path}) && ok; });
}

}  // namespace qmbench
