#include "report/text_report.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "report/report_text.h"

namespace {

std::string FailureText(const Failure& f) {
  return Format("entry %" PRId64 ", pass %" PRId64 ": %s at block %" PRId64, f.entry, f.pass,
                NamesOf(f.kind).text, f.block);
}

std::string Status(const FileReport& r) {
  if (r.status == LoadStatus::Unreadable) return r.error;
  if (r.status == LoadStatus::NoRunLog) return "no run log";
  return "";
}

std::string AttributeText(const SysfsAttribute& a) { return a.present ? a.raw : "none"; }

}  // namespace

std::string TextBlock(const FileReport& r) {
  std::string out = r.file + "\n";
  if (r.status != LoadStatus::Ok) return out + "  " + Status(r) + "\n";
  const RunHistory& h = r.history;
  const RunAssessment& a = r.assessment;
  out += h.latest.empty() ? std::string("  latest run: none (no entry 0)\n")
                          : Format("  latest run: %" PRId64 " passes, entries 0-%zu\n", h.passes, h.latest.size() - 1);
  size_t errs = 0, readErrs = 0;
  for (const Failure& f : a.failures) {
    errs += f.kind == EntryKind::ShortWrite;
    readErrs += f.kind == EntryKind::ReadBack;
  }
  out += Format("  failure entries: %zu err, %zu read err, %zu exception", errs, readErrs,
                a.failures.size() - errs - readErrs);
  out += a.hasUsualBlock ? Format("; usual refused block %" PRId64 "\n", a.usualBlock)
                         : std::string(errs ? "; no usual refused block\n" : "\n");
  for (size_t k = 0; k < a.failures.size() && k < kListedFailures; ++k) out += "    " + FailureText(a.failures[k]) + "\n";
  if (a.failures.size() > kListedFailures) out += Format("    and %zu more\n", a.failures.size() - kListedFailures);
  out += a.outliers.empty() ? "  outliers: none\n" : Format("  outliers: %zu\n", a.outliers.size());
  for (const Outlier& o : a.outliers) out += "    " + FailureText(o.failure) + ": " + OutlierReasonText(o.reason) + "\n";
  if (h.earlier.empty()) out += "  earlier runs: none left\n";
  for (const EarlierRun& e : h.earlier) {
    out += Format("  earlier run: reached at least entry %" PRId64, e.lastEntry);
    out += e.lastPass ? Format(" and pass %" PRId64, e.lastPass) : std::string();
    out += Format(" (left in entries %" PRId64 "-%" PRId64 ")\n", e.firstEntry, e.lastEntry);
  }
  for (const Ambiguity& m : h.ambiguous) {
    out += Format("  ambiguous at entry %" PRId64 ": took key %s; with key %s the latest run ends at entry %" PRId64
                  ", pass %" PRId64 "\n",
                  m.entry, m.chosenKey.c_str(), m.otherKey.c_str(), m.otherLastEntry, m.otherPasses);
  }
  if (r.foreignKeys) out += Format("  other keys in the run log section: %zu\n", r.foreignKeys);
  return out;
}

std::string TextTable(const std::vector<FileReport>& reports) {
  size_t width = 4;
  for (const FileReport& r : reports) width = std::max(width, r.file.size());
  const auto padded = [width](const std::string& name) { return name + std::string(width - name.size(), ' '); };
  // READ-ERR, the failure entries of that kind, stands last, so that the
  // columns before it keep their places.
  std::string out = padded("FILE") + Format(" %8s %8s %8s %8s %8s %9s %8s\n", "PASSES", "FAILURES", "USUAL",
                                            "OUTLIERS", "EARLIER", "AMBIGUOUS", "READ-ERR");
  for (const FileReport& r : reports) {
    if (r.status != LoadStatus::Ok) {
      out += padded(r.file) + " " + Status(r) + "\n";
      continue;
    }
    const RunAssessment& a = r.assessment;
    size_t readErrs = 0;
    for (const Failure& f : a.failures) readErrs += f.kind == EntryKind::ReadBack;
    out += padded(r.file) + Format(" %8" PRId64 " %8zu %8s %8zu %8zu %9zu %8zu\n", r.history.passes,
                  a.failures.size(), a.hasUsualBlock ? std::to_string(a.usualBlock).c_str() : "-",
                  a.outliers.size(), r.history.earlier.size(), r.history.ambiguous.size(), readErrs);
  }
  return out;
}

std::string StorageText(const std::vector<EmmcHealth>& storage, const std::string& sysRoot) {
  if (storage.empty()) return "storage: no eMMC in " + sysRoot + "/block\n";
  std::string out = "storage:\n";
  for (const EmmcHealth& h : storage) {
    out += "  " + h.device + ": name " + AttributeText(h.name) + ", manufacturer " + AttributeText(h.manfid) +
           ", date " + AttributeText(h.date) + (h.type.present && h.type.raw != "MMC" ? ", type " + h.type.raw : "") +
           "\n";
    std::string a, b;
    if (!h.lifeTime.present) {
      out += "    life time: no life_time attribute\n";
    } else if (SplitLifeTime(h.lifeTime.raw, &a, &b) && !LifeTimeBand(a).empty() && !LifeTimeBand(b).empty()) {
      out += "    life time used: type A " + LifeTimeBand(a) + ", type B " + LifeTimeBand(b) + "\n";
    } else {
      out += "    life time: unreadable value '" + h.lifeTime.raw + "'\n";
    }
    if (!h.preEolInfo.present) {
      out += "    pre-EOL: no pre_eol_info attribute\n";
    } else if (!PreEolState(h.preEolInfo.raw).empty()) {
      out += "    pre-EOL: " + PreEolState(h.preEolInfo.raw) + "\n";
    } else {
      out += "    pre-EOL: unreadable value '" + h.preEolInfo.raw + "'\n";
    }
  }
  return out;
}
