/*
 * Turns a board's captured console or settings file into chart data: points, marks, vertical lines
 * and axis labels. For a console, SeriesOfCapture walks the starts and their pass lines once,
 * keeping a running pass count as the x position, and ConsoleCharts spreads the resulting series
 * over three charts. WearCharts walks the same lines again for the wear figures, with its own
 * running totals of passes and bytes. FillEndChart needs no console and works from the assessed
 * failures of a settings file.
 */
#include "board_charts.h"

#include <algorithm>
#include <set>
#include <string>

#include "report_text.h"
#include "run_assessment.h"

namespace {

// A failure line of the capture that stands out: not the fill's usual end.
bool Marked(const ConsoleFailure& f) { return FailureStandsOut(f); }

// The kind's token becomes the event's kind and the rest goes into the label. The label gives the
// pass as the program numbered it, which can differ from `x`, a count over the whole console.
ChartEvent FailureEvent(const ConsoleFailure& f, double x) {
  std::string label =
      "pass " + std::to_string(f.pass) + ": " + NamesOf(f.kind).text + " at block " + std::to_string(f.block);
  if (!f.reason.empty()) label += " (" + f.reason + ")";
  label += ", console line " + std::to_string(f.line);
  return {x, NamesOf(f.kind).token, label};
}

// Saturates at INT64_MAX, since overflow of a signed sum would be undefined behaviour.
int64_t Add(int64_t a, int64_t b) {
  int64_t sum;
  return __builtin_add_overflow(a, b, &sum) ? INT64_MAX : sum;
}

// Dividing by 1e5 covers both the 10^6 bytes of a MB and the tenths of a second: 50,000,000 bytes
// in 25 tenths give 500 / 25 = 20 MB/s. `tenths` must not be 0; the callers check that.
double MegabytesPerSecond(int64_t bytes, int64_t tenths) { return static_cast<double>(bytes) / 1e5 / static_cast<double>(tenths); }

}  // namespace

ConsoleSeries SeriesOfCapture(const ConsoleCapture& capture, const CaptureAssessment& assessment) {
  ConsoleSeries s;
  // Kept by start index because the lost saves, handled after the loop, refer to their start that
  // way.
  std::vector<double> startX(capture.starts.size(), 0.5);
  int64_t done = 0;  // passes before the current line
  for (size_t k = 0; k < capture.starts.size(); ++k) {
    const ConsoleStart& start = capture.starts[k];
    // Half a pass before the start's first pass: after 10 passes the start stands at 10.5, between
    // passes 10 and 11. This is set even for a start that was not seen, which gets no mark of its
    // own.
    startX[k] = static_cast<double>(done) + 0.5;
    if (start.seen) {
      std::string label = "start at console line " + std::to_string(start.line);
      if (start.heldKnown) label += ": the run log held " + std::to_string(start.heldPasses) + " passes (crc " + CrcText(start.heldCrc) + ")";
      s.starts.push_back({startX[k], "start", label});
    }
    // 0 also tells that the start has had no pass line yet, which the clamp below relies on.
    int64_t lastPass = 0;  // of the start's previous line
    for (const ConsolePassLine& line : start.passLines) {
      // At least 1, so that a line without a pass count still takes a place on the axis and the
      // mean of the bad blocks does not divide by 0.
      const int64_t n = std::max<int64_t>(line.Passes(), 1);
      // With 10 passes done, a line of 4 covers 11 to 14.
      const double first = static_cast<double>(done + 1), last = static_cast<double>(done + n);
      // A failure line belongs to a pass since the previous line, up to this one.
      for (const ConsoleFailure& f : line.failures) {
        if (!Marked(f)) continue;
        // Counts back from the line's last pass: if the line ends at the program's pass 104, drawn
        // at 14, a failure in pass 102 lands at 12. The clamp keeps odd pass numbers within the
        // line's own span; on a start's first line the span reaches back to the start's mark. As
        // `n` is at least 1, the lower bound stays below or at the upper one, as std::clamp
        // requires.
        const double x = std::clamp(last - static_cast<double>(line.lastPass - f.pass),
                                    static_cast<double>(done) + (lastPass ? 1 : 0.5), last);
        s.failures.push_back(FailureEvent(f, x));
      }
      const int64_t bytes = line.blocks * line.blockSize;  // the line's throughput is that of its passes
      const auto add = [&](std::vector<ChartPoint>* points, double y) {
        points->push_back({first, y});
        if (n > 1) points->push_back({last, y});
      };
      // A time of 0 gives no point, which also avoids a division by 0.
      if (line.writeTenths > 0) add(&s.write, MegabytesPerSecond(bytes, line.writeTenths));
      if (line.readTenths > 0) add(&s.read, MegabytesPerSecond(bytes, line.readTenths));
      // Added even when it is 0; 6 bad blocks over 4 passes give 1.5.
      add(&s.bad, static_cast<double>(line.bad) / static_cast<double>(n));
      if (!line.saved) {
        s.failures.push_back({last, "not-saved",
                              "pass " + std::to_string(line.lastPass) + ": not saved, console line " + std::to_string(line.line)});
      }
      lastPass = line.lastPass;
      // Advanced last, as the positions above are all relative to the passes before this line.
      done += n;
    }
    // No pass line followed these failures, so they go to the pass that would have come next.
    // `done` stays as it is, so a following start's first pass shares that position.
    for (const ConsoleFailure& f : start.trailingFailures) {
      if (Marked(f)) s.failures.push_back(FailureEvent(f, static_cast<double>(done + 1)));
    }
  }
  s.passes = done;
  // These marks come after the plain start marks in `starts`, so the list is not sorted by x. A
  // start that is both has two marks at the same x.
  for (const LostSave& lost : assessment.lostSaves) {
    if (lost.start >= capture.starts.size()) continue;
    s.starts.push_back({startX[lost.start], "lost-save",
                        "lost save: this start found " + std::to_string(lost.foundPasses) +
                            " passes where the start before it saved pass " + std::to_string(lost.savedPass) + " (" +
                            std::to_string(lost.lostPasses) + " passes lost)"});
  }
  return s;
}

