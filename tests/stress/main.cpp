// qmstress [SECONDS] [THREADS]: the concurrency stress as a program, for
// runs longer than the test's (60 seconds and 8 threads unless given).
// Exit status 0 when every check held, 1 when one failed, 2 for bad usage.
//
// A long run is made of runs of at most a minute, each with a host and an
// extension of its own and every check of its own.  The reference host
// keeps a record of each object it made until it goes (a closed file's two
// transcoders keep about a kilobyte each), so one host does not live through
// many minutes of 32 threads in the address space of a 32-bit process.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "stress/workload.h"

namespace {

constexpr double kLongestRun = 60;

}  // namespace

int main(int argc, char** argv) {
  double seconds = 60;
  long threads = 8;
  char* end = nullptr;
  if (argc > 3 || (argc > 1 && ((seconds = std::strtod(argv[1], &end)) <= 0 || *end != '\0')) ||
      (argc > 2 && ((threads = std::strtol(argv[2], &end, 10)) < 1 || threads > 1024 || *end != '\0'))) {
    std::fprintf(stderr, "usage: qmstress [SECONDS] [THREADS]\n");
    return 2;
  }
  std::printf("qmstress: %ld threads for %g s\n", threads, seconds);
  std::fflush(stdout);
  qmstress::Report total;
  for (double left = seconds; left > 0 && total.failures.empty(); left -= kLongestRun) {
    const qmstress::Report report = qmstress::run(std::min(left, kLongestRun), static_cast<unsigned>(threads));
    total.rounds += report.rounds;
    total.sharedOpens += report.sharedOpens;
    total.sharedRefused += report.sharedRefused;
    total.failures.insert(total.failures.end(), report.failures.begin(), report.failures.end());
  }
  std::printf("qmstress: %llu rounds, %llu shared opens (%llu refused as locked)\n",
              static_cast<unsigned long long>(total.rounds), static_cast<unsigned long long>(total.sharedOpens),
              static_cast<unsigned long long>(total.sharedRefused));
  for (const std::string& failure : total.failures) std::printf("FAILED: %s\n", failure.c_str());
  std::printf("qmstress: %s\n", total.failures.empty() ? "clean" : "FAILED");
  return total.failures.empty() ? 0 : 1;
}
