// The runs that a run log holds. The latest run is followed from entry 0 up
// the way the endurance test numbers its entries; whatever it does not
// account for is left over from earlier runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run_log_entries.h"

// One entry of a reconstructed run.
struct RunEntry {
  int64_t number;
  EntryKind kind;
  int64_t value;  // pass number, or refused block
  int64_t pass;   // the pass this entry belongs to (its own number for a pass)
};

// An entry number where both keys continue the latest run, and both
// readings end in a pass entry.
struct Ambiguity {
  int64_t entry;
  std::string chosenKey;
  std::string otherKey;
  int64_t otherLastEntry;  // the latest run under the other reading: its last entry
  int64_t otherPasses;     // and its passes
};

// A chain of leftover entries: an earlier run that reached at least
// `lastEntry` and pass `lastPass` (0 when the chain holds no pass entry).
struct EarlierRun {
  int64_t firstEntry;
  int64_t lastEntry;
  int64_t lastPass;
};

struct RunHistory {
  std::vector<RunEntry> latest;  // entries 0, 1, ... of the latest run
  int64_t passes = 0;            // passes the latest run completed
  std::vector<EarlierRun> earlier;  // by first entry
  std::vector<Ambiguity> ambiguous;
};

// Reconstructs the runs. The latest run starts at entry 0 with pass 1; each
// entry continues it if it is the next pass, or the first failure entry
// before that pass. Where both keys of one entry number continue it, the
// reading that ends in a pass entry wins (a failure entry is always saved
// together with its pass entry), then the key that stands later in the
// section (the later run added it). Leftover entries form earlier runs the
// same way, each chain starting at the lowest leftover entry number with any
// pass number; chains that one run can have written are joined.
RunHistory ReconstructRuns(const std::vector<LogEntry>& entries);

// The passes of the latest run alone, as ReconstructRuns(entries).passes
// gives them, with less memory beside the entries: it keeps neither the
// run's entries nor the earlier runs, and it sorts `entries` in place.
int64_t LatestRunPasses(std::vector<LogEntry> entries);
