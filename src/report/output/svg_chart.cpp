/*
 * Builds charts as SVG markup, appended piece by piece to one string that the caller gets back.
 * SvgChart first fixes a scale from the points and the reference, then writes the frame and axis
 * labels, the event lines, the reference line, the series and last the marks; SVG paints in
 * document order, so later pieces lie over earlier ones. Points and events are first reduced to
 * the chart's pixel columns, which bounds the markup for long runs. Sparkline is a smaller drawing
 * with its own scale that shares only the thinning. No state outlives a call.
 */
#include "svg_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

#include "html_text.h"

namespace {

constexpr int kPlotHeight = kChartHeight - kChartTop - kChartBottom;

void AppendInt(std::string* out, long v) { out->append(std::to_string(v)); }

// A value for an axis label: whole numbers from 1000 up, else 3 digits.
std::string ValueText(double v) {
  char buffer[32];
  // From 1000 up, %.3g would turn to exponents (12345 as 1.23e+04), so whole numbers are written
  // instead.
  if (std::fabs(v) >= 1000) {
    snprintf(buffer, sizeof buffer, "%.0f", v);
  } else {
    snprintf(buffer, sizeof buffer, "%.3g", v);
  }
  return buffer;
}

// Maps values to pixels: xMin falls on the plot's first column, xMax on its last, and y is turned
// over because SVG counts downwards. An empty x span divides by 1 instead of 0; Y has no such
// guard and relies on ChartYRange to keep yHi above yLo. Neither method clamps.
struct Scale {
  double xMin, xMax, yLo, yHi;
  long X(double x) const {
    const double span = xMax > xMin ? xMax - xMin : 1;
    return kChartLeft + std::lround((x - xMin) / span * (kChartColumns - 1));
  }
  long Y(double y) const { return kChartTop + kPlotHeight - std::lround((y - yLo) / (yHi - yLo) * kPlotHeight); }
};

Scale ScaleOf(const ChartSpec& spec) {
  const ChartRange range = ChartYRange(spec);
  return Scale{spec.xMin, std::max(spec.xMax, spec.xMin), range.lo, range.hi};
}

// Only the text is escaped; cls and anchor go in as they stand. A null anchor leaves the attribute
// out, so the text starts at x.
void AppendText(std::string* out, long x, long y, const char* cls, const char* anchor, const std::string& text) {
  out->append("<text class=\"").append(cls).append("\" x=\"");
  AppendInt(out, x);
  out->append("\" y=\"");
  AppendInt(out, y);
  out->append("\"");
  if (anchor != nullptr) out->append(" text-anchor=\"").append(anchor).append("\"");
  out->append(">");
  AppendHtmlText(out, text);
  out->append("</text>");
}

// The points in pixels, less those in the middle of a level run: a steady
// series is one segment.
void AppendPolyline(std::string* out, const std::vector<ChartPoint>& points, const Scale& s, const char* cls) {
  out->append("<polyline class=\"").append(cls).append("\" points=\"");
  for (size_t k = 0; k < points.size(); ++k) {
    const long y = s.Y(points[k].y);
    // Levels are compared as rounded pixels, each point with its two neighbours. Heights 50, 50,
    // 50, 50, 40 write the first, fourth and fifth points: the fourth stays because the line turns
    // there.
    if (k > 0 && k + 1 < points.size() && s.Y(points[k - 1].y) == y && s.Y(points[k + 1].y) == y) continue;
    if (k) out->push_back(' ');
    AppendInt(out, s.X(points[k].x));
    out->push_back(',');
    AppendInt(out, y);
  }
  out->append("\"/>");
}

// A triangle hanging from the plot's top edge with its tip at x: for x = 100 it runs from 96 to
// 104 and points down to 100, 8 lower. It starts with an absolute move and closes itself, so
// several can follow each other in one path.
void AppendTriangle(std::string* out, long x) {
  out->push_back('M');
  AppendInt(out, x - 4);
  out->push_back(' ');
  AppendInt(out, kChartTop);
  out->append("h8l-4 8z");
}

std::string EventLabel(const MergedEvent& e) {
  if (e.count == 1) return e.first.label;
  return e.first.label + " (and " + std::to_string(e.count - 1) + " more here)";
}

}  // namespace

