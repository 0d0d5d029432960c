#include "stress/workload.h"

#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <thread>

#if defined(QMIOE_HELGRIND)
#include <valgrind/valgrind.h>
#endif

#include "qmhost/host.hpp"
#include "stress/round.h"
#include "stress/shared_folder.h"
#include "support/extension_fixture.h"
#include "support/open_descriptors.h"
#include "support/temp_dir.h"

namespace qmstress {

namespace {

// Rounds of the one-thread run; the threads run them over and over.
constexpr uint32_t kSeeds = 24;
// The extension numbers its unique names 1, 2, ... 65534, 0, 1, ...
constexpr uint32_t kSequenceCycle = 65535;
// A thread reports at most this many differences, so that one fault does
// not bury the others.
constexpr size_t kFailuresEach = 4;

// The first line where two traces part, for a report.
std::string firstDifference(const std::vector<std::string>& expected, const std::vector<std::string>& got) {
  size_t i = 0;
  while (i < expected.size() && i < got.size() && expected[i] == got[i]) ++i;
  auto line = [&](const std::vector<std::string>& trace) {
    return i < trace.size() ? "\"" + trace[i] + "\"" : std::string("(the end)");
  };
  return "line " + std::to_string(i) + ": " + line(got) + " where the one-thread run gave " + line(expected);
}

// The n unique names made since the extension was loaded hold each number
// exactly as often as the first n numbers of its cycle do, whichever thread
// asked for which: a number given twice at once, or skipped, shows.
void checkSequences(const std::vector<std::vector<uint32_t>>& sequences, std::vector<std::string>& failures) {
  std::vector<uint64_t> given(kSequenceCycle), due(kSequenceCycle);
  uint64_t names = 0;
  for (const std::vector<uint32_t>& list : sequences)
    for (uint32_t sequence : list) {
      ++names;
      if (sequence < kSequenceCycle) ++given[sequence];
    }
  for (uint64_t n = 1; n <= names; ++n) ++due[n % kSequenceCycle];
  for (uint32_t sequence = 0; sequence < kSequenceCycle; ++sequence)
    if (given[sequence] != due[sequence]) {
      failures.push_back("of " + std::to_string(names) + " unique names, " + std::to_string(given[sequence]) +
                         " have the number " + std::to_string(sequence) + ", not " + std::to_string(due[sequence]));
      return;
    }
}

void makeFolder(const std::string& path) { ::mkdir(path.c_str(), 0755); }

// Runs work(t) on threads 0 to count - 1 and returns when every one is
// done.  The threads end by meeting the caller at a pthread barrier, which
// helgrind takes as ordering all they did before what the caller does next.
// They are then joined; but under valgrind, whose helgrind (3.19, i386)
// fails an assertion of its own in every pthread_join, they are let go
// instead, as past the barrier they only return, and the barrier is kept
// to the end of the process, since they may still be leaving it.
void runCrew(unsigned count, const std::function<void(unsigned)>& work) {
  auto done = std::make_unique<pthread_barrier_t>();
  pthread_barrier_init(done.get(), nullptr, count + 1);
  std::vector<std::thread> crew;
  for (unsigned t = 0; t < count; ++t)
    crew.emplace_back([&work, barrier = done.get(), t] {
      work(t);
      pthread_barrier_wait(barrier);
    });
  pthread_barrier_wait(done.get());
#if defined(QMIOE_HELGRIND)
  if (RUNNING_ON_VALGRIND) {
    for (std::thread& thread : crew) thread.detach();
    done.release();
    return;
  }
#endif
  for (std::thread& thread : crew) thread.join();
  pthread_barrier_destroy(done.get());
}

}  // namespace

Report run(double seconds, unsigned threads) {
  Report report;
  qmtest::TempDir temp;
  qmhost::Host host;
  const qmhost::Census before = host.accounting().census();
  const size_t descriptors = qmtest::openDescriptors();
  IoeExtension* ext = qmtest::loadQmioe(host);
  if (ext == nullptr) {
    report.failures.push_back("qmioe could not be loaded: " + host.lastLoadError());
    return report;
  }
  std::unique_ptr<qmhost::Journal> journal = host.newJournal();
  ext->journal = journal->get();
  const qmhost::Census loaded = host.accounting().census();
  const size_t descriptorsLoaded = qmtest::openDescriptors();

  std::vector<std::vector<uint32_t>> sequences(threads + 1);  // the last: the one-thread run's

  // The one-thread run.
  std::vector<std::vector<std::string>> expected;
  const std::string single = temp / "single";
  makeFolder(single);
  for (uint32_t seed = 0; seed < kSeeds; ++seed) {
    const std::string folder = single + "/" + std::to_string(seed);
    makeFolder(folder);
    expected.push_back(Round(ext, folder, seed, sequences.back()).run());
    qmtest::removeTree(folder);
    for (const std::string& line : expected.back())
      if (line.compare(0, 6, "wrong:") == 0) report.failures.push_back("seed " + std::to_string(seed) + ": " + line);
  }

  const std::string sharedFolder = temp / "shared";
  makeFolder(sharedFolder);
  SharedFolder shared(sharedFolder);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::vector<std::vector<std::string>> failures(threads);
  std::atomic<uint64_t> rounds = 0;
  runCrew(threads, [&](unsigned t) {
      const std::string own = temp / ("thread" + std::to_string(t));
      makeFolder(own);
      std::mt19937 random(1000 + t);
      for (uint32_t i = 0; i == 0 || std::chrono::steady_clock::now() < deadline; ++i) {
        const uint32_t seed = (t * 7 + i) % kSeeds;
        const std::string folder = own + "/" + std::to_string(i);
        makeFolder(folder);
        const std::vector<std::string> trace = Round(ext, folder, seed, sequences[t]).run();
        qmtest::removeTree(folder);
        if (trace != expected[seed] && failures[t].size() < kFailuresEach)
          failures[t].push_back("thread " + std::to_string(t) + ", seed " + std::to_string(seed) + ", " +
                                firstDifference(expected[seed], trace));
        for (int visits = 0; visits < 4; ++visits)
          shared.visit(ext, random, "t" + std::to_string(t) + "." + std::to_string(i) + "." + std::to_string(visits));
        ++rounds;
      }
  });
  report.rounds = rounds;
  report.sharedOpens = shared.opens();
  report.sharedRefused = shared.refused();
  for (const std::vector<std::string>& list : failures)
    report.failures.insert(report.failures.end(), list.begin(), list.end());
  shared.finish(report.failures);

  checkSequences(sequences, report.failures);

  const qmhost::Census after = host.accounting().census();
  if (!after.sameLive(loaded))
    report.failures.push_back("the host holds other objects than before the work: before " +
                              qmhost::describe(loaded) + ", after " + qmhost::describe(after));
  if (qmtest::openDescriptors() != descriptorsLoaded)
    report.failures.push_back("descriptors open: " + std::to_string(qmtest::openDescriptors()) + ", before the work " +
                              std::to_string(descriptorsLoaded));
  for (const qmhost::JournalRecord& record : journal->records())
    report.failures.push_back("a system error was journaled: " + record.insertUtf8());

  ext->journal = nullptr;
  const QMStatus destroyed = ext->destroy(ext);
  if (destroyed != QM_OK) report.failures.push_back("the extension's destroy gave " + statusName(destroyed));
  const qmhost::Census end = host.accounting().census();
  if (!end.sameLive(before))
    report.failures.push_back("left alive after the extension: " + qmhost::describe(end));
  if (end.misuses != 0 || end.doubleDestroys != 0)
    report.failures.push_back("misuses " + std::to_string(end.misuses) + ", double destroys " +
                              std::to_string(end.doubleDestroys));
  if (qmtest::openDescriptors() != descriptors)
    report.failures.push_back("descriptors open after the extension: " + std::to_string(qmtest::openDescriptors()) +
                              ", at the start " + std::to_string(descriptors));
  return report;
}

}  // namespace qmstress