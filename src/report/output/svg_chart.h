// Charts over passes as inline SVG, for a page that has no script: a
// series of values (thinned to what the plot's pixel columns can show),
// failure marks, and vertical lines at events such as a start.
#pragma once

#include <string>
#include <vector>

struct ChartPoint {
  double x;  // the pass, counted from 1
  double y;
};

// Something that happened at a pass: a failure, drawn as a triangle on the
// plot's top edge (a mark), or an event such as a start, drawn as a
// vertical line.
struct ChartEvent {
  double x;
  std::string kind;   // its CSS class: "err", "read-err", "start", "lost-save", ...
  std::string label;  // what a reader sees on hovering it
};

struct ChartSpec {
  std::string name;   // the chart's class and data-chart, [a-z-] only
  std::string title;  // "write throughput (MB/s)"
  double xMin = 1;    // where the axis begins: pass 1, unless the x is not a pass (0 bytes written)
  double xMax = 1;    // the last pass
  std::string xFirst, xLast;  // the x axis' end labels; "pass 1", "pass N" where empty
  std::vector<ChartPoint> points;  // by x
  bool yFromZero = true;  // otherwise the axis spans the points' range alone
  std::vector<ChartEvent> marks;
  std::vector<ChartEvent> lines;
  bool hasReference = false;  // a dashed horizontal line, e.g. the usual block
  double reference = 0;
  std::string referenceLabel;
  std::string empty;  // said in the plot where there are no points
};

// The chart's geometry: the whole SVG and the plot area inside it.
constexpr int kChartWidth = 560;
constexpr int kChartHeight = 120;
constexpr int kChartLeft = 56;   // room for the y axis' labels
constexpr int kChartRight = 8;
constexpr int kChartTop = 18;    // the title
constexpr int kChartBottom = 16; // the x axis' labels
constexpr int kChartColumns = kChartWidth - kChartLeft - kChartRight;

// At most two points per column of `columns` over [xMin, xMax]: the lowest
// and the highest of the column, in their order; all points where they fit.
std::vector<ChartPoint> ThinPoints(const std::vector<ChartPoint>& points, double xMin, double xMax, int columns);

// The column of x within [xMin, xMax] drawn in `columns` columns.
int ChartColumn(double x, double xMin, double xMax, int columns);

// One column's events of one kind, merged into one: the first's place and
// label, with the count of the others, so that every failure keeps a mark
// at its place however many there are. In the order of their first event.
struct MergedEvent {
  ChartEvent first;
  size_t count = 1;  // events merged into it
};
std::vector<MergedEvent> MergeEvents(const std::vector<ChartEvent>& events, double xMin, double xMax, int columns);

// Marks drawn one by one, each with its label; a chart with more draws
// each kind's as one path (its passes in data-passes), so that a failing
// board's page stays small.
constexpr size_t kTitledMarks = 64;

// The y axis' range of the chart: from 0 (or below, for negative values)
// with room for the marks above the highest point where yFromZero; else
// the points' and the reference's range with a margin, which stays at or
// above 0 where none of them is negative.
struct ChartRange {
  double lo, hi;  // lo < hi
};
ChartRange ChartYRange(const ChartSpec& spec);

// The chart as an <svg> element. Each mark is a path of class "mark KIND"
// whose data-passes lists the passes it marks (the first of each column).
std::string SvgChart(const ChartSpec& spec);

// A small chart without axes or marks, `width` by `height` pixels, its
// y axis from 0 to `yMax` (where it is 0 or less, to the points' highest),
// so that the sparklines of a rack drawn to one yMax compare.
std::string Sparkline(const std::vector<ChartPoint>& points, double xMax, int width, int height, double yMax = 0);
