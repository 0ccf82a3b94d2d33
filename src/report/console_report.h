// The report on captured kernel logs: as text, as JSON objects and as test
// cases for a board farm, beside those of the settings files.
#pragma once

#include <string>
#include <vector>

#include "report/console_capture.h"
#include "report/wear_ledger.h"

struct ConsoleReport {
  ConsoleCapture capture;
  CaptureAssessment assessment;
  WearLedger wear;  // LedgerOf(capture)
};

// Reads and assesses the capture at `path` ("-": standard input), and
// draws up its wear ledger.
ConsoleReport ReportCapture(const std::string& path);

// 2 when any capture is unreadable or holds no line of the program; else 1
// when any shows an outlier (lost saves, slowed, bad blocks); else 0.
int ConsoleExitStatus(const std::vector<ConsoleReport>& reports);

// One block of text per capture.
std::string ConsoleText(const ConsoleReport& report);

// One JSON object per capture.
std::string ConsoleJson(const ConsoleReport& report);

// The cases of one capture, each name after `prefix`: console-passes,
// bytes-written, write-throughput, read-throughput, bad-blocks,
// lost-saves, starts, console-verdict.
std::string ConsoleCases(const ConsoleReport& report, const std::string& prefix);

// "12.3 MB/s" (10^6 bytes a second), "226.0 GB" and the like.
std::string ByteRate(double bytesPerSecond);
std::string ByteAmount(int64_t bytes);