ChartRange ChartYRange(const ChartSpec& spec) {
  bool any = false;
  double lo = 0, hi = 0;
  const auto take = [&](double y) {
    lo = any ? std::min(lo, y) : y;
    hi = any ? std::max(hi, y) : y;
    any = true;
  };
  for (const ChartPoint& p : spec.points) take(p.y);
  // The reference counts as a value, so its line lies within the plot even when the points are far
  // from it.
  if (spec.hasReference) take(spec.reference);
  // An axis of values that are never negative (blocks, MB/s) never goes below 0.
  const double floor = any && lo >= 0 ? 0.0 : -HUGE_VAL;
  // Values 20 to 80 give an axis from 0 to 88. A negative lowest value stays the bottom.
  if (spec.yFromZero) {
    lo = std::min(lo, 0.0);
    hi += (hi - lo) * 0.1;  // room for the marks above the highest point
  }
  // 5% of room on both sides: 100 to 200 becomes 95 to 205, but 1 to 101 becomes 0 to 106, held by
  // the floor, which was taken from lo before this padding.
  if (!spec.yFromZero && any) {
    const double pad = (hi - lo) * 0.05;
    lo = std::max(lo - pad, floor);
    hi += pad;
  }
  // Scale::Y divides by hi - lo, so the range must not stay empty. A level 40 gives 38 to 42, a
  // level 0 gives 0 to 1, and no values at all give -1 to 1.
  if (hi <= lo) {  // a level series: in the middle, or at the bottom of an axis from 0
    const double pad = lo == 0 ? 1 : std::fabs(lo) * 0.05;
    if (lo - pad < floor) {
      lo = floor;
      hi += pad;
    } else {
      lo -= pad;
      hi += pad;
    }
  }
  return {lo, hi};
}

// Rounds to the nearest column and clamps to 0 .. columns - 1. With x from 1 to 101 and 11
// columns, 26 is at 2.5 and goes to column 3.
int ChartColumn(double x, double xMin, double xMax, int columns) {
  if (columns <= 1 || xMax <= xMin) return 0;
  const long c = std::lround((x - xMin) / (xMax - xMin) * (columns - 1));
  return static_cast<int>(std::clamp(c, 0L, static_cast<long>(columns - 1)));
}

// Keeps the lowest and the highest point of each column in their original order, so a single spike
// survives: heights 5, 9, 2, 7 in one column leave 9, 2. Only neighbouring points are grouped, so
// the points must be in order of x for the result to stay within two per column. A level column
// leaves one point.
std::vector<ChartPoint> ThinPoints(const std::vector<ChartPoint>& points, double xMin, double xMax, int columns) {
  if (points.size() <= static_cast<size_t>(2 * std::max(columns, 1))) return points;
  std::vector<ChartPoint> out;
  out.reserve(2 * static_cast<size_t>(columns));
  size_t k = 0;
  while (k < points.size()) {
    const int column = ChartColumn(points[k].x, xMin, xMax, columns);
    size_t lo = k, hi = k;
    size_t j = k + 1;
    for (; j < points.size() && ChartColumn(points[j].x, xMin, xMax, columns) == column; ++j) {
      if (points[j].y < points[lo].y) lo = j;
      if (points[j].y > points[hi].y) hi = j;
    }
    out.push_back(points[std::min(lo, hi)]);
    if (lo != hi) out.push_back(points[std::max(lo, hi)]);
    k = j;
  }
  return out;
}

