#include "case_report.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <set>

#include "rack_boards.h"
#include "report_text.h"

namespace {

bool NameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

// One line: the name, the result and, where `units` is not null, the measurement.
std::string Line(const std::string& prefix, const std::string& name, const char* result,
                 int64_t measurement = 0, const char* units = nullptr) {
  std::string out = prefix + name + " " + result;
  if (units != nullptr) out += " " + std::to_string(measurement) + " " + units;
  return out + "\n";
}

const char* Result(bool pass) { return pass ? "pass" : "fail"; }

// A passing case with its measurement; a ratio's with three decimals.
std::string Passing(const std::string& prefix, const std::string& name, int64_t measurement, const char* units) {
  return Line(prefix, name, "pass", measurement, units);
}

std::string Ratio(const std::string& prefix, const std::string& name, double measurement, const char* units) {
  return prefix + name + " pass " + Format("%.3f", measurement) + " " + units + "\n";
}

std::string StepCases(const std::string& prefix, const std::string& name, const WearStep& s) {
  if (!s.seen) return "";
  return Passing(prefix, name + "-pass", s.pass, "pass") + Passing(prefix, name + "-bytes", s.bytesWritten, "bytes");
}

std::string LifeCases(const std::string& prefix, const std::string& name, const LifeEstimate& e) {
  if (!e.reported) return "";
  std::string out = Passing(prefix, name, e.last, "step");
  for (int k = 1; k <= kLifeSteps; ++k) out += StepCases(prefix, name + "-" + Format("0x%02x", k), e.steps[k]);
  if (e.perTenthKnown) {
    out += Passing(prefix, name + "-bytes-per-tenth", Rounded(e.bytesPerTenth), "bytes");
    if (e.fullWritesPerTenth > 0) out += Ratio(prefix, name + "-full-writes-per-tenth", e.fullWritesPerTenth, "full-writes");
    out += Ratio(prefix, name + "-passes-per-tenth", e.passesPerTenth, "passes");
  }
  if (e.endKnown) {
    out += Passing(prefix, name + "-bytes-to-end", e.bytesToEnd, "bytes");
    out += Passing(prefix, name + "-passes-to-end", e.passesToEnd, "passes");
    if (e.daysKnown) out += Ratio(prefix, name + "-days-to-end", e.daysLeft, "days");
  }
  return out;
}

std::string FileCases(const FileReport& r, const std::string& prefix) {
  // Without a run from entry 0 there are no passes and nothing to assess.
  const bool run = r.status == LoadStatus::Ok && !r.history.latest.empty();
  std::string out = Line(prefix, "passes", run && r.history.passes > 0 ? "pass" : "fail", run ? r.history.passes : 0,
                         "passes");
  if (!run) return out + Line(prefix, "outliers", "skip") + Line(prefix, "verdict", "fail");
  const RunAssessment& a = r.assessment;
  std::vector<int64_t> outlying;  // the entries that stand out, for a log where thousands do
  outlying.reserve(a.outliers.size());
  for (const Outlier& o : a.outliers) outlying.push_back(o.failure.entry);
  std::sort(outlying.begin(), outlying.end());
  // The entries fold into one case per kind, those that stand out (failing)
  // apart from those that do not (the fill's end at the reserve, one a pass
  // on ext4), so that a dying card's thousands of entries give a few cases
  // whose names are the same in every job.
  static const EntryKind kKinds[] = {EntryKind::ShortWrite, EntryKind::ReadBack, EntryKind::Exception};
  int64_t usual[3] = {0, 0, 0}, outliers[3] = {0, 0, 0};
  const Failure* first = nullptr;
  for (const Failure& f : a.failures) {
    const bool outlier = std::binary_search(outlying.begin(), outlying.end(), f.entry);
    if (outlier && first == nullptr) first = &f;
    for (size_t k = 0; k < 3; ++k) (outlier ? outliers : usual)[k] += f.kind == kKinds[k];
  }
  for (size_t k = 0; k < 3; ++k) {
    if (outliers[k] > 0) {
      out += Line(prefix, std::string(NamesOf(kKinds[k]).token) + "-outliers", "fail", outliers[k], "entries");
    }
  }
  if (first != nullptr) {
    out += Line(prefix, "first-failure-pass", "fail", first->pass, "pass");
    out += Line(prefix, "first-failure-block", "fail", first->block, "block");
  }
  for (size_t k = 0; k < 3; ++k) {
    if (usual[k] > 0) out += Line(prefix, std::string(NamesOf(kKinds[k]).token) + "-entries", "pass", usual[k], "entries");
  }
  out += Line(prefix, "outliers", a.outliers.empty() ? "pass" : "fail", static_cast<int64_t>(a.outliers.size()),
              "outliers");
  return out + Line(prefix, "verdict", ExitStatus({r}) == 0 ? "pass" : "fail");
}

// The name of a board as a prefix: its base name, every character outside
// [A-Za-z0-9._-] made '_', its last kCasePathTail characters.
std::string NamePart(const std::string& text) {
  std::string tail = text.size() > kCasePathTail ? text.substr(text.size() - kCasePathTail) : text;
  for (char& c : tail) {
    if (!NameCharacter(c)) c = '_';
  }
  return tail;
}

// The cases of every input, each prefixed by its board's name where
// `byName` and that name is its own among the inputs of its type, else by
// its place (CasePrefix).
std::string AllCases(const std::vector<FileReport>& reports, const std::vector<ConsoleReport>& captures, bool byName) {
  std::map<std::string, size_t> fileNames, captureNames;
  for (const FileReport& r : reports) ++fileNames[NamePart(BoardBaseName(r.file))];
  for (const ConsoleReport& c : captures) ++captureNames[NamePart(BoardBaseName(c.capture.path))];
  const auto prefix = [byName](const std::map<std::string, size_t>& names, size_t index, const std::string& path) {
    const std::string name = NamePart(BoardBaseName(path));
    return byName && !name.empty() && names.at(name) == 1 ? name + "-" : CasePrefix(index, path);
  };
  std::string out;
  for (size_t k = 0; k < reports.size(); ++k) out += FileCases(reports[k], prefix(fileNames, k + 1, reports[k].file));
  for (size_t k = 0; k < captures.size(); ++k) {
    out += ConsoleCases(captures[k], prefix(captureNames, reports.size() + k + 1, captures[k].capture.path));
  }
  return out;
}

// Whether every line's name differs from every other's.
bool NamesUnique(const std::string& lines) {
  std::set<std::string> names;
  for (size_t at = 0; at < lines.size();) {
    const size_t end = lines.find('\n', at);
    if (!names.insert(lines.substr(at, lines.find(' ', at) - at)).second) return false;
    at = end == std::string::npos ? lines.size() : end + 1;
  }
  return true;
}

}  // namespace

