// The assessment of a capture (AssessCapture).
#include "console_assessment.h"

#include <algorithm>
#include <utility>

namespace {

// Passes at each end of a life whose throughputs are compared.
constexpr int64_t kSlowedWindow = 10;

int64_t Add(int64_t a, int64_t b) {
  int64_t sum;
  return __builtin_add_overflow(a, b, &sum) ? INT64_MAX : sum;
}

// A throughput that holds for `passes` passes in a row.
struct Sample {
  double value;
  int64_t passes;
};

// The lower middle value of the samples, each counted for its passes.
double Median(std::vector<Sample> samples) {
  std::sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.value < b.value; });
  int64_t total = 0;
  for (const Sample& s : samples) total = Add(total, s.passes);
  const int64_t middle = (total - 1) / 2;
  int64_t seen = 0;
  for (const Sample& s : samples) {
    seen = Add(seen, s.passes);
    if (seen > middle) return s.value;
  }
  return samples.empty() ? 0 : samples.back().value;
}

// The samples of the first (or, `fromEnd`, last) `passes` passes.
std::vector<Sample> Window(const std::vector<Sample>& samples, int64_t passes, bool fromEnd) {
  std::vector<Sample> out;
  for (size_t k = 0; k < samples.size() && passes > 0; ++k) {
    const Sample& s = samples[fromEnd ? samples.size() - 1 - k : k];
    out.push_back({s.value, std::min(s.passes, passes)});
    passes -= out.back().passes;
  }
  return out;
}

Throughput Summarize(const std::vector<Sample>& samples) {
  Throughput t;
  if (samples.empty()) return t;
  t.known = true;
  t.first = samples.front().value;
  t.last = samples.back().value;
  t.slowest = samples.front().value;
  int64_t passes = 0;
  for (const Sample& s : samples) {
    t.slowest = std::min(t.slowest, s.value);
    passes = Add(passes, s.passes);
  }
  t.median = Median(samples);
  if (passes >= 2 * kSlowedWindow) {
    t.slowed = Median(Window(samples, kSlowedWindow, true)) < Median(Window(samples, kSlowedWindow, false)) / 2;
  }
  return t;
}

// Adds `line` to `m` where this is the first line whose mean pass reaches the milestone.
void Reach(Milestone* m, bool reached, const ConsolePassLine& line, int64_t passesBefore, int64_t bytesBefore,
           int64_t lineBytes) {
  if (m->reached || !reached) return;
  m->reached = true;
  m->pass = line.firstPass;
  m->passes = Add(passesBefore, 1);
  m->bytesWritten = Add(bytesBefore, lineBytes / line.Passes());
}

// The figures of the pass lines, in order.
Figures FiguresOf(const std::vector<const ConsolePassLine*>& lines) {
  Figures f;
  std::vector<Sample> writes, reads;
  for (const ConsolePassLine* l : lines) {
    const int64_t passes = l->Passes();
    const int64_t bytes = l->blocks * l->blockSize;  // the reader keeps only lines where it fits
    const double blocks = static_cast<double>(l->blocks);
    const double bad = static_cast<double>(l->bad);
    Reach(&f.firstBad, l->bad > 0, *l, f.passes, f.bytesWritten, bytes);
    Reach(&f.tenthPercentBad, l->blocks > 0 && bad * 1000 >= blocks, *l, f.passes, f.bytesWritten, bytes);
    Reach(&f.halfBad, l->blocks > 0 && bad * 2 >= blocks, *l, f.passes, f.bytesWritten, bytes);
    f.passes = Add(f.passes, passes);
    f.blocks = Add(f.blocks, l->blocks);
    f.bytesWritten = Add(f.bytesWritten, bytes);
    f.bytesRead = Add(f.bytesRead, (l->blocks - std::min(l->bad, l->blocks)) * l->blockSize);
    f.bad = Add(f.bad, l->bad);
    if (bytes > 0 && l->writeTenths > 0) writes.push_back({bytes * 10.0 / static_cast<double>(l->writeTenths), passes});
    if (bytes > 0 && l->readTenths > 0) reads.push_back({bytes * 10.0 / static_cast<double>(l->readTenths), passes});
  }
  f.write = Summarize(writes);
  f.read = Summarize(reads);
  f.slowed = f.write.slowed || f.read.slowed;
  return f;
}

