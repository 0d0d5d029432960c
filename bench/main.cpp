// qmbench: runs every registered case (or those whose name contains one of
// the arguments) and prints one row per measurement.
//   qmbench [--rounds N] [case-name-part...]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench.h"

namespace qmbench {
namespace {

std::vector<std::pair<const char*, CaseFunction>>& registry() {
  static std::vector<std::pair<const char*, CaseFunction>> cases;
  return cases;
}

double nanosecondsPerCall(const Work& work, uint32_t calls) {
  const auto start = std::chrono::steady_clock::now();
  for (uint32_t i = 0; i < calls; ++i) work();
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(end - start).count() / calls;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

void printRow(const std::string& what, double ours, double peer) {
  std::printf("%-44s %12.1f %12.1f %8.2f\n", what.c_str(), ours, peer, peer / ours);
  std::fflush(stdout);
}

}  // namespace

Registration::Registration(const char* name, CaseFunction run) { registry().emplace_back(name, run); }

void Runner::compare(const std::string& what, uint32_t callsPerRound, const Work& ours, const Work& peer) {
  nanosecondsPerCall(ours, callsPerRound);
  nanosecondsPerCall(peer, callsPerRound);
  std::vector<double> oursTimes, peerTimes;
  for (int round = 0; round < rounds_; ++round) {
    oursTimes.push_back(nanosecondsPerCall(ours, callsPerRound));
    peerTimes.push_back(nanosecondsPerCall(peer, callsPerRound));
  }
  printRow(what, median(oursTimes), median(peerTimes));
}

void Runner::compareEach(const std::string& what, const Work& prepare, const Work& ours, const Work& peer) {
  const auto timed = [&](const Work& work) {
    prepare();
    return nanosecondsPerCall(work, 1);
  };
  timed(ours);
  timed(peer);
  std::vector<double> oursTimes, peerTimes;
  for (int round = 0; round < rounds_; ++round) {
    oursTimes.push_back(timed(ours));
    peerTimes.push_back(timed(peer));
  }
  printRow(what, median(oursTimes), median(peerTimes));
}

void Runner::note(const std::string& text) { std::printf("  %s\n", text.c_str()); }

}  // namespace qmbench

int main(int argc, char** argv) {
  qmbench::Runner runner;
  std::vector<std::string> filters;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
      runner.setRounds(std::max(1, std::atoi(argv[++i])));
    else
      filters.emplace_back(argv[i]);
  }
  std::printf("%-44s %12s %12s %8s\n", "what (ns per call, median)", "ours", "peer", "ratio");
  for (const auto& [name, run] : qmbench::registry()) {
    const bool selected = filters.empty() || std::any_of(filters.begin(), filters.end(), [&](const std::string& f) {
                            return std::string(name).find(f) != std::string::npos;
                          });
    if (!selected) continue;
    std::printf("[%s]\n", name);
    run(runner);
  }
  return 0;
}
