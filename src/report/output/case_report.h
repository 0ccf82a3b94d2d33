// The report as test cases for a board farm's test shell (LAVA's
// lava-test-case): one line per case, "NAME RESULT [MEASUREMENT UNITS]",
// fields separated by one space, so that a POSIX shell reads them with
// `read` alone.
#pragma once

#include <string>
#include <vector>

#include "console_report.h"
#include "file_report.h"
#include "wear_ledger.h"

// Characters of a file's path or board name kept in its names' prefix,
// from its end: short enough that a name stays within LAVA's 100
// characters for any count of inputs that fits in memory.
constexpr size_t kCasePathTail = 32;

// The cases of every file, in order: "passes"; for each kind of failure
// entry that has outliers, "KIND-outliers" (failing, with their count);
// where there is one, the first outlier's pass and block,
// "first-failure-pass" and "first-failure-block" (failing); for each kind
// that has entries that are no outlier, "KIND-entries" (passing, with
// their count); "outliers"; "verdict". No name holds a pass or a block
// number, so the names are the same from job to job. With several files,
// each file's names begin with a prefix (as below), and one last "verdict"
// covers them all.
std::string CaseLines(const std::vector<FileReport>& reports);

// The cases of the settings files, then those of the captured kernel logs
// (ConsoleCases). With more than one input in all, each one's names begin
// with its board's name ("board07-", the base name as BoardBaseName gives
// it, of [A-Za-z0-9._-] and its last kCasePathTail characters) where no
// other input of its type (settings file, capture) has that name, else
// with CasePrefix (counted over files and captures, files first); where
// two names would still be one, every input's with CasePrefix. One last
// "verdict" covers them all.
std::string CaseLines(const std::vector<FileReport>& reports, const std::vector<ConsoleReport>& captures);

// The cases of one capture, each name after `prefix`: console-passes,
// bytes-written, write-throughput, read-throughput, bad-blocks,
// lost-saves, starts, then its wear ledger's (WearCases), console-verdict.
std::string ConsoleCases(const ConsoleReport& report, const std::string& prefix);

// The cases of a capture's wear ledger (wear_ledger.h), each name after
// `prefix`, "NAME RESULT MEASUREMENT UNITS" (a ratio's measurement with
// three decimals): medium-size, full-writes, write-rate; for life time A
// and B life-time-X (the last step), life-time-X-0xNN-pass and -bytes for
// each step seen, life-time-X-bytes-per-tenth, -full-writes-per-tenth,
// -passes-per-tenth, -bytes-to-end, -passes-to-end, -days-to-end; pre-eol,
// pre-eol-warning- and pre-eol-urgent-pass and -bytes;
// ubi-max-erase-count, ubi-erases-per-pass, ubi-erases-per-full-write,
// ubi-bad-eraseblocks; temperature-lowest, -highest,
// failing-temperature-lowest, -highest; medium-worn ("fail" where worn,
// with no measurement). Each only where known; all pass but medium-worn;
// none where the capture has neither a medium line nor wear in a pass
// line.
std::string WearCases(const WearLedger& wear, const std::string& prefix);

// The prefix of the names of the file `path`, the `index`-th given (from
// 1): "INDEX-PATH-", PATH its last kCasePathTail characters with every one
// outside [A-Za-z0-9._-] made '_'.
std::string CasePrefix(size_t index, const std::string& path);
