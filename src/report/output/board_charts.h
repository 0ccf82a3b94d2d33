// The charts of one board over its passes: from its captured console the
// write and read-back throughput and the bad blocks of each pass, with its
// starts and lost saves; from its settings file alone the block where each
// fill ended.
#pragma once

#include <cstdint>
#include <vector>

#include "console_assessment.h"
#include "file_report.h"
#include "svg_chart.h"
#include "wear_ledger.h"

// A capture's passes, counted from its first pass line on (pass 1) across
// every start, as the console reports them.
struct ConsoleSeries {
  int64_t passes = 0;
  std::vector<ChartPoint> write;  // MB/s (10^6 bytes) of each pass
  std::vector<ChartPoint> read;
  std::vector<ChartPoint> bad;    // bad blocks of each pass
  // Failure lines (read err, exception, and err other than the fill's
  // usual end at ENOSPC) and passes whose save failed.
  std::vector<ChartEvent> failures;
  std::vector<ChartEvent> starts;  // each start line; a lost save's start as "lost-save"
};

// A line of several passes gives each the line's mean, as points at its
// first and last pass.
ConsoleSeries SeriesOfCapture(const ConsoleCapture& capture, const CaptureAssessment& assessment);

// Write throughput, read-back throughput and bad blocks per pass.
std::vector<ChartSpec> ConsoleCharts(const ConsoleSeries& series);

// The block of each err entry of the latest run over its passes, the usual
// block as the reference line, and every outlier marked.
ChartSpec FillEndChart(const FileReport& report);

// The charts of the wear ledger, each only where the capture has its
// figures: the life time used (the higher step of A and B) against GB
// written, with a line at each step of A and B and at each pre-EOL state
// ("life"); the temperature over the passes ("temperature"); UBI's most
// worn eraseblock's erase count over the passes, with a line wherever the
// bad eraseblocks grew ("ubi-max-ec").
std::vector<ChartSpec> WearCharts(const ConsoleCapture& capture, const WearLedger& wear);
