#include "console_report.h"

ConsoleReport ReportCapture(const std::string& path) {
  ConsoleReport r;
  r.capture = ReadConsoleCapture(path);
  r.assessment = AssessCapture(r.capture);
  r.wear = LedgerOf(r.capture);
  return r;
}

bool CaptureHasLines(const ConsoleReport& r) { return r.capture.readable && !r.capture.starts.empty(); }

int ConsoleExitStatus(const std::vector<ConsoleReport>& reports) {
  int status = 0;
  for (const ConsoleReport& r : reports) {
    if (!CaptureHasLines(r)) return 2;
    if (r.assessment.outlier) status = 1;
  }
  return status;
}