std::string ConsoleCases(const ConsoleReport& r, const std::string& prefix) {
  const CaptureAssessment& a = r.assessment;
  const Figures& f = a.all;
  if (!CaptureHasLines(r)) {
    return prefix + "console-passes fail 0 passes\n" + prefix + "lost-saves skip\n" + prefix + "console-verdict fail\n";
  }
  bool noLineAfter = false, passLines = false;
  for (const StartAssessment& s : a.starts) noLineAfter = noLineAfter || s.noLineAfter;
  for (const ConsoleStart& s : r.capture.starts) passLines = passLines || s.heldKnown;
  // A program whose start line does not say what it found writes no pass lines.
  std::string out = f.passes == 0 && !passLines ? prefix + "console-passes skip\n"
                                                : Line(prefix, "console-passes", Result(f.passes > 0), f.passes, "passes");
  out += Passing(prefix, "bytes-written", f.bytesWritten, "bytes");
  if (f.write.known) out += Line(prefix, "write-throughput", Result(!f.write.slowed), Rounded(f.write.median), "bytes/s");
  if (f.read.known) out += Line(prefix, "read-throughput", Result(!f.read.slowed), Rounded(f.read.median), "bytes/s");
  // A read err line names a bad block where no pass line counts it (a program that writes none).
  out += Line(prefix, "bad-blocks", Result(!a.badBlocks), std::max(f.bad, a.readErrLines), "blocks");
  out += Line(prefix, "lost-saves", Result(a.lostSaves.empty()), static_cast<int64_t>(a.lostSaves.size()), "saves");
  out += Line(prefix, "starts", Result(!noLineAfter && a.bootsWithoutStart.empty()),
              static_cast<int64_t>(r.capture.starts.size()), "starts");
  out += WearCases(r.wear, prefix);
  return out + Line(prefix, "console-verdict", Result(ConsoleExitStatus({r}) == 0));
}

