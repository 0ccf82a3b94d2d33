// The report as test cases for a board farm's test shell (LAVA's
// lava-test-case): one line per case, "NAME RESULT [MEASUREMENT UNITS]",
// fields separated by one space, so that a POSIX shell reads them with
// `read` alone.
#pragma once

#include <string>
#include <vector>

#include "report/console_report.h"
#include "report/file_report.h"

// Characters of a file's path kept in its names' prefix, from its end: short
// enough that a name stays within LAVA's 100 characters for fewer than 1000
// files and pass and block numbers of up to 16 digits.
constexpr size_t kCasePathTail = 32;

// The cases of every file, in order: "passes", one per failure entry of the
// latest run that is an outlier ("pass-P-KIND-block-J", failing), one per
// kind for the entries that are no outlier ("KIND-entries", passing, with
// their count), "outliers", "verdict". With several files, each file's names begin with
// CasePrefix, and one last "verdict" covers them all.
std::string CaseLines(const std::vector<FileReport>& reports);

// The cases of the settings files, then those of the captured kernel logs
// (ConsoleCases). With more than one of them in all, each one's names begin
// with CasePrefix (counted over files and captures, files first), and one
// last "verdict" covers them all.
std::string CaseLines(const std::vector<FileReport>& reports, const std::vector<ConsoleReport>& captures);

// The prefix of the names of the file `path`, the `index`-th given (from
// 1): "INDEX-PATH-", PATH its last kCasePathTail characters with every one
// outside [A-Za-z0-9._-] made '_'.
std::string CasePrefix(size_t index, const std::string& path);
