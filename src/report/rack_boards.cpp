/*
 * Joins settings-file reports and console captures into boards by base name, reduces each board to
 * one verdict with its reasons, and ranks the boards worst first. PairBoards hands out boards that
 * point into the caller's two vectors, so those must stay alive and unresized while the boards are
 * in use. SummarizeBoard reads through those pointers and copies what it keeps. RackOrder then
 * needs the summaries alone and returns indexes, so the boards themselves are never moved.
 */
#include "report/rack_boards.h"

#include <algorithm>
#include <limits>
#include <map>

#include "report/run_assessment.h"

std::string BoardBaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  // A dot at position 0 is kept, so ".ini" stays ".ini" instead of becoming an empty name;
  // "a.b.ini" loses only its last extension and gives "a.b".
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

std::vector<RackBoard> PairBoards(const std::vector<FileReport>& files, const std::vector<ConsoleReport>& consoles) {
  std::map<std::string, size_t> filesNamed;
  // Counted before any pairing, so that the first of two files with one base name is already known
  // to be ambiguous.
  for (const FileReport& f : files) ++filesNamed[BoardBaseName(f.file)];
  std::map<std::string, const ConsoleReport*> consoleNamed;
  std::vector<bool> used(consoles.size(), false);
  // emplace keeps the first capture of a base name; a later one stays unused and becomes a board
  // of its own below.
  for (const ConsoleReport& c : consoles) consoleNamed.emplace(BoardBaseName(c.capture.path), &c);

  std::vector<RackBoard> boards;
  boards.reserve(files.size() + consoles.size());
  for (const FileReport& f : files) {
    RackBoard b;
    b.file = &f;
    const std::string base = BoardBaseName(f.file);
    if (filesNamed[base] == 1) {
      b.name = base;
      const auto found = consoleNamed.find(base);
      if (found != consoleNamed.end()) {
        b.console = found->second;
        // The pointer was taken from `consoles`, so its distance from data() is the capture's
        // index.
        used[static_cast<size_t>(found->second - consoles.data())] = true;
      }
    } else {
      // With x/board07.ini and y/board07.ini, board07.console could belong to either, so it is
      // left for the loop below.
      b.name = f.file;
    }
    boards.push_back(std::move(b));
  }
  for (size_t k = 0; k < consoles.size(); ++k) {
    if (used[k]) continue;
    RackBoard b;
    b.name = BoardBaseName(consoles[k].capture.path);
    b.console = &consoles[k];
    boards.push_back(std::move(b));
  }
  return boards;
}

const char* BoardVerdictText(BoardVerdict verdict) {
  switch (verdict) {
    case BoardVerdict::Fail:
      return "fail";
    case BoardVerdict::Unreadable:
      return "unreadable";
    case BoardVerdict::Slowing:
      return "slowing";
    case BoardVerdict::Pass:
      return "pass";
  }
  return "";
}

BoardSummary SummarizeBoard(const RackBoard& b) {
  BoardSummary s;
  const auto worsen = [&s](BoardVerdict v, const std::string& reason) {
    // The enum runs from worst to best, so the smaller value wins: Slowing after Fail leaves Fail,
    // yet its reason is still listed.
    s.verdict = std::min(s.verdict, v);
    s.reasons.push_back(reason);
  };
  if (b.file != nullptr) {
    const FileReport& f = *b.file;
    if (f.status == LoadStatus::Unreadable) {
      worsen(BoardVerdict::Unreadable, "settings file: " + f.error);
    } else if (f.status == LoadStatus::NoRunLog) {
      worsen(BoardVerdict::Unreadable, "settings file: no run log");
    } else if (f.history.latest.empty()) {
      worsen(BoardVerdict::Unreadable, "settings file: no run from entry 0");
    } else {
      s.passesKnown = true;
      s.passes = f.history.passes;
      const RunAssessment& a = f.assessment;
      if (!a.outliers.empty()) {
        worsen(BoardVerdict::Fail, std::to_string(a.outliers.size()) + (a.outliers.size() == 1 ? " outlier" : " outliers") +
                                       " in the run log");
        s.hasFirstFailure = true;
        s.firstFailurePass = a.outliers.front().failure.pass;
        s.firstFailureKind = NamesOf(a.outliers.front().failure.kind).text;
      }
    }
  }
  if (b.console != nullptr) {
    const ConsoleCapture& c = b.console->capture;
    const CaptureAssessment& a = b.console->assessment;
    // As the exit status has it: a capture that cannot be read, or holds no
    // line of the program, is as bad as a settings file that cannot be read.
    if (!c.readable) {
      worsen(BoardVerdict::Unreadable, "console: " + c.error);
    } else if (c.starts.empty()) {
      worsen(BoardVerdict::Unreadable, "console: no line of the program");
    } else {
      // The run log's pass count takes precedence; the capture's fills in only when the settings
      // file gave none.
      if (!s.passesKnown) {
        s.passesKnown = true;
        s.passes = a.all.passes;
      }
      s.bytesKnown = true;
      s.bytesWritten = a.all.bytesWritten;
      s.lostSaves = a.lostSaves.size();
      s.lostPasses = a.lostPasses;
      if (!a.lostSaves.empty()) {
        worsen(BoardVerdict::Fail, std::to_string(a.lostSaves.size()) + (a.lostSaves.size() == 1 ? " lost save" : " lost saves") +
                                       " (" + std::to_string(a.lostPasses) + " passes)");
      }
      if (a.badBlocks) worsen(BoardVerdict::Fail, "bad blocks read back");
      if (a.all.write.slowed) worsen(BoardVerdict::Slowing, "write throughput fell below half");
      if (a.all.read.slowed) worsen(BoardVerdict::Slowing, "read-back throughput fell below half");
      s.worn = b.console->wear.worn;
      s.wornReason = b.console->wear.wornReason;
      // A run log failure stands even if the capture's first bad pass is earlier; the two are not
      // compared.
      if (!s.hasFirstFailure && a.all.firstBad.reached) {
        s.hasFirstFailure = true;
        s.firstFailurePass = a.all.firstBad.pass;
        s.firstFailureKind = "bad blocks";
      }
    }
  }
  // Without this, a board with neither source would keep the initial Pass.
  if (b.file == nullptr && b.console == nullptr) worsen(BoardVerdict::Unreadable, "nothing to read");
  return s;
}

std::vector<size_t> RackOrder(const std::vector<BoardSummary>& summaries) {
  std::vector<size_t> order(summaries.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  const auto firstFailure = [&summaries](size_t k) {
    // No failure counts as the largest pass number, which puts such a board behind those of the
    // same verdict that have one.
    return summaries[k].hasFirstFailure ? summaries[k].firstFailurePass : std::numeric_limits<int64_t>::max();
  };
  // Fail at pass 40, Pass, and Fail at pass 12 come out as 12, 40, Pass; stability keeps ties in
  // the order given.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (summaries[a].verdict != summaries[b].verdict) return summaries[a].verdict < summaries[b].verdict;
    return firstFailure(a) < firstFailure(b);
  });
  return order;
}
