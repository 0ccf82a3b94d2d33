// The report on one settings file: whether it could be read, and what its
// run log says.
#pragma once

#include <string>
#include <vector>

#include "run_assessment.h"
#include "run_history.h"
#include "run_log_entries.h"

struct FileReport {
  std::string file;
  LoadStatus status = LoadStatus::Unreadable;
  std::string error;  // why it is Unreadable
  size_t foreignKeys = 0;
  RunHistory history;
  RunAssessment assessment;
};

// Reads the settings file at `path` and reconstructs its runs.
FileReport ReportFile(const std::string& path);

// 2 when any file is unreadable, has no run log, or no run that starts at
// entry 0; else 1 when any shows an outlier; else 0.
int ExitStatus(const std::vector<FileReport>& reports);
// The same of one file.
int ExitStatus(const FileReport& report);
