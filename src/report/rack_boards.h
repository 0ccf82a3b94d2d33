// The boards of a rack: each board's settings file and captured console
// paired by name, and what they say together, worst board first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report/console_capture.h"
#include "report/console_report.h"
#include "report/file_report.h"

// A settings file and a capture belong to one board when their names, less
// the directory and the last extension, are the same: board07.ini and
// board07.console are board "board07".
std::string BoardBaseName(const std::string& path);

struct RackBoard {
  std::string name;
  const FileReport* file = nullptr;        // null: a capture alone
  const ConsoleReport* console = nullptr;  // null: a settings file alone
};

// One board per settings file, in the order given, each with the capture
// of its base name; where several settings files share a base name, each
// is named by its path and none gets a capture. A capture left over is a
// board of its own. The boards point into `files` and `consoles`.
std::vector<RackBoard> PairBoards(const std::vector<FileReport>& files, const std::vector<ConsoleReport>& consoles);

// From worst to best: the medium failed (outliers in the run log, bad
// blocks or lost saves in the capture); the settings file or the capture
// cannot be read (or has no run log, no line of the program); the
// throughput slowed; neither.
enum class BoardVerdict { Fail, Unreadable, Slowing, Pass };

const char* BoardVerdictText(BoardVerdict verdict);  // "fail", "unreadable", "slowing", "pass"

struct BoardSummary {
  BoardVerdict verdict = BoardVerdict::Pass;
  std::vector<std::string> reasons;  // short phrases: the run log's, then the capture's
  bool passesKnown = false;
  int64_t passes = 0;  // of the run log's latest run, else of the capture
  bool bytesKnown = false;  // only a capture tells the bytes written
  int64_t bytesWritten = 0;
  // The first failure: the run log's first outlier, else the capture's
  // first pass with a bad block.
  bool hasFirstFailure = false;
  int64_t firstFailurePass = 0;
  std::string firstFailureKind;  // "read err", "err", "exception", "bad blocks", ...
  size_t lostSaves = 0;
  int64_t lostPasses = 0;
  // A warning beside the verdict, which it leaves as it is (nor does the
  // exit status count it): the capture's medium is worn (WearLedger::worn:
  // pre-EOL urgent, or a life estimate past its rated life).
  bool worn = false;
  std::string wornReason;
};

BoardSummary SummarizeBoard(const RackBoard& board);

// Indexes into `summaries`, worst first: by verdict, then the earlier first
// failure, then in the order given.
std::vector<size_t> RackOrder(const std::vector<BoardSummary>& summaries);