// The first event of a kind in a column stands for the later ones, which only raise its count;
// different kinds in one column stay apart. The result keeps the order of first appearance.
std::vector<MergedEvent> MergeEvents(const std::vector<ChartEvent>& events, double xMin, double xMax, int columns) {
  std::vector<MergedEvent> out;
  std::map<std::pair<int, std::string>, size_t> at;  // (column, kind) -> index in out
  for (const ChartEvent& e : events) {
    const auto key = std::make_pair(ChartColumn(e.x, xMin, xMax, columns), e.kind);
    const auto found = at.find(key);
    if (found == at.end()) {
      at.emplace(key, out.size());
      out.push_back({e, 1});
    } else {
      ++out[found->second].count;
    }
  }
  return out;
}

std::string SvgChart(const ChartSpec& spec) {
  const Scale s = ScaleOf(spec);
  const long top = kChartTop, bottom = kChartTop + kPlotHeight;
  const long left = kChartLeft, right = kChartLeft + kChartColumns - 1;
  std::string out;
  out.reserve(2048 + 16 * kChartColumns);
  out.append("<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart ").append(spec.name);
  out.append("\" data-chart=\"").append(spec.name).append("\" width=\"");
  AppendInt(&out, kChartWidth);
  out.append("\" height=\"");
  AppendInt(&out, kChartHeight);
  out.append("\" viewBox=\"0 0 ");
  AppendInt(&out, kChartWidth);
  out.push_back(' ');
  AppendInt(&out, kChartHeight);
  out.append("\"><title>");
  AppendHtmlText(&out, spec.title);
  out.append("</title>");
  AppendText(&out, left, 12, "title", nullptr, spec.title);
  out.append("<rect class=\"plot\" x=\"");
  AppendInt(&out, left);
  out.append("\" y=\"");
  AppendInt(&out, top);
  out.append("\" width=\"");
  AppendInt(&out, kChartColumns);
  out.append("\" height=\"");
  AppendInt(&out, kPlotHeight);
  out.append("\"/>");
  AppendText(&out, left - 4, top + 8, "axis", "end", ValueText(s.yHi));
  AppendText(&out, left - 4, bottom, "axis", "end", ValueText(s.yLo));
  AppendText(&out, left, kChartHeight - 3, "axis", nullptr, spec.xFirst.empty() ? "pass 1" : spec.xFirst);
  AppendText(&out, right, kChartHeight - 3, "axis", "end", spec.xLast.empty() ? "pass " + ValueText(s.xMax) : spec.xLast);

  for (const MergedEvent& e : MergeEvents(spec.lines, s.xMin, s.xMax, kChartColumns)) {
    const long x = s.X(e.first.x);
    out.append("<line class=\"event ").append(e.first.kind).append("\" x1=\"");
    AppendInt(&out, x);
    out.append("\" x2=\"");
    AppendInt(&out, x);
    out.append("\" y1=\"");
    AppendInt(&out, top);
    out.append("\" y2=\"");
    AppendInt(&out, bottom);
    out.append("\"><title>");
    AppendHtmlText(&out, EventLabel(e));
    out.append("</title></line>");
  }
  if (spec.hasReference) {
    const long y = s.Y(spec.reference);
    out.append("<line class=\"reference\" x1=\"");
    AppendInt(&out, left);
    out.append("\" x2=\"");
    AppendInt(&out, right);
    out.append("\" y1=\"");
    AppendInt(&out, y);
    out.append("\" y2=\"");
    AppendInt(&out, y);
    out.append("\"><title>");
    AppendHtmlText(&out, spec.referenceLabel);
    out.append("</title></line>");
  }

  // Thinned over the same range and columns as the scale, so that a column here is one pixel of
  // the plot.
  const std::vector<ChartPoint> thin = ThinPoints(spec.points, s.xMin, s.xMax, kChartColumns);
  // A polyline of a single point would show nothing, hence a dot.
  if (thin.size() == 1) {
    out.append("<circle class=\"series\" r=\"2\" cx=\"");
    AppendInt(&out, s.X(thin[0].x));
    out.append("\" cy=\"");
    AppendInt(&out, s.Y(thin[0].y));
    out.append("\"/>");
  } else if (!thin.empty()) {
    AppendPolyline(&out, thin, s, "series");
  } else if (!spec.empty.empty()) {
    AppendText(&out, (left + right) / 2, (top + bottom) / 2 + 4, "empty", "middle", spec.empty);
  }

  const std::vector<MergedEvent> marks = MergeEvents(spec.marks, s.xMin, s.xMax, kChartColumns);
  // The limit applies to the marks left after merging, not to the events given.
  if (marks.size() <= kTitledMarks) {
    for (const MergedEvent& e : marks) {
      out.append("<path class=\"mark ").append(e.first.kind).append("\" data-passes=\"");
      AppendInt(&out, std::lround(e.first.x));
      out.append("\" d=\"");
      AppendTriangle(&out, s.X(e.first.x));
      out.append("\"><title>");
      AppendHtmlText(&out, EventLabel(e));
      out.append("</title></path>");
    }
  } else {
    // One path per kind, titled with its first mark and the count.
    std::map<std::string, std::vector<const MergedEvent*>> kinds;
    // The pointers refer into marks, which must stay unchanged while kinds is in use.
    for (const MergedEvent& e : marks) kinds[e.first.kind].push_back(&e);
    for (const auto& kind : kinds) {
      size_t count = 0;
      out.append("<path class=\"mark ").append(kind.first).append("\" data-passes=\"");
      for (size_t k = 0; k < kind.second.size(); ++k) {
        if (k) out.push_back(' ');
        AppendInt(&out, std::lround(kind.second[k]->first.x));
        // The count includes merged events, while data-passes and the triangles have one entry per
        // merged mark: counts 1, 4 and 2 give "7 marked" over three triangles.
        count += kind.second[k]->count;
      }
      out.append("\" d=\"");
      for (const MergedEvent* e : kind.second) AppendTriangle(&out, s.X(e->first.x));
      out.append("\"><title>");
      AppendHtmlText(&out, std::to_string(count) + " marked: the first " + kind.second.front()->first.label +
                               "; the last " + kind.second.back()->first.label);
      out.append("</title></path>");
    }
  }
  out.append("</svg>");
  return out;
}

