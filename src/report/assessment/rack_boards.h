// The boards of a rack: each board's settings file and captured console
// paired by name, and what they say together, worst board first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console_capture.h"
#include "console_report.h"
#include "file_report.h"

// A settings file and a capture belong to one board when their names, less
// the directory and the last extension, are the same: board07.ini and
// board07.console are board "board07".
std::string BoardBaseName(const std::string& path);

struct RackBoard {
  std::string name;
  const FileReport* file = nullptr;        // null: a capture alone
  const ConsoleReport* console = nullptr;  // null: a settings file alone
};

// The names of inputs of one kind (settings files, or captures): each its
// base name; where several share one (rack/b1/qzAppSU.ini,
// rack/b2/qzAppSU.ini), the fewest folders above them, nearest last, that
// tell them apart ("b1", "b2"; "x/b1" where b1 stands in two places).
std::vector<std::string> InputNames(const std::vector<std::string>& paths);

// One board per settings file, in the order given, each with the capture
// of its name (InputNames of each kind); a settings file and a capture
// left alone in one folder are one board named by the folder. A capture
// left over is a board of its own. The boards point into `files` and
// `consoles`.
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
  // The first failure: the run log's first outlier, else whichever of the
  // capture's first pass with a bad block and its first lost save came
  // first in the capture.
  bool hasFirstFailure = false;
  int64_t firstFailurePass = 0;  // for a lost save: the first pass it lost
  std::string firstFailureKind;  // "read err", "err", "exception", "bad blocks", "lost save"
  size_t lostSaves = 0;
  int64_t lostPasses = 0;
  // The median write and read-back throughput over the capture's passes,
  // in bytes a second; known only where a pass of the capture has one.
  bool writeKnown = false, readKnown = false;
  double writeMedian = 0, readMedian = 0;
  // Slow among its peers (CompareBoards): a warning beside the verdict,
  // never a failure of the board, with its reasons.
  bool slow = false;
  std::vector<std::string> slowReasons;
  // A warning beside the verdict, which it leaves as it is (nor does the
  // exit status count it): the capture's medium is worn (WearLedger::worn:
  // pre-EOL urgent, or a life estimate past its rated life).
  bool worn = false;
  std::string wornReason;
};

BoardSummary SummarizeBoard(const RackBoard& board);

// The median of the rack's boards, each board's median counted once (the
// mean of the two middle ones of an even count); 0 where none is known.
struct RackMedians {
  size_t writeBoards = 0, readBoards = 0;  // the boards that have one
  double write = 0, read = 0;
};
RackMedians RackMediansOf(const std::vector<BoardSummary>& summaries);

// Marks each board slow whose median write or read-back throughput is
// below half the rack's median of that figure, with the reason ("write
// 2.0 MB/s, below half the rack's median of 20.0 MB/s"). Only where at
// least two boards have that figure.
void CompareBoards(std::vector<BoardSummary>* summaries);

// SummarizeBoard of each board, compared with each other (CompareBoards).
std::vector<BoardSummary> SummarizeRack(const std::vector<RackBoard>& boards);

// Indexes into `summaries`, worst first: by verdict, then the earlier first
// failure, then a slow board before one that is not, then in the order given.
std::vector<size_t> RackOrder(const std::vector<BoardSummary>& summaries);
