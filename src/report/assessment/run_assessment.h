// What the latest run says about the storage: its failure entries, the
// block at which its fills are usually refused, and the entries that stand
// out from that.
#pragma once

#include <cstdint>
#include <vector>

#include "run_history.h"

struct Failure {
  int64_t entry;
  int64_t pass;  // the pass it belongs to
  EntryKind kind;  // Err, ReadErr or Exception
  int64_t block;
};

enum class OutlierReason {
  FarBelowUsual,   // an err entry below half the usual block
  NoUsualBlock,    // an err entry where most passes have none
  NothingWritten,  // an err entry at block 0 where the usual block is 0
  DataLost,        // a read err entry: the medium lost data
  Exception,       // an exception entry
  NoPassAfter,     // the run's last entry: a failure with no pass entry after it
};

struct Outlier {
  Failure failure;
  OutlierReason reason;
};

struct RunAssessment {
  std::vector<Failure> failures;
  // The median of the err entries' blocks (the lower middle one of an even
  // count), where at least half the completed passes have an err entry;
  // otherwise the fill usually runs to its end and there is none.
  bool hasUsualBlock = false;
  int64_t usualBlock = 0;
  std::vector<Outlier> outliers;  // by entry; one failure may stand out twice
};

// Every read err and exception entry is an outlier; an err entry is one
// below half the usual block, at block 0 (the pass wrote nothing) where the
// usual block is 0 too, and wherever there is no usual block; and so is
// the run's last entry when it is a failure entry.
RunAssessment AssessRun(const RunHistory& history);

// A short English phrase for `reason`.
const char* OutlierReasonText(OutlierReason reason);
