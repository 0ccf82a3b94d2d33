/*
 * Names the boards of a rack from the paths given, joins each settings file with the capture of
 * the same board, then grades, compares and orders the results. PairBoards takes its names from
 * InputNames, and its boards point into the caller's files and consoles, which must stay in place
 * while the boards are used. SummarizeRack grades every board with SummarizeBoard before
 * CompareBoards measures them against the rack's medians. RackOrder returns indexes into those
 * summaries and leaves the summaries themselves unmoved.
 */
#include "rack_boards.h"

#include <algorithm>
#include <limits>
#include <map>

#include "fixed_names.h"
#include "report_text.h"
#include "run_assessment.h"

std::string BoardBaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  // Only the last extension goes: "b1.old.log" gives "b1.old". A name whose only dot is at the
  // front, such as ".ini", stays whole instead of becoming empty.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

namespace {

// The folders above `path`, nearest first ("rack/b1/qzAppSU.ini": "b1", "rack").
std::vector<std::string> Folders(const std::string& path) {
  std::vector<std::string> folders;
  size_t end = path.find_last_of('/');
  // A slash at position 0 ends the walk, so "/rack/b1/x.ini" gives "b1", "rack", just as the
  // relative path does.
  while (end != std::string::npos && end > 0) {
    const size_t start = path.find_last_of('/', end - 1);
    const std::string folder = path.substr(start == std::string::npos ? 0 : start + 1,
                                           end - (start == std::string::npos ? 0 : start + 1));
    if (!folder.empty() && folder != ".") folders.push_back(folder);
    if (start == std::string::npos) break;
    end = start;
  }
  return folders;
}

std::string Directory(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

std::vector<std::string> InputNames(const std::vector<std::string>& paths) {
  std::vector<std::string> names;
  names.reserve(paths.size());
  std::map<std::string, std::vector<size_t>> byBase;
  for (size_t k = 0; k < paths.size(); ++k) {
    names.push_back(BoardBaseName(paths[k]));
    byBase[names.back()].push_back(k);
  }
  for (const auto& group : byBase) {
    // A base name that one path alone has is kept as it is; folders are brought in only where
    // paths share one.
    if (group.second.size() < 2) continue;
    std::vector<std::vector<std::string>> folders;
    size_t deepest = 0;
    for (size_t k : group.second) {
      folders.push_back(Folders(paths[k]));
      deepest = std::max(deepest, folders.back().size());
    }
    // The fewest folders, nearest first, that tell every file of the group apart.
    for (size_t depth = 1; depth <= deepest; ++depth) {
      std::vector<std::string> named;
      for (const std::vector<std::string>& f : folders) {
        std::string name;
        // d counts down so that the outer folder comes first: at depth 2, "b1" and "rack" join as
        // "rack/b1". A path with fewer folders uses all it has.
        for (size_t d = std::min(depth, f.size()); d-- > 0;) name += (name.empty() ? "" : "/") + f[d];
        // A path without folders falls back to the base name, so "x.ini" and "b1/x.ini" become "x"
        // and "b1".
        named.push_back(name.empty() ? group.first : name);
      }
      std::vector<std::string> sorted = named;
      std::sort(sorted.begin(), sorted.end());
      // Sorting puts equal names side by side. At the deepest level the names are taken even if
      // some are still equal, as when one path is given twice, so callers must allow for repeated
      // names.
      if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end() && depth < deepest) continue;
      for (size_t i = 0; i < group.second.size(); ++i) names[group.second[i]] = named[i];
      break;
    }
  }
  return names;
}

std::vector<RackBoard> PairBoards(const std::vector<FileReport>& files, const std::vector<ConsoleReport>& consoles) {
  std::vector<std::string> filePaths, capturePaths;
  for (const FileReport& f : files) filePaths.push_back(f.file);
  for (const ConsoleReport& c : consoles) capturePaths.push_back(c.capture.path);
  const std::vector<std::string> fileNames = InputNames(filePaths), captureNames = InputNames(capturePaths);
  std::map<std::string, size_t> filesNamed, capturesNamed;
  for (const std::string& n : fileNames) ++filesNamed[n];
  for (const std::string& n : captureNames) ++capturesNamed[n];

  std::vector<RackBoard> boards(files.size());
  std::vector<bool> used(consoles.size(), false);
  std::map<std::string, size_t> captureOf;
  for (size_t k = 0; k < consoles.size(); ++k) {
    // A name shared by several captures cannot tell which of them is meant, so it gets no entry
    // here. The file's name has to be unique among the files in the same way before the two are
    // joined.
    if (capturesNamed[captureNames[k]] == 1) captureOf[captureNames[k]] = k;
  }
  for (size_t k = 0; k < files.size(); ++k) {
    // Up to the last loop boards[k] belongs to files[k]; the folder matching below relies on these
    // equal indexes.
    boards[k].file = &files[k];
    boards[k].name = fileNames[k];
    const auto found = captureOf.find(fileNames[k]);
    if (filesNamed[fileNames[k]] == 1 && found != captureOf.end()) {
      boards[k].console = &consoles[found->second];
      used[found->second] = true;
    }
  }
  // Left over: the device's own settings file (copied as it is named on
  // the board) and a capture alone with it in one folder (rack/b1/qzAppSU.ini,
  // rack/b1/console.log) are that folder's board.
  const std::string deviceName = BoardBaseName(NFTEST_SETTINGS_PATH);
  std::map<std::string, std::vector<size_t>> filesIn, capturesIn;
  for (size_t k = 0; k < files.size(); ++k) {
    if (boards[k].console == nullptr && BoardBaseName(filePaths[k]) == deviceName) {
      filesIn[Directory(filePaths[k])].push_back(k);
    }
  }
  for (size_t k = 0; k < consoles.size(); ++k) {
    if (!used[k]) capturesIn[Directory(capturePaths[k])].push_back(k);
  }
  for (const auto& dir : filesIn) {
    const auto captures = capturesIn.find(dir.first);
    // Two device files or two unused captures in one folder leave the match open, so none of them
    // is joined.
    if (dir.second.size() != 1 || captures == capturesIn.end() || captures->second.size() != 1) continue;
    const std::vector<std::string> folders = Folders(filePaths[dir.second[0]]);
    RackBoard& b = boards[dir.second[0]];
    b.console = &consoles[captures->second[0]];
    used[captures->second[0]] = true;
    // A lone rack/b1/qzAppSU.ini is named "qzAppSU", which does not tell the board; here it
    // becomes "b1". A path without folders keeps its name.
    if (!folders.empty() && filesNamed[b.name] == 1) b.name = folders[0];
  }
  // Captures still unused become boards without a file, after all the files' boards and in the
  // order given.
  for (size_t k = 0; k < consoles.size(); ++k) {
    if (used[k]) continue;
    RackBoard b;
    b.name = captureNames[k];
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
  // Reached only by a value outside the enumerators above.
  return "";
}

BoardSummary SummarizeBoard(const RackBoard& b) {
  BoardSummary s;
  const auto worsen = [&s](BoardVerdict v, const std::string& reason) {
    // std::min keeps the worse of the two, so BoardVerdict must list worse verdicts before better
    // ones. Every reason is kept, also one milder than the verdict.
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
      worsen(BoardVerdict::Unreadable, "console: " + WhyNoLines(c));
    } else {
      // The run log's count of passes takes precedence; the capture's serves only where no
      // settings file gave one.
      if (!s.passesKnown) {
        s.passesKnown = true;
        s.passes = a.all.passes;
      }
      s.bytesKnown = true;
      s.bytesWritten = a.all.bytesWritten;
      s.lostSaves = a.lostSaves.size();
      s.lostPasses = a.lostPasses;
      if (!a.lostSaves.empty()) {
        size_t undecided = 0;
        // Each undecided lost save adds 1. Two lost saves of 7 passes each, one undecided, read "2
        // lost saves (14 passes, 1 undecided)".
        for (const LostSave& l : a.lostSaves) undecided += l.undecided;
        worsen(BoardVerdict::Fail, std::to_string(a.lostSaves.size()) + (a.lostSaves.size() == 1 ? " lost save" : " lost saves") +
                                       " (" + std::to_string(a.lostPasses) + " passes" +
                                       (undecided ? ", " + std::to_string(undecided) + " undecided" : std::string()) + ")");
      }
      if (a.badBlocks) worsen(BoardVerdict::Fail, "bad blocks read back");
      if (a.all.write.slowed) worsen(BoardVerdict::Slowing, "write throughput fell below half");
      if (a.all.read.slowed) worsen(BoardVerdict::Slowing, "read-back throughput fell below half");
      // Wear is passed on for display and leaves the verdict alone.
      s.worn = b.console->wear.worn;
      s.wornReason = b.console->wear.wornReason;
      s.writeKnown = a.all.write.known;
      s.writeMedian = a.all.write.median;
      s.readKnown = a.all.read.known;
      s.readMedian = a.all.read.median;
      // The capture's first failure, by its place among the capture's
      // passes: a lost save comes before the first pass of its start.
      const LostSave* lost = a.lostSaves.empty() ? nullptr : &a.lostSaves.front();
      int64_t passesBeforeLost = 0;
      // Adds up the passes of the starts before the one that found the loss, to put it on the same
      // scale as firstBad.passes, which counts over the whole capture.
      for (size_t k = 0; lost != nullptr && k < lost->start && k < a.starts.size(); ++k) {
        passesBeforeLost += a.starts[k].figures.passes;
      }
      // A failure from the run log stands. Otherwise, with 57 passes before the lost save, a first
      // bad block at pass 57 of the capture came earlier, and one at pass 58 came later.
      if (!s.hasFirstFailure && lost != nullptr &&
          (!a.all.firstBad.reached || passesBeforeLost < a.all.firstBad.passes)) {
        s.hasFirstFailure = true;
        // The first pass missing from the run log: a start that found 50 passes gives 51.
        s.firstFailurePass = lost->foundPasses + 1;
        s.firstFailureKind = "lost save";
      } else if (!s.hasFirstFailure && a.all.firstBad.reached) {
        s.hasFirstFailure = true;
        s.firstFailurePass = a.all.firstBad.pass;
        s.firstFailureKind = "bad blocks";
      }
    }
  }
  if (b.file == nullptr && b.console == nullptr) worsen(BoardVerdict::Unreadable, "nothing to read");
  return s;
}

namespace {

// The median of `values` (not empty): the mean of the two middle ones of an even count.
double Median(std::vector<double> values) {
  // The vector is taken by value, so sorting leaves the caller's order as it was.
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

RackMedians RackMediansOf(const std::vector<BoardSummary>& summaries) {
  std::vector<double> write, read;
  for (const BoardSummary& s : summaries) {
    if (s.writeKnown) write.push_back(s.writeMedian);
    if (s.readKnown) read.push_back(s.readMedian);
  }
  RackMedians m;
  m.writeBoards = write.size();
  m.readBoards = read.size();
  if (!write.empty()) m.write = Median(write);
  if (!read.empty()) m.read = Median(read);
  return m;
}

void CompareBoards(std::vector<BoardSummary>* summaries) {
  // Taken once over all boards, the compared one included. Reasons are appended, so a second call
  // on the same summaries would repeat them.
  const RackMedians m = RackMediansOf(*summaries);
  for (BoardSummary& s : *summaries) {
    const auto compare = [&s](const char* what, bool known, double median, size_t boards, double rack) {
      // Exactly half the rack's median is not slow. Two boards at 10 and 2 MB/s have a median of
      // 6; the second is slow, since 2 * 2 is below 6. One board alone has nothing to be compared
      // with.
      if (!known || boards < 2 || !(2 * median < rack)) return;
      s.slow = true;
      s.slowReasons.push_back(std::string(what) + " " + ByteRate(median) + ", below half the rack's median of " +
                              ByteRate(rack));
    };
    compare("write", s.writeKnown, s.writeMedian, m.writeBoards, m.write);
    compare("read back", s.readKnown, s.readMedian, m.readBoards, m.read);
  }
}

std::vector<BoardSummary> SummarizeRack(const std::vector<RackBoard>& boards) {
  std::vector<BoardSummary> summaries;
  summaries.reserve(boards.size());
  for (const RackBoard& b : boards) summaries.push_back(SummarizeBoard(b));
  CompareBoards(&summaries);
  return summaries;
}

std::vector<size_t> RackOrder(const std::vector<BoardSummary>& summaries) {
  std::vector<size_t> order(summaries.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  const auto firstFailure = [&summaries](size_t k) {
    // Without a known failure a board sorts after those of the same verdict that have one.
    return summaries[k].hasFirstFailure ? summaries[k].firstFailurePass : std::numeric_limits<int64_t>::max();
  };
  // Worst verdict first, then the earliest failure, then slow boards before the others. Boards
  // equal in all three keep their input order, which std::sort would not promise.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (summaries[a].verdict != summaries[b].verdict) return summaries[a].verdict < summaries[b].verdict;
    if (firstFailure(a) != firstFailure(b)) return firstFailure(a) < firstFailure(b);
    return summaries[a].slow && !summaries[b].slow;
  });
  return order;
}
