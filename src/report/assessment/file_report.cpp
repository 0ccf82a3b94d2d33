/*
 * Loads one settings file, rebuilds its runs and assesses them, then reduces reports to an exit
 * status; an empty list gives 0.
 */
#include "file_report.h"

FileReport ReportFile(const std::string& path) {
  FileReport r;
  r.file = path;
  RunLogEntries entries;
  r.status = LoadRunLogFile(path, &entries, &r.error);
  // Copied before the status check, so the count is passed on for a file that did not load as Ok
  // too.
  r.foreignKeys = entries.foreignKeys;
  if (r.status != LoadStatus::Ok) return r;
  r.history = ReconstructRuns(entries.entries);
  r.assessment = AssessRun(r.history);
  return r;
}

int ExitStatus(const FileReport& r) {
  // A log without entry 0 holds no run the program wrote.
  if (r.status != LoadStatus::Ok || r.history.latest.empty()) return 2;
  return r.assessment.outliers.empty() ? 0 : 1;
}

int ExitStatus(const std::vector<FileReport>& reports) {
  int status = 0;
  for (const FileReport& r : reports) {
    const int own = ExitStatus(r);
    if (own == 2) return 2;
    if (own == 1) status = 1;
  }
  return status;
}
