#include "report/case_report.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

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
  // Each outlier gets a case of its own; the entries that are no outlier
  // (the fill's end at the reserve, one a pass on ext4) one case per kind.
  static const EntryKind kKinds[] = {EntryKind::ShortWrite, EntryKind::ReadBack, EntryKind::Exception};
  int64_t usual[3] = {0, 0, 0};
  char name[96];
  for (const Failure& f : a.failures) {
    if (!std::binary_search(outlying.begin(), outlying.end(), f.entry)) {
      for (size_t k = 0; k < 3; ++k) usual[k] += f.kind == kKinds[k];
      continue;
    }
    snprintf(name, sizeof name, "pass-%" PRId64 "-%s-block-%" PRId64, f.pass, NamesOf(f.kind).token, f.block);
    out += Line(prefix, name, "fail");
  }
  for (size_t k = 0; k < 3; ++k) {
    if (usual[k] > 0) out += Line(prefix, std::string(NamesOf(kKinds[k]).token) + "-entries", "pass", usual[k], "entries");
  }
  out += Line(prefix, "outliers", a.outliers.empty() ? "pass" : "fail", static_cast<int64_t>(a.outliers.size()),
              "outliers");
  return out + Line(prefix, "verdict", ExitStatus({r}) == 0 ? "pass" : "fail");
}

}  // namespace

std::string CasePrefix(size_t index, const std::string& path) {
  std::string tail = path.size() > kCasePathTail ? path.substr(path.size() - kCasePathTail) : path;
  for (char& c : tail) {
    if (!NameCharacter(c)) c = '_';
  }
  return std::to_string(index) + "-" + tail + "-";
}

std::string CaseLines(const std::vector<FileReport>& reports) { return CaseLines(reports, {}); }

std::string CaseLines(const std::vector<FileReport>& reports, const std::vector<ConsoleReport>& captures) {
  if (reports.size() == 1 && captures.empty()) return FileCases(reports[0], "");
  if (reports.empty() && captures.size() == 1) return ConsoleCases(captures[0], "");
  std::string out;
  for (size_t k = 0; k < reports.size(); ++k) out += FileCases(reports[k], CasePrefix(k + 1, reports[k].file));
  for (size_t k = 0; k < captures.size(); ++k) {
    out += ConsoleCases(captures[k], CasePrefix(reports.size() + k + 1, captures[k].capture.path));
  }
  const int files = reports.empty() ? 0 : ExitStatus(reports);
  const int consoles = captures.empty() ? 0 : ConsoleExitStatus(captures);
  return out + Line("", "verdict", files == 0 && consoles == 0 ? "pass" : "fail");
}
