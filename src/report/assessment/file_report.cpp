#include "file_report.h"

FileReport ReportFile(const std::string& path) {
  FileReport r;
  r.file = path;
  RunLogEntries entries;
  r.status = LoadRunLogFile(path, &entries, &r.error);
  r.foreignKeys = entries.foreignKeys;
  if (r.status != LoadStatus::Ok) return r;
  r.history = ReconstructRuns(entries.entries);
  r.assessment = AssessRun(r.history);
  return r;
}

int ExitStatus(const std::vector<FileReport>& reports) {
  int status = 0;
  for (const FileReport& r : reports) {
    // A log without entry 0 holds no run the program wrote.
    if (r.status != LoadStatus::Ok || r.history.latest.empty()) return 2;
    if (!r.assessment.outliers.empty()) status = 1;
  }
  return status;
}