// The last pass line of `s` whose save worked, or null.
const ConsolePassLine* LastSaved(const ConsoleStart& s) {
  for (auto it = s.passLines.rbegin(); it != s.passLines.rend(); ++it) {
    if (it->saved) return &*it;
  }
  return nullptr;
}

// Compares what start `k` found with what the start before it saved.
void CheckSaves(const ConsoleCapture& c, size_t k, CaptureAssessment* a) {
  // A start the capture missed that has no pass line (lines of the program
  // it could not read, a console's failure lines) says nothing of the run
  // log: the start before it is compared.
  size_t before = k - 1;
  while (before > 0 && !c.starts[before].seen && c.starts[before].passLines.empty()) --before;
  const ConsoleStart& prev = c.starts[before];
  const ConsoleStart& cur = c.starts[k];
  if (!cur.heldKnown) return;
  const ConsolePassLine* saved = LastSaved(prev);
  // What the previous start is known to have left: its last save, else what it found.
  int64_t savedPass;
  uint32_t savedCrc;
  if (saved != nullptr) {
    savedPass = saved->lastPass;
    savedCrc = saved->crc;
  } else if (prev.heldKnown) {
    savedPass = prev.heldPasses;
    savedCrc = prev.heldCrc;
  } else {
    return;
  }
  LostSave lost;
  lost.start = k;
  lost.savedPass = savedPass;
  lost.foundPasses = cur.heldPasses;
  lost.undecided = cur.undecided;
  if (saved != nullptr && prev.heldKnown && cur.heldCrc == prev.heldCrc && saved->crc != prev.heldCrc) {
    // The program numbers each start's passes from 1: every pass the
    // previous start saved is gone.
    lost.kind = LostSave::Kind::SameAsPreviousLoaded;
    lost.lostPasses = savedPass;
    a->lostSaves.push_back(lost);
  } else if (cur.heldPasses < savedPass) {
    lost.kind = LostSave::Kind::CountBelowSaved;
    lost.lostPasses = savedPass - cur.heldPasses;
    a->lostSaves.push_back(lost);
  } else if (cur.heldCrc != savedCrc) {
    a->unverified.push_back({k, savedPass, cur.heldPasses});
  }
}

}  // namespace

CaptureAssessment AssessCapture(const ConsoleCapture& capture) {
  CaptureAssessment a;
  std::vector<const ConsolePassLine*> all;
  for (const ConsoleStart& s : capture.starts) {
    std::vector<const ConsolePassLine*> lines;
    for (const ConsolePassLine& l : s.passLines) lines.push_back(&l);
    all.insert(all.end(), lines.begin(), lines.end());
    StartAssessment sa;
    sa.figures = FiguresOf(lines);
    // Only a start line that says what it found comes from a program that
    // writes a line for the first pass of every start.
    sa.noLineAfter = s.seen && s.heldKnown && s.nftestLines == 0;
    a.starts.push_back(sa);
    for (const ConsolePassLine& l : s.passLines) {
      a.badBlocks = a.badBlocks || l.bad > 0;
      for (const ConsoleFailure& f : l.failures) a.readErrLines += f.kind == FailureKind::ReadBack;
    }
    for (const ConsoleFailure& f : s.trailingFailures) a.readErrLines += f.kind == FailureKind::ReadBack;
  }
  a.badBlocks = a.badBlocks || a.readErrLines > 0;
  a.all = FiguresOf(all);
  for (size_t k = 1; k < capture.starts.size(); ++k) CheckSaves(capture, k, &a);
  for (const LostSave& l : a.lostSaves) a.lostPasses = Add(a.lostPasses, l.lostPasses);
  a.bootsWithoutStart = capture.bootsWithoutStart;
  a.outlier = !a.lostSaves.empty() || a.all.slowed || a.badBlocks || !a.bootsWithoutStart.empty();
  return a;
}
