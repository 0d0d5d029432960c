// How a variable read grows with the file: the buffered reader over 1 MiB,
// 64 MiB and 1 GiB of lines; and, since a buffered file cannot be
// positioned, the unbuffered reader over 1 MiB and over the last 64 MiB of
// a 6 GiB sparse file, reached with the file's point (an offset past
// 4 GiB).  Each against read(8192) + memchr over the same bytes.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "bench.h"
#include "chart.h"
#include "qmioe/file.h"
#include "record_files.h"
#include "scale.h"

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

struct Point {
  const char* label;
  uint64_t fileBytes;  // where the lines end, about
  uint64_t from;       // where the read starts; before it a hole
  uint32_t buffered;
  int rounds;
};

constexpr Point kPoints[] = {
    {"1 MiB", kMiB, 0, 1, 15},
    {"64 MiB", 64 * kMiB, 0, 1, 7},
    {"1 GiB", 1024 * kMiB, 0, 1, 3},
    {"1 MiB", kMiB, 0, 0, 7},
    {"6 GiB tail", 6144 * kMiB, 6144 * kMiB - 64 * kMiB, 0, 3},
};

volatile uint64_t sink;

}  // namespace

QMBENCH_CASE(scale_variable_read) {
  qmbench::LoadedQmioe loaded;
  IoeExtension* ext = loaded.orNote(runner);
  if (ext == nullptr) return;
  qmbench::TempFolder folder("scale-read", "/tmp");
  if (folder.path.empty()) {
    runner.note("no folder in /tmp");
    return;
  }
  std::string chunk;
  for (const std::string& line : qmbench::makeLines(4096, 21)) chunk += line + "\n";
  qmbench::Files files(ext);
  // One chart a reader: [1] the buffered, [0] the unbuffered; the peer's
  // points are measured beside each.
  qmbench::Chart charts[2] = {
      {"Variable read, unbuffered, the tail reached with point", "file size", "ns per byte", {},
       {{"qmioe, unbuffered + point", {}}, {"lseek + read(8192) + memchr", {}}}},
      {"Buffered variable read", "file size", "ns per byte", {}, {{"qmioe, buffered", {}}, {"read(8192) + memchr", {}}}},
  };
  int failures = 0;
  const int rounds = runner.rounds();
  const std::string name = folder.path + "/lines";
  for (const Point& point : kPoints) {
    if (!qmbench::writeRepeated(name, chunk, point.fileBytes - point.from, point.from)) {
      runner.note(std::string("could not write the file of ") + point.label);
      break;
    }
    sync();  // what the write left dirty goes out before the rounds, not during them
    const uint64_t bytes = (point.fileBytes - point.from + chunk.size() - 1) / chunk.size() * chunk.size();
    uint64_t delivered = 0, lineEnds = 0;
    const auto ours = [&] {
      IoeFile* file = files.open(name, IOE_ACCESS_INPUT, IOE_RECFM_VARIABLE, 256, QM_ENC_UTF8, QM_ENC_UTF8,
                                 point.buffered);
      if (file == nullptr) return;
      uint64_t position = point.from;
      if (point.from != 0 && file->point(file, &position, 0) != QM_OK) ++failures;
      delivered = qmbench::readThrough(file, 0);
      file->close(file);
    };
    const auto peer = [&] { lineEnds = qmbench::memchrLines(name, 8192, point.from); };
    runner.setRounds(std::min(rounds, point.rounds));
    const qmbench::Measured measured = runner.compare(std::string("variable read, ") + point.label +
                                                          (point.buffered ? ", buffered" : ", unbuffered") +
                                                          (point.from != 0 ? " + point" : "") +
                                                          ", vs read(8192) + memchr",
                                                      1, ours, peer);
    // Every byte read is a record's or a line end's.
    if (delivered + lineEnds != bytes) ++failures;
    sink = delivered;
    const auto x = static_cast<double>(point.fileBytes);
    qmbench::addPoints(charts[point.buffered], x, measured, static_cast<double>(bytes));
    charts[point.buffered].xTicks.emplace_back(x, point.label);
  }
  runner.setRounds(rounds);
  qmbench::summarize(runner, "scale: variable read per byte, 6 GiB tail / 1 MiB", charts[0]);
  qmbench::summarize(runner, "scale: buffered variable read per byte, 1 GiB / 1 MiB", charts[1]);
  runner.note("lines of 40-80 bytes, UTF-8 read as UTF-8 into 256-byte records, in files on /tmp (disk, read from "
              "the page cache); the tail: the file is a hole up to 64 MiB before 6 GiB, ours points there (point "
              "refuses a buffered file, so the unbuffered reader reads it, against its own 1 MiB point), the peer "
              "seeks there; summary rows: ours and the peer's cost per byte at the large size over that at 1 MiB; "
              "goal: within 1.5");
  runner.chart("scale-variable-read.svg", charts[1]);
  runner.chart("scale-variable-read-tail.svg", charts[0]);
  if (failures != 0 || files.failures != 0) runner.note("failures: " + std::to_string(failures + files.failures));
}
