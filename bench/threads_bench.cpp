// How the reference host and the library scale with threads: path
// expansion, directory listing and open/close on tmpfs, each on 8 and on 15
// threads at once against the same code on one thread, and the system calls
// of the listing and of the open/close alone, which bound them.  Ours is a batch of
// calls shared out over the threads, the peer the same batch on one thread,
// so the ratio is the throughput of the threads over that of one.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench.h"
#include "qmioe/dir.h"
#include "qmioe/file.h"
#include "qmioe/paths.h"

namespace {

constexpr unsigned kMostThreads = 15;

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

// One operation as thread `thread` does it, `calls` times.
using Operation = std::function<void(unsigned thread, uint32_t calls)>;

// The rows of one operation: callsEach per thread on 8 and on 15 threads
// against all of those calls on one thread (the one that runs the driver).
void scale(qmbench::Runner& runner, Crew& crew, const std::string& what, uint32_t callsEach,
           const Operation& operation) {
  for (unsigned threads : {8u, kMostThreads}) {
    auto ours = [&] { crew.run(threads, [&](unsigned thread) { operation(thread, callsEach); }); };
    auto peer = [&] { operation(kMostThreads, threads * callsEach); };
    runner.compare(what + ", " + std::to_string(threads) + " threads vs 1", 1, ours, peer);
  }
  runner.note(what + ": " + std::to_string(callsEach) + " calls per thread; ns per batch; ratio = throughput ratio");
}

}  // namespace

QMBENCH_CASE(threads) {
  qmbench::LoadedQmioe loaded;
  IoeExtension* ext = loaded.ext;
  if (ext == nullptr) {
    runner.note("qmioe could not be loaded: " + loaded.host.lastLoadError());
    return;
  }
  qmbench::TempFolder folder("threads", "/dev/shm");
  if (folder.path.empty()) {
    runner.note("no folder in /dev/shm");
    return;
  }
  Crew crew(kMostThreads);
  std::atomic<int> failures = 0;

  const std::u32string name = qmbench::bytesAsQMChar("docs/reports/2024/summary.txt");
  scale(runner, crew, "path expansion", 20000, [&](unsigned, uint32_t calls) {
    for (uint32_t i = 0; i < calls; ++i) {
      QMChar* expanded = nullptr;
      uint32_t length = 0;
      if (bkioeexpand_path(ext, reinterpret_cast<const QMChar*>(name.data()), static_cast<uint32_t>(name.size()),
                           &expanded, &length) != QM_OK)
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
  if (!made) {
    runner.note("cannot make the listed folder");
    return;
  }
  const std::u32string where = qmbench::bytesAsQMChar(listed);
  scale(runner, crew, "directory list", 10, [&](unsigned, uint32_t calls) {
    for (uint32_t i = 0; i < calls; ++i) {
      int64_t count = 0;
      QMStatus status = QM_OK;
      QMList* list = ext->directoryList(ext, reinterpret_cast<const QMChar*>(where.data()),
                                        static_cast<uint32_t>(where.size()), IOE_LIST_PATH, 0, &count, &status);
      if (list == nullptr || count != kMembers + 1) ++failures;
      if (list != nullptr) list->Destroy(list);
    }
  });

  // The system calls of a listing alone: how far the kernel itself scales.
  scale(runner, crew, "bare opendir + readdir + closedir", 10, [&](unsigned, uint32_t calls) {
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

  std::vector<std::u32string> files;
  for (unsigned thread = 0; thread <= kMostThreads; ++thread)
    files.push_back(qmbench::bytesAsQMChar(folder.path + "/file" + std::to_string(thread)));
  scale(runner, crew, "open, write 1 byte, close", 2000, [&](unsigned thread, uint32_t calls) {
    for (uint32_t i = 0; i < calls; ++i)
      if (!qmbench::openWriteClose(ext, files[thread], IOE_OPEN_OSPATH)) ++failures;
  });
  scale(runner, crew, "bare open + write 1 byte + fsync + close", 2000, [&](unsigned thread, uint32_t calls) {
    const std::string path = folder.path + "/bare" + std::to_string(thread);
    for (uint32_t i = 0; i < calls; ++i) {
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || write(fd, "x", 1) != 1 || fsync(fd) != 0) ++failures;
      if (fd >= 0 && close(fd) != 0) ++failures;
    }
  });
  runner.note("the bare rows: the system calls alone, the bound of the rows above them");
  runner.note("on " + std::to_string(std::thread::hardware_concurrency()) +
              " processors; goal: at least 5 with 8 threads, at least 1 with 15");
  if (failures != 0) runner.note("failures: " + std::to_string(failures.load()));
}
