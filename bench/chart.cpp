#include "chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace qmbench {
namespace {

constexpr double kWidth = 820, kHeight = 420;
// The plot area; the legend stands to its right.
constexpr double kLeft = 80, kRight = 560, kTop = 50, kBottom = 350;
constexpr const char* kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e"};

std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// A step of 1, 2 or 5 times a power of ten that cuts 0 to top into about
// five parts.
double tickStep(double top) {
  const double rough = top / 5;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (double factor : {1.0, 2.0, 5.0})
    if (factor * power >= rough) return factor * power;
  return 10 * power;
}

std::string text(double x, double y, const std::string& anchor, const std::string& content,
                 const std::string& extra = "") {
  return "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" text-anchor=\"" + anchor + "\"" + extra + ">" +
         escaped(content) + "</text>\n";
}

std::string line(double x1, double y1, double x2, double y2, const std::string& style) {
  return "<line x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" + number(x2) + "\" y2=\"" + number(y2) +
         "\" " + style + "/>\n";
}

}  // namespace

std::string svgOf(const Chart& chart) {
  double xLow = std::numeric_limits<double>::infinity(), xHigh = 0, yHigh = 0;
  for (const Series& series : chart.series)
    for (const auto& [x, y] : series.points) {
      xLow = std::min(xLow, x);
      xHigh = std::max(xHigh, x);
      yHigh = std::max(yHigh, y);
    }
  for (const auto& tick : chart.xTicks) {
    xLow = std::min(xLow, tick.first);
    xHigh = std::max(xHigh, tick.first);
  }
  if (!(xLow > 0)) xLow = 1;
  if (!(xHigh > xLow)) xHigh = xLow * 10;
  if (!(yHigh > 0)) yHigh = 1;
  const double step = tickStep(yHigh * 1.05);
  const double yTop = std::ceil(yHigh * 1.05 / step) * step;
  const double logLow = std::log10(xLow), logSpan = std::log10(xHigh) - logLow;
  const auto px = [&](double x) { return kLeft + (std::log10(x) - logLow) / logSpan * (kRight - kLeft); };
  const auto py = [&](double y) { return kBottom - y / yTop * (kBottom - kTop); };

  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    number(kWidth) + "\" height=\"" + number(kHeight) + "\" viewBox=\"0 0 " + number(kWidth) + " " +
                    number(kHeight) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg += text(kWidth / 2, 24, "middle", chart.title, " font-size=\"15\"");
  // The grid and the y axis's ticks.
  for (double y = 0; y <= yTop + step / 2; y += step) {
    svg += line(kLeft, py(y), kRight, py(y), "stroke=\"#dddddd\"");
    char label[32];
    std::snprintf(label, sizeof label, "%g", y);
    svg += text(kLeft - 6, py(y) + 4, "end", label);
  }
  for (const auto& [x, label] : chart.xTicks) {
    svg += line(px(x), kBottom, px(x), kBottom + 5, "stroke=\"black\"");
    svg += text(px(x), kBottom + 18, "middle", label);
  }
  svg += line(kLeft, kBottom, kRight, kBottom, "stroke=\"black\"");
  svg += line(kLeft, kTop, kLeft, kBottom, "stroke=\"black\"");
  svg += text((kLeft + kRight) / 2, kBottom + 40, "middle", chart.xLabel + " (log scale)");
  svg += text(20, (kTop + kBottom) / 2, "middle", chart.yLabel,
              " transform=\"rotate(-90 20 " + number((kTop + kBottom) / 2) + ")\"");
  // One line and its points a series, and its entry in the legend.
  for (size_t i = 0; i < chart.series.size(); ++i) {
    const Series& series = chart.series[i];
    const std::string colour = kColours[i % std::size(kColours)];
    std::string points;
    for (const auto& [x, y] : series.points) points += number(px(x)) + "," + number(py(y)) + " ";
    svg += "<polyline fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"2\" points=\"" + points + "\"/>\n";
    for (const auto& [x, y] : series.points)
      svg += "<circle cx=\"" + number(px(x)) + "\" cy=\"" + number(py(y)) + "\" r=\"3\" fill=\"" + colour + "\"/>\n";
    const double entry = kTop + 10 + 20 * static_cast<double>(i);
    svg += line(kRight + 20, entry, kRight + 44, entry, "stroke=\"" + colour + "\" stroke-width=\"2\"");
    svg += text(kRight + 50, entry + 4, "start", series.name);
  }
  return svg + "</svg>\n";
}

}  // namespace qmbench