std::string WearCases(const WearLedger& w, const std::string& prefix) {
  std::string out;
  if (w.mediumKnown && w.medium.sizeBytes > 0) out += Passing(prefix, "medium-size", w.medium.sizeBytes, "bytes");
  if (w.fullWritesKnown) out += Ratio(prefix, "full-writes", w.fullWrites, "full-writes");
  if (w.rateKnown && (w.mediumKnown || w.wearReported)) out += Passing(prefix, "write-rate", Rounded(w.bytesPerDay), "bytes/day");
  out += LifeCases(prefix, "life-time-a", w.lifeA) + LifeCases(prefix, "life-time-b", w.lifeB);
  if (w.preEolReported) {
    out += Passing(prefix, "pre-eol", w.preEolLast, "level");
    out += StepCases(prefix, "pre-eol-warning", w.preEolWarning) + StepCases(prefix, "pre-eol-urgent", w.preEolUrgent);
  }
  if (w.ubi.reported) {
    out += Passing(prefix, "ubi-max-erase-count", w.ubi.lastMaxEraseCount, "erases");
    if (w.ubi.perPassKnown) out += Ratio(prefix, "ubi-erases-per-pass", w.ubi.erasesPerPass, "erases");
    if (w.ubi.perFullWriteKnown) out += Ratio(prefix, "ubi-erases-per-full-write", w.ubi.erasesPerFullWrite, "erases");
    out += Passing(prefix, "ubi-bad-eraseblocks", w.ubi.lastBadEraseblocks, "eraseblocks");
  }
  if (w.temperature.known) {
    out += Passing(prefix, "temperature-lowest", w.temperature.lowest, "millicelsius");
    out += Passing(prefix, "temperature-highest", w.temperature.highest, "millicelsius");
  }
  if (w.failingTemperature.known) {
    out += Passing(prefix, "failing-temperature-lowest", w.failingTemperature.lowest, "millicelsius");
    out += Passing(prefix, "failing-temperature-highest", w.failingTemperature.highest, "millicelsius");
  }
  if (w.wearReported) out += prefix + "medium-worn " + (w.worn ? "fail" : "pass") + "\n";
  return out;
}

std::string CasePrefix(size_t index, const std::string& path) { return std::to_string(index) + "-" + NamePart(path) + "-"; }

std::string CaseLines(const std::vector<FileReport>& reports) { return CaseLines(reports, {}); }

std::string CaseLines(const std::vector<FileReport>& reports, const std::vector<ConsoleReport>& captures) {
  if (reports.size() == 1 && captures.empty()) return FileCases(reports[0], "");
  if (reports.empty() && captures.size() == 1) return ConsoleCases(captures[0], "");
  std::string out = AllCases(reports, captures, true);
  // Names of boards that happen to make one case's name of two ("a" and "a-read").
  if (!NamesUnique(out)) out = AllCases(reports, captures, false);
  const int files = reports.empty() ? 0 : ExitStatus(reports);
  const int consoles = captures.empty() ? 0 : ConsoleExitStatus(captures);
  return out + Line("", "verdict", files == 0 && consoles == 0 ? "pass" : "fail");
}
