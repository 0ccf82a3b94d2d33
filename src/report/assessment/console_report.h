// The report on one captured kernel log: the capture read, assessed and
// its wear ledger drawn up, for the outputs (text_report, json_report,
// case_report, html_report) to write.
#pragma once

#include <string>
#include <vector>

#include "console_assessment.h"
#include "wear_ledger.h"

struct ConsoleReport {
  ConsoleCapture capture;
  CaptureAssessment assessment;
  WearLedger wear;  // LedgerOf(capture)
};

// Reads and assesses the capture at `path` ("-": standard input), and
// draws up its wear ledger.
ConsoleReport ReportCapture(const std::string& path);

// Whether the capture was read and holds a line of the program.
bool CaptureHasLines(const ConsoleReport& report);

// 2 when any capture is unreadable or holds no line of the program; else 1
// when any shows an outlier (lost saves, slowed, bad blocks); else 0.
int ConsoleExitStatus(const std::vector<ConsoleReport>& reports);
// The same of one capture.
int ConsoleExitStatus(const ConsoleReport& report);
