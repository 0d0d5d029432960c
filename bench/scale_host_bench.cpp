// How much memory the reference host keeps for each file opened and
// closed: after 1,000 and after 100,000 opens and closes.
#include <cmath>
#include <string>

#include "bench.h"
#include "chart.h"
#include "scale.h"

QMBENCH_CASE(scale_host_memory) {
  qmbench::LoadedQmioe loaded;
  IoeExtension* ext = loaded.orNote(runner);
  if (ext == nullptr) return;
  const qmbench::TempFolder folder("scale-host", "/dev/shm");
  if (folder.path.empty()) {
    runner.note("no folder in /dev/shm");
    return;
  }
  const std::u32string file = qmbench::bytesAsQMChar(folder.path + "/file");
  int failures = 0;
  const auto openAndClose = [&](int times) {
    for (int i = 0; i < times; ++i)
      if (!qmbench::openWriteClose(ext, file, IOE_OPEN_OSPATH)) ++failures;
  };
  openAndClose(1000);  // warm-up: the heap's free lists and the host's tables
  qmbench::Chart chart{"Memory the host keeps per file opened and closed", "opens and closes", "bytes per open", {},
                       {{"reference host", {}}}};
  for (int opens : {1000, 100000}) {
    const double before = qmbench::memoryInUse();
    openAndClose(opens);
    const double perOpen = (qmbench::memoryInUse() - before) / opens;
    runner.row("host bytes kept per open, " + qmbench::countLabel(opens) + " opens and closes", perOpen, NAN, perOpen);
    chart.series[0].points.emplace_back(opens, perOpen);
    chart.xTicks.emplace_back(opens, qmbench::countLabel(opens));
  }
  const double last = chart.series[0].points.back().second;
  runner.row("scale: host bytes kept per open, 100k", last, NAN, last);
  runner.note("binary output opens of one file on /dev/shm, one byte written, closed; the memory in use after them "
              "less before, per open, after a warm-up of 1,000: the heap's blocks in use (mallinfo2) and the private "
              "mappings apart from the heap (the host's slabs of records; a slab counts whole once mapped, so the "
              "1k point is coarse); goal: at most 64");
  runner.chart("scale-host-memory.svg", chart);
  if (failures != 0) runner.note("failures: " + std::to_string(failures));
}
