/*
 * Renders assessed reports as plain text: one settings file, a whole rack, or the eMMC health. For
 * a rack, the boards are paired, summarized and ordered first; `order` holds indexes that serve
 * both `boards` and `summaries`, so the two must stay parallel. The same order drives the table
 * and then the detail blocks, which reuse the single-file text. Nothing is printed here: each
 * function builds a string and returns it.
 */
#include "report/text_report.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include <set>

#include "report/rack_boards.h"
#include "report/report_text.h"

namespace {

std::string FailureText(const Failure& f) {
  return Format("entry %" PRId64 ", pass %" PRId64 ": %s at block %" PRId64, f.entry, f.pass,
                NamesOf(f.kind).text, f.block);
}

// Empty for a file that loaded; TextBlock asks only when the status is not Ok.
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
  // The empty case is split off first because size() - 1 would wrap around on an empty run. Four
  // entries print as "entries 0-3".
  out += h.latest.empty() ? std::string("  latest run: none (no entry 0)\n")
                          : Format("  latest run: %" PRId64 " passes, entries 0-%zu\n", h.passes, h.latest.size() - 1);
  size_t errs = 0, readErrs = 0;
  for (const Failure& f : a.failures) {
    // Each comparison adds 0 or 1. Exceptions are what remains: 5 failures with 2 short writes and
    // 1 read-back error leave 2.
    errs += f.kind == EntryKind::ShortWrite;
    readErrs += f.kind == EntryKind::ReadBack;
  }
  out += Format("  failure entries: %zu err, %zu read err, %zu exception", errs, readErrs,
                a.failures.size() - errs - readErrs);
  // The lack of a usual block is mentioned only when there were short writes; otherwise the line
  // just ends.
  out += a.hasUsualBlock ? Format("; usual refused block %" PRId64 "\n", a.usualBlock)
                         : std::string(errs ? "; no usual refused block\n" : "\n");
  // Of 13 failures, 10 are listed and the next line says "and 3 more".
  for (size_t k = 0; k < a.failures.size() && k < kListedFailures; ++k) out += "    " + FailureText(a.failures[k]) + "\n";
  if (a.failures.size() > kListedFailures) out += Format("    and %zu more\n", a.failures.size() - kListedFailures);
  out += a.outliers.empty() ? "  outliers: none\n" : Format("  outliers: %zu\n", a.outliers.size());
  for (const Outlier& o : a.outliers) out += "    " + FailureText(o.failure) + ": " + OutlierReasonText(o.reason) + "\n";
  if (h.earlier.empty()) out += "  earlier runs: none left\n";
  for (const EarlierRun& e : h.earlier) {
    out += Format("  earlier run: reached at least entry %" PRId64, e.lastEntry);
    // A lastPass of 0 leaves the pass out of the line.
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

namespace {

// Failures of the run log as the rack counts them: the entries that stand
// out apart from those at the fill's usual end.
std::string FailureCounts(const RunAssessment& a) {
  // A set, so that an entry listed as an outlier more than once counts once: 5 failures with
  // outliers at entries 7, 7 and 9 give "2 outliers, 3 at the usual end". Subtracting the plain
  // list size would count entry 7 twice.
  std::set<int64_t> outlying;
  for (const Outlier& o : a.outliers) outlying.insert(o.failure.entry);
  return Format("%zu %s, %zu at the usual end", outlying.size(), outlying.size() == 1 ? "outlier" : "outliers",
                a.failures.size() - outlying.size());
}

std::string BoardRowVerdict(const BoardSummary& s) {
  return std::string(BoardVerdictText(s.verdict)) + (s.slow ? ", slow" : "");
}

std::string Joined(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (size_t k = 0; k < parts.size(); ++k) out += (k ? separator : "") + parts[k];
  return out;
}

}  // namespace

std::string RackText(const std::vector<FileReport>& files, const std::vector<ConsoleReport>& consoles) {
  const std::vector<RackBoard> boards = PairBoards(files, consoles);
  const std::vector<BoardSummary> summaries = SummarizeRack(boards);
  const std::vector<size_t> order = RackOrder(summaries);
  // Columns: left-aligned text, right-aligned figures.
  static const char* const kHeads[] = {"BOARD",     "VERDICT",   "PASSES",     "WRITTEN", "FIRST FAILURE",
                                       "WRITE",     "READ BACK", "LOST SAVES", "FAILURES"};
  // One flag per heading, in the same order. A new column needs a heading, a flag and a cell in
  // the row built below, since the loops index all of them up to kColumns.
  static const bool kRight[] = {false, false, true, true, false, true, true, true, false};
  constexpr size_t kColumns = sizeof kHeads / sizeof kHeads[0];
  // The headings are row 0, so they take part in the column widths like any other row.
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(kHeads, kHeads + kColumns));
  for (const size_t k : order) {
    const BoardSummary& s = summaries[k];
    const RackBoard& b = boards[k];
    // These two flags decide between a figure and "-", so that a source that gave nothing is not
    // mistaken for one that counted zero.
    const bool captured = b.console != nullptr && s.bytesKnown;
    const bool logged = b.file != nullptr && b.file->status == LoadStatus::Ok && !b.file->history.latest.empty();
    rows.push_back({b.name, BoardRowVerdict(s), s.passesKnown ? std::to_string(s.passes) : "-",
                    s.bytesKnown ? ByteAmount(s.bytesWritten) : "-",
                    s.hasFirstFailure ? "pass " + std::to_string(s.firstFailurePass) + ", " + s.firstFailureKind : "none",
                    s.writeKnown ? ByteRate(s.writeMedian) : "-", s.readKnown ? ByteRate(s.readMedian) : "-",
                    captured ? std::to_string(s.lostSaves) +
                                   (s.lostSaves ? " (" + std::to_string(s.lostPasses) + " passes)" : std::string())
                             : "-",
                    logged ? FailureCounts(b.file->assessment) : "-"});
  }
  size_t width[kColumns] = {};
  for (const auto& row : rows) {
    // Each width is the longest cell of its column, so the padding subtraction below cannot go
    // under zero.
    for (size_t c = 0; c < kColumns; ++c) width[c] = std::max(width[c], row[c].size());
  }
  std::string out;
  for (const auto& row : rows) {
    std::string line;
    for (size_t c = 0; c < kColumns; ++c) {
      const std::string pad(width[c] - row[c].size(), ' ');
      // Columns are two spaces apart. At width 7 a left-aligned "b1" gets 5 spaces after it; at
      // width 6 a right-aligned "40" gets 4 before it. The last column is not padded, so its text
      // ends the line.
      line += (c ? "  " : "") + (kRight[c] ? pad + row[c] : row[c] + (c + 1 < kColumns ? pad : ""));
    }
    out += line + "\n";
  }
  for (const size_t k : order) {
    const BoardSummary& s = summaries[k];
    // A copy, so the slow reasons can be appended without changing the summary.
    std::vector<std::string> why = s.reasons;
    for (const std::string& r : s.slowReasons) why.push_back("slow: " + r);
    out += "\nboard " + boards[k].name + ": " + BoardRowVerdict(s) + (why.empty() ? "" : " (" + Joined(why, "; ") + ")") + "\n";
    if (boards[k].file != nullptr) out += TextBlock(*boards[k].file);
    if (boards[k].console != nullptr) out += ConsoleText(*boards[k].console);
  }
  return out;
}

std::string StorageText(const std::vector<EmmcHealth>& storage, const std::string& sysRoot) {
  if (storage.empty()) return "storage: no eMMC in " + sysRoot + "/block\n";
  std::string out = "storage:\n";
  for (const EmmcHealth& h : storage) {
    // The type is shown only when it is present and differs from "MMC".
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