std::vector<ChartSpec> ConsoleCharts(const ConsoleSeries& series) {
  std::vector<ChartSpec> charts(3);
  // The three arrays run in parallel and must keep the same order and the length of `charts`.
  const char* names[] = {"write", "read", "bad"};
  const char* titles[] = {"write throughput (MB/s)", "read-back throughput (MB/s)", "bad blocks per pass"};
  const std::vector<ChartPoint>* points[] = {&series.write, &series.read, &series.bad};
  for (size_t k = 0; k < charts.size(); ++k) {
    ChartSpec& c = charts[k];
    c.name = names[k];
    c.title = titles[k];
    c.xMax = static_cast<double>(std::max<int64_t>(series.passes, 1));
    // The program may number a start's passes on from the run log it found:
    // the axis counts the console's passes instead.
    c.xFirst = "1";
    c.xLast = std::to_string(series.passes) + (series.passes == 1 ? " pass" : " passes") + " in the console";
    c.points = *points[k];
    // The failures and starts are repeated on each of the three charts.
    c.marks = series.failures;
    c.lines = series.starts;
    c.empty = "no pass line in the console";
  }
  return charts;
}

ChartSpec FillEndChart(const FileReport& report) {
  ChartSpec c;
  c.name = "fill-end";
  c.title = "block where each fill ended (settings file)";
  // From 0: the jitter of a few blocks at the reserve stays a flat line,
  // and a fill that ends far below it stands out.
  c.yFromZero = true;
  c.empty = "no refused write: every fill ran to its end";
  const RunAssessment& a = report.assessment;
  // Stretched to the highest pass among the failures: with 50 passes and a failure in pass 51 the
  // axis ends at 51.
  int64_t xMax = std::max<int64_t>(report.history.passes, 1);
  for (const Failure& f : a.failures) {
    xMax = std::max(xMax, f.pass);
    // Other kinds of failure give no point here, but they still stretch the axis and can appear as
    // marks below.
    if (f.kind == EntryKind::ShortWrite) c.points.push_back({static_cast<double>(f.pass), static_cast<double>(f.block)});
  }
  c.xMax = static_cast<double>(xMax);
  if (a.hasUsualBlock) {
    c.hasReference = true;
    c.reference = static_cast<double>(a.usualBlock);
    c.referenceLabel = "usual refused block " + std::to_string(a.usualBlock);
  }
  std::set<int64_t> marked;  // a failure may stand out for two reasons
  for (const Outlier& o : a.outliers) {
    const Failure& f = o.failure;
    // The first reason listed for an entry is the one its label shows.
    if (!marked.insert(f.entry).second) continue;
    c.marks.push_back({static_cast<double>(f.pass), NamesOf(f.kind).token,
                       "pass " + std::to_string(f.pass) + ", entry " + std::to_string(f.entry) + ": " +
                           NamesOf(f.kind).text + " at block " + std::to_string(f.block) + ": " +
                           OutlierReasonText(o.reason)});
  }
  return c;
}

