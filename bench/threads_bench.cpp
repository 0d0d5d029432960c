// How the reference host and the library scale with threads: path
// expansion, the listing of a folder of 5,000 entries, open + write + close
// on tmpfs (each thread in its own folder) and %.17g, each on 1, 2, 4, 8
// threads and on as many as there are processors, against the same code on
// one thread; and the system calls of the listing and of the open/close
// alone, which bound them, on 8 threads and on all.  Ours is a batch of
// calls shared out over the threads, the peer the same batch on one thread,
// so the ratio is the throughput of the threads over that of one.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench.h"
#include "chart.h"
#include "qmioe/dir.h"
#include "qmioe/file.h"
#include "qmioe/format.h"
#include "qmioe/paths.h"
#include "scale.h"

namespace {

const unsigned kProcessors = std::max(1u, std::thread::hardware_concurrency());
// The crew: enough for the 8-thread point on any machine.
const unsigned kMostThreads = std::max(8u, kProcessors);

// Threads made once that run a job together: run(count, job) has threads
// 0 to count - 1 each call job(thread) and returns when all are done.
class Crew {
 public:
  explicit Crew(unsigned size) : start_(size + 1), done_(size + 1) {
    for (unsigned i = 0; i < size; ++i)
      threads_.emplace_back([this, i] {
        for (;;) {
          start_.arrive_and_wait();
          if (stop_) return;
          if (i < count_) job_(i);
          done_.arrive_and_wait();
        }
      });
  }
  ~Crew() {
    stop_ = true;
    start_.arrive_and_wait();
    for (std::thread& thread : threads_) thread.join();
  }
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  void run(unsigned count, const std::function<void(unsigned)>& job) {
    count_ = count;
    job_ = job;
    start_.arrive_and_wait();
    done_.arrive_and_wait();
  }

 private:
  std::barrier<> start_, done_;
  std::vector<std::thread> threads_;
  std::function<void(unsigned)> job_;
  unsigned count_ = 0;
  bool stop_ = false;
};

// One operation as thread `thread` does it, `calls` times; thread
// kMostThreads is the driver's own, which runs the peer.
using Operation = std::function<void(unsigned thread, uint32_t calls)>;

// The rows "<what>, N threads vs 1": callsEach per thread on each of
// threadCounts threads at once against all of those calls on the driver's
// thread.  Returns their chart (ns per call: the threads' batch over its
// calls, the one thread's) and the rows' figures.
struct Scaled {
  qmbench::Chart chart;
  std::vector<qmbench::Measured> rows;
};

Scaled scale(qmbench::Runner& runner, Crew& crew, const std::string& what, uint32_t callsEach,
             const std::vector<unsigned>& threadCounts, const Operation& operation) {
  Scaled scaled{{what + ", threads against one thread",
                 "threads",
                 "ns per call (batch time / calls)",
                 {},
                 {{"qmioe, N threads", {}}, {"one thread", {}}}},
                {}};
  for (unsigned threads : threadCounts) {
    auto ours = [&] { crew.run(threads, [&](unsigned thread) { operation(thread, callsEach); }); };
    auto peer = [&] { operation(kMostThreads, threads * callsEach); };
    const qmbench::Measured measured =
        runner.compare(what + ", " + std::to_string(threads) + (threads == 1 ? " thread" : " threads") + " vs 1", 1,
                       ours, peer);
    const double calls = static_cast<double>(threads) * callsEach;
    qmbench::addPoints(scaled.chart, threads, measured, calls);
    scaled.chart.xTicks.emplace_back(threads, std::to_string(threads));
    scaled.rows.push_back(measured);
  }
  runner.note(what + ": " + std::to_string(callsEach) + " calls per thread; ns per batch; ratio = throughput ratio");
  return scaled;
}

// A thread curve: its rows, its summary row (the throughput ratio at 8
// threads, and at all processors in the peer column) and its chart.
void curve(qmbench::Runner& runner, Crew& crew, const std::string& what, const std::string& summary,
           const std::string& fileName, uint32_t callsEach, const Operation& operation) {
  std::vector<unsigned> counts = {1, 2, 4, 8};
  if (kProcessors != 8) counts.push_back(kProcessors);
  std::sort(counts.begin(), counts.end());
  counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
  const Scaled scaled = scale(runner, crew, what, callsEach, counts, operation);
  const auto eight = std::find(counts.begin(), counts.end(), 8u) - counts.begin();
  runner.row("scale: " + summary + " throughput, 8 threads / 1", scaled.rows[eight].ratio, scaled.rows.back().ratio,
             scaled.rows[eight].ratio);
  runner.chart(fileName, scaled.chart);
}

}  // namespace

