// The benchmark driver's SVG charts: x on a log scale, y from 0, every
// series drawn and named, text escaped, nothing undefined in the figures.
#include "chart.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Circle {
  double x, y;
};

std::vector<Circle> circles(const std::string& svg) {
  std::vector<Circle> found;
  const std::string cx = "<circle cx=\"", cy = "\" cy=\"";
  for (size_t at = svg.find(cx); at != std::string::npos; at = svg.find(cx, at + 1)) {
    const size_t y = svg.find(cy, at);
    if (y == std::string::npos) break;
    found.push_back(
        {std::strtod(svg.c_str() + at + cx.size(), nullptr), std::strtod(svg.c_str() + y + cy.size(), nullptr)});
  }
  return found;
}

size_t count(const std::string& text, const std::string& part) {
  size_t found = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

TEST(Chart, XIsLogarithmicAndYStartsAtZero) {
  const qmbench::Chart chart{"t", "x", "y", {{1, "1"}, {10, "10"}, {100, "100"}},
                             {{"ours", {{1, 0}, {10, 5}, {100, 10}}}}};
  const std::vector<Circle> points = circles(qmbench::svgOf(chart));
  ASSERT_EQ(points.size(), 3u);
  // 10 stands halfway between 1 and 100, as 5 between 0 and 10.
  EXPECT_NEAR(points[1].x, (points[0].x + points[2].x) / 2, 0.1);
  EXPECT_NEAR(points[1].y, (points[0].y + points[2].y) / 2, 0.1);
  EXPECT_LT(points[0].x, points[2].x);
  EXPECT_GT(points[0].y, points[2].y);  // SVG's y grows downwards
}

TEST(Chart, EverySeriesIsALineWithALegendEntry) {
  const qmbench::Chart chart{"Tree removal", "files", "ns per file", {{1000, "1k"}, {1e6, "1M"}},
                             {{"qmioe", {{1000, 5}, {1e6, 4}}}, {"rm -rf", {{1000, 8}, {1e4, 5}, {1e6, 4}}}}};
  const std::string svg = qmbench::svgOf(chart);
  EXPECT_EQ(count(svg, "<polyline"), 2u);
  EXPECT_EQ(circles(svg).size(), 5u);
  for (const char* text : {">qmioe<", ">rm -rf<", ">Tree removal<", ">1k<", ">1M<", ">ns per file<"})
    EXPECT_EQ(count(svg, text), 1u) << text;
  EXPECT_EQ(svg.rfind("</svg>\n"), svg.size() - 7);
}

// Text is escaped, and a chart whose figures are degenerate (one point, all
// zero) still has only finite coordinates.
TEST(Chart, TextIsEscapedAndFiguresStayFinite) {
  const qmbench::Chart charts[] = {
      {"read(8192) & memchr <fast>", "x \"size\"", "y", {}, {{"a & b", {{1000, 0}}}}},
      {"empty", "x", "y", {}, {{"none", {}}}},
      {"zeros", "x", "y", {}, {{"flat", {{1, 0}, {2, 0}}}}},
  };
  for (const qmbench::Chart& chart : charts) {
    const std::string svg = qmbench::svgOf(chart);
    EXPECT_EQ(svg.find("nan"), std::string::npos) << chart.title;
    EXPECT_EQ(svg.find("inf"), std::string::npos) << chart.title;
  }
  const std::string svg = qmbench::svgOf(charts[0]);
  EXPECT_NE(svg.find(">read(8192) &amp; memchr &lt;fast&gt;<"), std::string::npos);
  EXPECT_NE(svg.find(">a &amp; b<"), std::string::npos);
  EXPECT_NE(svg.find("x &quot;size&quot; (log scale)"), std::string::npos);
}

}  // namespace