std::vector<ChartSpec> WearCharts(const ConsoleCapture& capture, const WearLedger& wear) {
  std::vector<ChartSpec> charts;
  if (!wear.wearReported) return charts;
  const double gb = static_cast<double>(wear.bytesWritten) / 1e9;
  ChartSpec life, temperature, ubi;
  life.name = "life";
  life.title = "life time used (steps of 10%, the higher of A and B) against GB written";
  life.xMin = 0;
  // A width of 1 when nothing was written, so that the axis does not collapse to 0.
  life.xMax = gb > 0 ? gb : 1;
  life.xFirst = "0 GB";
  life.xLast = Format("%.3g GB written", gb);
  temperature.name = "temperature";
  temperature.title = "temperature after each pass (degrees Celsius)";
  temperature.yFromZero = false;
  ubi.name = "ubi-max-ec";
  ubi.title = "erase count of the most worn eraseblock (UBI)";
  ubi.yFromZero = false;
  for (ChartSpec* c : {&temperature, &ubi}) {
    c->xMax = static_cast<double>(std::max<int64_t>(wear.passes, 1));
    c->xFirst = "1";
    c->xLast = std::to_string(wear.passes) + (wear.passes == 1 ? " pass" : " passes") + " in the console";
  }
  // Running totals across the starts. Unlike the console series, a line gives one point, at its
  // last pass, not a pair.
  int64_t passes = 0, bytes = 0;
  bool ubiSeen = false;
  int64_t bad = 0;
  for (const ConsoleStart& s : capture.starts) {
    for (const ConsolePassLine& l : s.passLines) {
      passes = Add(passes, l.Passes());
      bytes = Add(bytes, l.blocks * l.blockSize);  // the reader keeps only lines where it fits
      const MediumWear& m = l.wear;
      // The higher of the two steps is drawn; a result of 0 gives no point.
      const int step = std::max(LifeStepOf(m.lifeTimeA), LifeStepOf(m.lifeTimeB));
      if (step > 0) life.points.push_back({static_cast<double>(bytes) / 1e9, static_cast<double>(step)});
      if (m.temperatureKnown) temperature.points.push_back({static_cast<double>(passes), m.milliCelsius / 1000.0});
      if (m.ubiKnown) {
        ubi.points.push_back({static_cast<double>(passes), static_cast<double>(m.maxEraseCount)});
        // The first reading only sets the baseline: counts of 2, 2 and 5 draw one line, at the
        // third, saying 5 up from 2. Lines without UBI figures leave the baseline alone.
        if (ubiSeen && m.badEraseblocks > bad) {
          ubi.lines.push_back({static_cast<double>(passes), "bad-peb",
                               "pass " + std::to_string(l.lastPass) + ": " + std::to_string(m.badEraseblocks) +
                                   " bad eraseblocks, up from " + std::to_string(bad)});
        }
        ubiSeen = true;
        bad = m.badEraseblocks;
      }
    }
  }
  // Draws a line at the GB written when the step was reached, and nothing unless the step is both
  // seen and crossed.
  const auto step = [&life](const char* what, const std::string& state, const WearStep& s) {
    if (!s.seen || !s.crossed) return;
    life.lines.push_back({static_cast<double>(s.bytesWritten) / 1e9, what,
                          state + " at pass " + std::to_string(s.pass) + ", " +
                              Format("%.3g GB written", static_cast<double>(s.bytesWritten) / 1e9)});
  };
  // `steps` is indexed by the step itself, up to and including kLifeSteps. Step 1 is the lowest
  // and gets no line.
  for (int k = 2; k <= kLifeSteps; ++k) {
    step("life-step", "life time A " + Format("0x%02X", k), wear.lifeA.steps[k]);
    step("life-step", "life time B " + Format("0x%02X", k), wear.lifeB.steps[k]);
  }
  step("pre-eol", "pre-EOL warning", wear.preEolWarning);
  step("pre-eol", "pre-EOL urgent", wear.preEolUrgent);
  // A chart without points is dropped together with any lines collected for it.
  if (!life.points.empty()) charts.push_back(life);
  if (!temperature.points.empty()) charts.push_back(temperature);
  if (!ubi.points.empty()) charts.push_back(ubi);
  return charts;
}
