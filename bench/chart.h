// Line charts of the scaling curves as SVG, by a small writer of our own:
// x on a log scale (the size), y linear from 0 (the cost per item), one
// line a series with a legend.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qmbench {

struct Series {
  std::string name;
  std::vector<std::pair<double, double>> points;  // (x, y), x above 0
};

struct Chart {
  std::string title, xLabel, yLabel;
  std::vector<std::pair<double, std::string>> xTicks;  // where on x, and its label
  std::vector<Series> series;
};

// The chart as a complete SVG document.
std::string svgOf(const Chart& chart);

}  // namespace qmbench
