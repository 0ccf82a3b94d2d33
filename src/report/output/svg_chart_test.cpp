/*
 * Tests the SVG charts through what they return. Thinning is checked on the list of points, the y
 * axis on the range that ChartYRange gives, and the rest by searching the SVG's text for elements,
 * classes and escaped labels. Two tests use 10000 passes, so that many share one pixel column and
 * merging has to happen. The last test goes the longer way: it writes a settings file, reads it
 * back with ReportFile and takes the chart's spec from FillEndChart.
 */
#include "svg_chart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "board_charts.h"
#include "test_dir.h"

namespace {

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(SvgChartTest, ThinningKeepsEachColumnsExtremes) {
  std::vector<ChartPoint> points;
  // The usual values cycle through 19, 18 and 20, so the two values set below are the extremes of
  // whichever column they fall in.
  for (int p = 1; p <= 10000; ++p) points.push_back({static_cast<double>(p), 20.0 - (p % 3)});
  // Passes count from 1 and indexes from 0: index 4999 is pass 5000, and index 7000 is pass 7001.
  points[4999].y = 1;   // one slow pass
  points[7000].y = 90;  // one quick one
  const std::vector<ChartPoint> thin = ThinPoints(points, 1, 10000, 100);
  EXPECT_LE(thin.size(), 200u);
  const auto has = [&thin](double x, double y) {
    return std::any_of(thin.begin(), thin.end(), [&](const ChartPoint& p) { return p.x == x && p.y == y; });
  };
  EXPECT_TRUE(has(5000, 1));
  EXPECT_TRUE(has(7001, 90));
  EXPECT_TRUE(std::is_sorted(thin.begin(), thin.end(), [](const ChartPoint& a, const ChartPoint& b) { return a.x < b.x; }));
  // Where they fit, every point stays.
  EXPECT_EQ(ThinPoints({{1, 2}, {2, 3}, {3, 1}}, 1, 3, 100).size(), 3u);
}

TEST(SvgChartTest, EveryFailureKeepsAMarkAtItsPass) {
  ChartSpec spec;
  spec.name = "bad";
  spec.title = "bad blocks per pass";
  spec.xMax = 10000;
  for (int p = 1; p <= 10000; ++p) spec.points.push_back({static_cast<double>(p), p > 6000 ? 5.0 : 0.0});
  // Every third pass from 6001 to 10000 gives 1334 marks, far beyond kTitledMarks, so the marks
  // are drawn as one path for each kind. The plot has 560 - 56 - 8 = 496 columns for 10000 passes,
  // about 20 passes each, so several marks share a column.
  for (int p = 6001; p <= 10000; p += 3) spec.marks.push_back({static_cast<double>(p), "read-err", "pass"});
  spec.marks.push_back({2, "exception", "pass 2: exception"});
  const std::string svg = SvgChart(spec);
  // Each failure's pixel column holds a mark of its kind.
  std::set<int> columns;
  const std::string key = "class=\"mark read-err\" data-passes=\"";
  const size_t at = svg.find(key);
  ASSERT_NE(at, std::string::npos) << svg;
  const std::string passes = svg.substr(at + key.size(), svg.find('"', at + key.size()) - at - key.size());
  for (size_t k = 0; k < passes.size();) {
    // After the last number find returns npos, which min turns into the end of the list; k then
    // passes the size and the loop ends.
    const size_t end = std::min(passes.find(' ', k), passes.size());
    columns.insert(ChartColumn(std::stod(passes.substr(k, end - k)), 1, 10000, kChartColumns));
    k = end + 1;
  }
  // Compared by column and not by pass, because data-passes names just the first pass of each
  // column: a later failure counts as kept where its column is listed.
  for (const ChartEvent& m : spec.marks) {
    if (m.kind == "read-err") {
      EXPECT_EQ(columns.count(ChartColumn(m.x, 1, 10000, kChartColumns)), 1u) << m.x;
    }
  }
  // The single exception is not swallowed by the read errs, since events merge within their own
  // kind.
  EXPECT_NE(svg.find("class=\"mark exception\" data-passes=\"2\""), std::string::npos);
  // Thinned: the page of a long run stays small.
  EXPECT_LT(svg.size(), 12000u);
}

TEST(SvgChartTest, FewMarksCarryTheirOwnLabelAndTextIsEscaped) {
  ChartSpec spec;
  spec.name = "fill-end";
  spec.title = "fill <end>";
  spec.xMax = 12;
  spec.points = {{1, 13753}, {2, 13753}, {10, 512}};
  spec.marks = {{10, "err", "pass 10: err at block 512 <b>"}};
  spec.lines = {{0.5, "start", "start"}, {6.5, "lost-save", "lost save & more"}};
  const std::string svg = SvgChart(spec);
  EXPECT_NE(svg.find("<path class=\"mark err\" data-passes=\"10\""), std::string::npos) << svg;
  EXPECT_NE(svg.find("<title>pass 10: err at block 512 &lt;b&gt;</title>"), std::string::npos) << svg;
  EXPECT_NE(svg.find("<title>fill &lt;end&gt;</title>"), std::string::npos);
  EXPECT_NE(svg.find("<line class=\"event lost-save\""), std::string::npos);
  // The mark's label contains a <b>, so this fails if the label reaches any place in the SVG
  // unescaped.
  EXPECT_EQ(svg.find("<b>"), std::string::npos);
  EXPECT_EQ(Count(svg, "<svg"), 1u);
}

TEST(SvgChartTest, AnAxisOfValuesNeverNegativeStaysAtOrAboveZero) {
  // The expected bottoms show a margin of a twentieth of the span: 1 to 3 gives 1 - 0.1 = 0.9, and
  // -10 to 10 gives -10 - 1 = -11. For 0 to 1326540 the same margin is 66327, which has to be cut
  // off at 0.
  static const struct {
    const char* name;
    std::vector<ChartPoint> points;
    bool yFromZero;
    double lo;  // the axis' expected bottom
  } cases[] = {
      // A fill refused at the open (block 0) among fills ending at the reserve:
      // the margin below 0 once drew an axis from -66327.
      {"0 among 1326540", {{1, 1326540}, {2, 0}, {3, 1326540}}, false, 0},
      {"a level series at 0", {{1, 0}, {2, 0}}, false, 0},
      {"a level series at 0 from zero", {{1, 0}, {2, 0}}, true, 0},
      {"small values", {{1, 1}, {2, 3}}, false, 0.9},
      {"negative values may go below", {{1, -10}, {2, 10}}, false, -11},
  };
  for (const auto& c : cases) {
    ChartSpec spec;
    spec.name = "test";
    spec.xMax = 3;
    spec.points = c.points;
    spec.yFromZero = c.yFromZero;
    const ChartRange range = ChartYRange(spec);
    EXPECT_DOUBLE_EQ(range.lo, c.lo) << c.name;
    EXPECT_GT(range.hi, range.lo) << c.name;
    const std::string svg = SvgChart(spec);
    // The label sought is the one at the plot's bottom, y = 120 - 16 = 104, with a minus sign as
    // its first character. Comparing the two booleans checks both ways: no minus where lo is 0 or
    // more, and a minus where it is below.
    EXPECT_EQ(svg.find("class=\"axis\" x=\"52\" y=\"104\" text-anchor=\"end\">-") == std::string::npos, c.lo >= 0)
        << c.name << ": " << svg;
  }
}

TEST(SvgChartTest, TheFillEndChartStartsAtZeroSoThatJitterAtTheReserveStaysFlat) {
  // Fills ending within 3 blocks of 1413000, as on a healthy ext4 board.
  std::string keyed = "[RUN]\n";
  for (int p = 1; p <= 50; ++p) {
    char line[96];
    // Each pass writes two entries, the refusal and then its count: pass 1 has entries 0 and 1,
    // pass 2 has 2 and 3. The blocks run from 1412997 to 1413003.
    snprintf(line, sizeof line, "%04d = NF test err: %d\n%03d = NF Test Times: %d\n", 2 * (p - 1), 1412997 + p % 7,
             2 * p - 1, p);
    keyed += line;
  }
  TestDir dir;
  WriteFile(dir.Path("s.ini"), keyed);
  const ChartSpec spec = FillEndChart(ReportFile(dir.Path("s.ini")));
  ASSERT_EQ(spec.points.size(), 50u);
  const ChartRange range = ChartYRange(spec);
  EXPECT_EQ(range.lo, 0);
  EXPECT_GE(range.hi, 1413003);
  // The jitter of 6 blocks is less than a pixel of the plot's height.
  EXPECT_LT(6 / (range.hi - range.lo) * (kChartHeight - kChartTop - kChartBottom), 1.0);
  EXPECT_TRUE(spec.hasReference);
  // Of the 50 sorted blocks, 1413000 holds places 23 to 29 and so is the median; the most frequent
  // is 1412998, with 8 against 7 for each other.
  EXPECT_EQ(spec.reference, 1413000);
}

}  // namespace