// A positive yMax sets the top of the scale, so sparklines given the same one can be compared;
// otherwise the highest point does, or 1 if no point is above 0. The x axis starts at 1.
std::string Sparkline(const std::vector<ChartPoint>& points, double xMax, int width, int height, double yMax) {
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"spark\" width=\"";
  AppendInt(&out, width);
  out.append("\" height=\"");
  AppendInt(&out, height);
  out.append("\" viewBox=\"0 0 ");
  AppendInt(&out, width);
  out.push_back(' ');
  AppendInt(&out, height);
  out.append("\">");
  if (!points.empty()) {
    double hi = yMax;
    if (hi <= 0) {
      for (const ChartPoint& p : points) hi = std::max(hi, p.y);
    }
    if (hi <= 0) hi = 1;
    const double xMin = 1, xSpan = xMax > 1 ? xMax - 1 : 1;
    const std::vector<ChartPoint> thin = ThinPoints(points, xMin, std::max(xMax, 1.0), width);
    out.append("<polyline class=\"series\" points=\"");
    for (size_t k = 0; k < thin.size(); ++k) {
      if (k) out.push_back(' ');
      AppendInt(&out, std::lround((thin[k].x - xMin) / xSpan * (width - 1)));
      out.push_back(',');
      // Heights are clamped to the scale and keep a pixel free at the top: with height 20, a value
      // of 0 is at 19, half of hi at 10, and hi or more at 1.
      AppendInt(&out, height - 1 - std::lround(std::clamp(thin[k].y / hi, 0.0, 1.0) * (height - 2)));
    }
    out.append("\"/>");
  }
  out.append("</svg>");
  return out;
}
