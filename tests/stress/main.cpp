// qmstress [SECONDS] [THREADS]: the concurrency stress as a program, for
// runs longer than the test's (60 seconds and 8 threads unless given).
// Exit status 0 when every check held, 1 when one failed, 2 for bad usage.
#include <cstdio>
#include <cstdlib>

#include "stress/workload.h"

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
  const qmstress::Report report = qmstress::run(seconds, static_cast<unsigned>(threads));
  std::printf("qmstress: %llu rounds, %llu shared opens (%llu refused as locked)\n",
              static_cast<unsigned long long>(report.rounds), static_cast<unsigned long long>(report.sharedOpens),
              static_cast<unsigned long long>(report.sharedRefused));
  for (const std::string& failure : report.failures) std::printf("FAILED: %s\n", failure.c_str());
  std::printf("qmstress: %s\n", report.failures.empty() ? "clean" : "FAILED");
  return report.failures.empty() ? 0 : 1;
}
