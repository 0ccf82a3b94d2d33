// What a capture says about the medium: throughput over its life, the
// endurance figures, saves the medium lost, boots without a start.
#pragma once

#include <cstdint>
#include <vector>

#include "console_capture.h"

// Throughput in bytes per second over the passes of a start or a capture.
// A line of passes A-B counts as B-A+1 passes, each with the line's mean.
struct Throughput {
  bool known = false;  // false where no pass took a measurable time
  double first = 0;    // of the first pass
  double median = 0;   // of all passes (the lower middle one of an even count)
  double last = 0;
  double slowest = 0;
  // At least 20 passes measured, and the median of the last 10 below half
  // the median of the first 10.
  bool slowed = false;
};

// Passes (counted from the first pass line of the start, or of the whole
// capture) and bytes written up to and including the pass where a figure
// was first reached.
struct Milestone {
  bool reached = false;
  int64_t pass = 0;    // its pass number
  int64_t passes = 0;  // passes written up to it, itself included
  int64_t bytesWritten = 0;
};

struct Figures {
  int64_t passes = 0;
  int64_t blocks = 0;
  int64_t bytesWritten = 0;
  int64_t bytesRead = 0;
  int64_t bad = 0;
  Throughput write;
  Throughput read;
  bool slowed = false;  // write or read-back throughput slowed
  Milestone firstBad;     // the first pass with a bad block
  Milestone tenthPercentBad;  // the first pass with 0.1% of its blocks bad
  Milestone halfBad;      // the first pass with half of its blocks bad
};

// A start whose run log is not what the start before it saved.
struct LostSave {
  size_t start = 0;  // index into ConsoleCapture::starts
  // SameAsPreviousLoaded: the run log as the previous start found it, though
  // that start saved another; CountBelowSaved: fewer passes than it saved.
  enum class Kind { SameAsPreviousLoaded, CountBelowSaved } kind = Kind::CountBelowSaved;
  int64_t savedPass = 0;  // the last pass the previous start saved
  int64_t foundPasses = 0;  // the passes this start found
  // As the program numbers passes, from 1 at each start: SameAsPreviousLoaded
  // loses every pass the previous start saved (savedPass), CountBelowSaved
  // savedPass - foundPasses.
  int64_t lostPasses = 0;
  // The start is undecided (ConsoleStart::undecided): the lost save may be
  // a listing of the previous start's boot read as a boot of its own.
  bool undecided = false;
};

// A start whose run log matches neither what the previous start loaded nor
// what its last line saved, with no fewer passes: it holds saves made after
// that line, which the capture cannot check.
struct UnverifiedSaves {
  size_t start = 0;
  int64_t lastLinePass = 0;  // the last pass the previous start's lines show saved
  int64_t foundPasses = 0;
};

struct StartAssessment {
  Figures figures;
  // No line of the program after a start line that says what the run log
  // held (such a program logs the first pass of every start).
  bool noLineAfter = false;
};

struct CaptureAssessment {
  std::vector<StartAssessment> starts;  // one per ConsoleCapture::starts
  Figures all;
  std::vector<LostSave> lostSaves;
  std::vector<UnverifiedSaves> unverified;
  int64_t lostPasses = 0;  // summed over lostSaves
  bool badBlocks = false;  // a pass line with bad blocks, or a read err line
  int64_t readErrLines = 0;  // "NF test read err" lines: each names a bad block
  // Boots without a start after one with a start (ConsoleCapture): a
  // settings file that no longer loads (torn by a power cut, say), or a
  // program that no longer starts.
  std::vector<uint64_t> bootsWithoutStart;
  bool outlier = false;    // lost saves, slowed (in all), bad blocks or a boot without a start
};

CaptureAssessment AssessCapture(const ConsoleCapture& capture);