QMBENCH_CASE(scale_threads) {
  qmbench::LoadedQmioe loaded;
  IoeExtension* ext = loaded.orNote(runner);
  if (ext == nullptr) return;
  qmbench::TempFolder folder("threads", "/dev/shm");
  if (folder.path.empty()) {
    runner.note("no folder in /dev/shm");
    return;
  }
  Crew crew(kMostThreads);
  std::atomic<int> failures = 0;

  const std::u32string name = qmbench::bytesAsQMChar("docs/reports/2024/summary.txt");
  curve(runner, crew, "path expansion", "expansion", "scale-threads-expansion.svg", 20000,
        [&](unsigned, uint32_t calls) {
          for (uint32_t i = 0; i < calls; ++i) {
            QMChar* expanded = nullptr;
            uint32_t length = 0;
            if (bkioeexpand_path(ext, reinterpret_cast<const QMChar*>(name.data()),
                                 static_cast<uint32_t>(name.size()), &expanded, &length) != QM_OK)
              ++failures;
            if (expanded != nullptr) bkioeexpand_path_free(ext->pool, expanded);
          }
        });

  constexpr int kMembers = 5000;
  const std::string listed = folder.path + "/listed";
  bool made = mkdir(listed.c_str(), 0755) == 0;
  for (int i = 0; made && i < kMembers; ++i) {
    char member[32];
    std::snprintf(member, sizeof member, "/member%05d", i);
    const int fd = open((listed + member).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    made = fd >= 0 && close(fd) == 0;
  }
  // Each thread opens its file in a folder of its own, as a program whose
  // threads each have their own work would.
  std::vector<std::string> own;
  for (unsigned thread = 0; made && thread <= kMostThreads; ++thread) {
    own.push_back(folder.path + "/thread" + std::to_string(thread));
    made = mkdir(own.back().c_str(), 0755) == 0;
  }
  if (!made) {
    runner.note("cannot make the folders");
    return;
  }
  const std::u32string where = qmbench::bytesAsQMChar(listed);
  curve(runner, crew, "directory list", "listing", "scale-threads-listing.svg", 10, [&](unsigned, uint32_t calls) {
    for (uint32_t i = 0; i < calls; ++i) {
      int64_t count = 0;
      QMStatus status = QM_OK;
      QMList* list = ext->directoryList(ext, reinterpret_cast<const QMChar*>(where.data()),
                                        static_cast<uint32_t>(where.size()), IOE_LIST_PATH, 0, &count, &status);
      if (list == nullptr || count != kMembers + 1) ++failures;
      if (list != nullptr) list->Destroy(list);
    }
  });

  std::vector<std::u32string> files;
  for (const std::string& path : own) files.push_back(qmbench::bytesAsQMChar(path + "/file"));
  curve(runner, crew, "open, write 1 byte, close", "open", "scale-threads-open.svg", 2000,
        [&](unsigned thread, uint32_t calls) {
          for (uint32_t i = 0; i < calls; ++i)
            if (!qmbench::openWriteClose(ext, files[thread], IOE_OPEN_OSPATH)) ++failures;
        });

  const std::u32string directive = qmbench::bytesAsQMChar("%.17g");
  // Every thread formats the same values, so that no thread's batch costs
  // more than another's: the batch ends with its slowest thread.
  curve(runner, crew, "format %.17g", "format", "scale-threads-format.svg", 200000, [&](unsigned, uint32_t calls) {
    QMChar out[64];
    for (uint32_t i = 0; i < calls; ++i) {
      int32_t length = 0;
      const double value = (static_cast<double>(i % 4096) + 0.1) * 1.0e-3;
      if (qmzFormatBuff(nullptr, reinterpret_cast<const QMChar*>(directive.data()),
                        static_cast<int32_t>(directive.size()), out, 64, &length, value) != QM_OK)
        ++failures;
    }
  });

  // The system calls of a listing and of an open alone: how far the kernel
  // itself scales; and the open without its truncation, whose freeing and
  // new page each time is the kernel's work that scales least on tmpfs.
  const std::vector<unsigned> bound = {8u, kProcessors};
  scale(runner, crew, "open for update (no truncation), write 1 byte, close", 2000, bound,
        [&](unsigned thread, uint32_t calls) {
          for (uint32_t i = 0; i < calls; ++i)
            if (!qmbench::openWriteClose(ext, files[thread], IOE_OPEN_OSPATH, IOE_ACCESS_UPDATE)) ++failures;
        });
  scale(runner, crew, "bare opendir + readdir + closedir", 10, bound, [&](unsigned, uint32_t calls) {
    for (uint32_t i = 0; i < calls; ++i) {
      DIR* stream = opendir(listed.c_str());
      if (stream == nullptr) {
        ++failures;
        continue;
      }
      int count = 0;
      while (readdir(stream) != nullptr) ++count;
      closedir(stream);
      if (count != kMembers + 2) ++failures;
    }
  });
  scale(runner, crew, "bare open + write 1 byte + fsync + close", 2000, bound, [&](unsigned thread, uint32_t calls) {
    const std::string path = own[thread] + "/bare";
    for (uint32_t i = 0; i < calls; ++i) {
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || write(fd, "x", 1) != 1 || fsync(fd) != 0) ++failures;
      if (fd >= 0 && close(fd) != 0) ++failures;
    }
  });
  // Arithmetic alone, in registers: how far the processors themselves
  // scale, the bound of the format's row.
  std::vector<uint32_t> sinks(kMostThreads + 1);
  scale(runner, crew, "bare arithmetic loop", 20000000, bound, [&](unsigned thread, uint32_t calls) {
    uint32_t x = 2463534242u + thread;
    for (uint32_t i = 0; i < calls; ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
    }
    sinks[thread] = x;
  });
  runner.note("the bare rows: the system calls or the arithmetic alone, the bound of the rows above them; the "
              "folders on /dev/shm (tmpfs), the opened files each in its thread's own folder");
  runner.note("summary rows: the throughput ratio at 8 threads (and in the peer column at " +
              std::to_string(kProcessors) + "), on " + std::to_string(kProcessors) +
              " processors; goal: at least 5 with 8 threads, at least 1 with all");
  if (failures != 0) runner.note("failures: " + std::to_string(failures.load()));
}
