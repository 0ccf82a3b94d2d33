#include "report/case_report.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <set>

#include "report/rack_boards.h"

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
