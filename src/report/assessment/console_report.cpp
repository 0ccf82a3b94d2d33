/*
 * Reads one capture, assesses it and draws up its wear ledger, then reduces one report or a list
 * of them to an exit status; an empty list gives 0.
 */
#include "console_report.h"

ConsoleReport ReportCapture(const std::string& path) {
  ConsoleReport r;
  r.capture = ReadConsoleCapture(path);
  r.assessment = AssessCapture(r.capture);
  r.wear = LedgerOf(r.capture);
  return r;
}

bool CaptureHasLines(const ConsoleReport& r) { return r.capture.readable && !r.capture.starts.empty(); }

int ConsoleExitStatus(const ConsoleReport& r) { return !CaptureHasLines(r) ? 2 : r.assessment.outlier ? 1 : 0; }

int ConsoleExitStatus(const std::vector<ConsoleReport>& reports) {
  int status = 0;
  for (const ConsoleReport& r : reports) {
    const int own = ConsoleExitStatus(r);
    // A 2 outranks a 1, so only it ends the loop early.
    if (own == 2) return 2;
    if (own == 1) status = 1;
  }
  return status;
}
