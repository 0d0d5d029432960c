// qmbench: runs every registered case (or those whose name contains one of
// the arguments) and prints one row per measurement, in a table aligned once
// all have run.
//   qmbench [--rounds N] [--charts FOLDER] [case-name-part...]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bench.h"
#include "chart.h"

namespace qmbench {
namespace {

std::vector<std::pair<const char*, CaseFunction>>& registry() {
  static std::vector<std::pair<const char*, CaseFunction>> cases;
  return cases;
}

// The table is printed once every case has run, so that its columns can be
// as wide as the widest row: a case's name, a measured row or a note.
struct Line {
  enum Kind { kCase, kRow, kNote } kind;
  std::string text;  // the case's name, what was measured, or the note
  Measured figures;  // a row's
};

std::vector<Line>& table() {
  static std::vector<Line> lines;
  return lines;
}

// Printed width of UTF-8 text: one column per character.
size_t columns(const std::string& text) {
  size_t count = 0;
  for (unsigned char byte : text) count += (byte & 0xC0) != 0x80;
  return count;
}

std::string padded(const std::string& text, size_t width) {
  const size_t used = columns(text);
  return text + std::string(used < width ? width - used : 0, ' ');
}

// A figure with its decimals, or "-" for none (NaN).
std::string figure(double value, int decimals) {
  if (std::isnan(value)) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

void printTable() {
  const std::string heading = "what (ns per call, median)";
  size_t width = columns(heading);
  for (const Line& line : table())
    if (line.kind == Line::kRow) width = std::max(width, columns(line.text));
  std::printf("%s %12s %12s %8s\n", padded(heading, width).c_str(), "ours", "peer", "ratio");
  for (const Line& line : table()) {
    switch (line.kind) {
      case Line::kCase:
        std::printf("[%s]\n", line.text.c_str());
        break;
      case Line::kRow:
        std::printf("%s %12s %12s %8s\n", padded(line.text, width).c_str(), figure(line.figures.ours, 1).c_str(),
                    figure(line.figures.peer, 1).c_str(), figure(line.figures.ratio, 2).c_str());
        break;
      case Line::kNote:
        std::printf("  %s\n", line.text.c_str());
        break;
    }
  }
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

}  // namespace

Registration::Registration(const char* name, CaseFunction run) { registry().emplace_back(name, run); }

// A warm-up of each, then rounds: ours first in even rounds, the peer first
// in odd ones when alternate, so neither always runs on what the other left
// warm or cold.  The row has the medians of the times and of the rounds'
// ratios.
Measured measureRounds(const std::string& what, int rounds, bool alternate, const std::function<double()>& ours,
                       const std::function<double()>& peer) {
  ours();
  peer();
  std::vector<double> oursTimes, peerTimes, ratios;
  for (int round = 0; round < rounds; ++round) {
    double oursTime, peerTime;
    if (!alternate || round % 2 == 0) {
      oursTime = ours();
      peerTime = peer();
    } else {
      peerTime = peer();
      oursTime = ours();
    }
    oursTimes.push_back(oursTime);
    peerTimes.push_back(peerTime);
    ratios.push_back(peerTime / oursTime);
  }
  const Measured figures{median(oursTimes), median(peerTimes), median(ratios)};
  table().push_back({Line::kRow, what, figures});
  return figures;
}

Measured Runner::compare(const std::string& what, uint32_t callsPerRound, const Work& ours, const Work& peer) {
  return measureRounds(
      what, rounds_, alternate_, [&] { return nanosecondsPerCall(ours, callsPerRound); },
      [&] { return nanosecondsPerCall(peer, callsPerRound); });
}

Measured Runner::compareEach(const std::string& what, const Work& prepare, const Work& ours, const Work& peer) {
  const auto timed = [&](const Work& work) {
    prepare();
    return nanosecondsPerCall(work, 1);
  };
  return measureRounds(what, rounds_, alternate_, [&] { return timed(ours); }, [&] { return timed(peer); });
}

void Runner::row(const std::string& what, double ours, double peer, double last) {
  table().push_back({Line::kRow, what, {ours, peer, last}});
}

void Runner::note(const std::string& text) { table().push_back({Line::kNote, text}); }

void Runner::chart(const std::string& fileName, const Chart& chart) {
  if (chartFolder_.empty()) return;
  std::error_code failed;
  std::filesystem::create_directories(chartFolder_, failed);
  const std::string path = chartFolder_ + "/" + fileName;
  std::ofstream out(path);
  out << svgOf(chart);
  out.close();
  note(!failed && out ? "chart: " + path : "the chart " + path + " could not be written");
}

}  // namespace qmbench

int main(int argc, char** argv) {
  qmbench::Runner runner;
  std::vector<std::string> filters;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
      runner.setRounds(std::max(1, std::atoi(argv[++i])));
    else if (std::strcmp(argv[i], "--charts") == 0 && i + 1 < argc)
      runner.setChartFolder(argv[++i]);
    else
      filters.emplace_back(argv[i]);
  }
  const bool progress = isatty(STDERR_FILENO) != 0;
  for (const auto& [name, run] : qmbench::registry()) {
    const bool selected = filters.empty() || std::any_of(filters.begin(), filters.end(), [&](const std::string& f) {
                            return std::string(name).find(f) != std::string::npos;
                          });
    if (!selected) continue;
    if (progress) std::fprintf(stderr, "qmbench: running %s\n", name);
    qmbench::table().push_back({qmbench::Line::kCase, name});
    run(runner);
  }
  qmbench::printTable();
  return 0;
}
