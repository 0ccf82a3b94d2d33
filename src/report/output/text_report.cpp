/*
 * Renders finished reports as plain text; the reading and judging were done before, and these
 * functions choose the wording and leave out what is not known. TextBlock covers one settings
 * file's run log and ConsoleText one kernel log capture, into which WearText puts the medium's
 * wear. RackText pairs both kinds of input by board, prints an aligned table and then reuses the
 * two blocks under each board. StorageText stands apart and reports the eMMC attributes. Each
 * function builds and returns a string and keeps nothing between calls. Many fields have a flag
 * beside them, such as `known`, `seen` or `reached`, that is tested before the value is printed.
 */
#include "text_report.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include <set>

#include "rack_boards.h"
#include "rack_models.h"
#include "report_text.h"

namespace {

// Shared by the list of failures and the list of outliers, so that one entry reads the same in
// both, as in "entry 1, pass 2: err at block 9".
std::string FailureText(const Failure& f) {
  return Format("entry %" PRId64 ", pass %" PRId64 ": %s at block %" PRId64, f.entry, f.pass,
                NamesOf(f.kind).text, f.block);
}

// The empty string stands for a loaded file; TextBlock asks only when the status is something
// else, so its line there has a reason to give.
std::string Status(const FileReport& r) {
  if (r.status == LoadStatus::Unreadable) return r.error;
  if (r.status == LoadStatus::NoRunLog) return "no run log";
  return "";
}

// "none" marks an absent attribute; one that is present but empty prints as empty.
std::string AttributeText(const SysfsAttribute& a) { return a.present ? a.raw : "none"; }

}  // namespace

std::string TextBlock(const FileReport& r) {
  std::string out = r.file + "\n";
  if (r.status != LoadStatus::Ok) return out + "  " + Status(r) + "\n";
  const RunHistory& h = r.history;
  const RunAssessment& a = r.assessment;
  // The test for an empty run also guards the subtraction: size() - 1 is unsigned and would wrap
  // to a huge number at 0. A run of four entries prints "entries 0-3".
  out += h.latest.empty() ? std::string("  latest run: none (no entry 0)\n")
                          : Format("  latest run: %" PRId64 " passes, entries 0-%zu\n", h.passes, h.latest.size() - 1);
  size_t errs = 0, readErrs = 0;
  for (const Failure& f : a.failures) {
    // Each comparison adds 0 or 1. Exceptions are not counted but taken as the remainder below, so
    // a further EntryKind would show up there as an exception.
    errs += f.kind == EntryKind::ShortWrite;
    readErrs += f.kind == EntryKind::ReadBack;
  }
  out += Format("  failure entries: %zu err, %zu read err, %zu exception", errs, readErrs,
                a.failures.size() - errs - readErrs);
  // The absence of a usual refused block is worth saying only where some err entry exists;
  // otherwise the line just ends. Both branches supply the newline.
  out += a.hasUsualBlock ? Format("; usual refused block %" PRId64 "\n", a.usualBlock)
                         : std::string(errs ? "; no usual refused block\n" : "\n");
  // With 13 failures this lists the first 10, and the next line says "and 3 more".
  for (size_t k = 0; k < a.failures.size() && k < kListedFailures; ++k) out += "    " + FailureText(a.failures[k]) + "\n";
  if (a.failures.size() > kListedFailures) out += Format("    and %zu more\n", a.failures.size() - kListedFailures);
  out += a.outliers.empty() ? "  outliers: none\n" : Format("  outliers: %zu\n", a.outliers.size());
  // Listed without a cap, so an outlier that lies beyond the tenth failure is still shown in full.
  for (const Outlier& o : a.outliers) out += "    " + FailureText(o.failure) + ": " + OutlierReasonText(o.reason) + "\n";
  if (h.earlier.empty()) out += "  earlier runs: none left\n";
  for (const EarlierRun& e : h.earlier) {
    out += Format("  earlier run: reached at least entry %" PRId64, e.lastEntry);
    // A lastPass of 0 means there is no pass to name, and the phrase is dropped instead of
    // printing "pass 0".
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

// The unknown case returns before the rates are read. The 10 passes and the half are written out
// by hand in the text, so they have to follow whatever rule sets `slowed`.
std::string ThroughputText(const char* what, const Throughput& t) {
  if (!t.known) return Format("    %s: no pass took a measurable time\n", what);
  return Format("    %s: first %s, median %s, last %s, slowest %s%s\n", what, ByteRate(t.first).c_str(),
                ByteRate(t.median).c_str(), ByteRate(t.last).c_str(), ByteRate(t.slowest).c_str(),
                t.slowed ? "; slowed (the last 10 passes' median below half the first 10's)" : "");
}

// Returns a fragment without a newline, because ConsoleText joins three of them into one endurance
// line.
std::string MilestoneText(const char* what, const Milestone& m) {
  if (!m.reached) return Format("%s not reached", what);
  return Format("%s at pass %" PRId64 ", after %" PRId64 " passes and %s written", what, m.pass, m.passes,
                ByteAmount(m.bytesWritten).c_str());
}

std::string FiguresText(const Figures& f) {
  std::string out = Format("    %" PRId64 " passes, %" PRId64 " blocks, %s written, %s read back, %" PRId64 " bad\n",
                           f.passes, f.blocks, ByteAmount(f.bytesWritten).c_str(), ByteAmount(f.bytesRead).c_str(),
                           f.bad);
  // With no passes the line of totals still appears, all it can say, and the throughput lines are
  // left out.
  if (f.passes == 0) return out;
  return out + ThroughputText("write", f.write) + ThroughputText("read back", f.read);
}

// The index counts from 0 and the printed number from 1. An unseen start holds the lines before
// the first start line and keeps its index, so if it is at index 0 the next one is called "start
// 2". LostText and UnverifiedText number the same way.
std::string StartName(const ConsoleCapture& c, size_t k) {
  return c.starts[k].seen ? Format("start %zu", k + 1) : std::string("before the first start line");
}

// Takes the first pass of the first line and the last pass of the last, so a gap between lines
// does not show. One line may cover several passes: lines for pass 1 and for passes 2-12 give
// "passes 1-12 in 2 lines". The early return keeps front() and back() off an empty vector.
std::string PassRange(const ConsoleStart& s) {
  if (s.passLines.empty()) return "no pass line";
  const int64_t first = s.passLines.front().firstPass, last = s.passLines.back().lastPass;
  const std::string passes = first == last ? Format("pass %" PRId64, first)
                                           : Format("passes %" PRId64 "-%" PRId64, first, last);
  return passes + (s.passLines.size() == 1 ? std::string(" in 1 line") : Format(" in %zu lines", s.passLines.size()));
}

// Failures are kept either with a pass line or in trailingFailures, and both have to be added up
// or the trailing ones would go missing. Without failures it returns an empty string, so the
// caller can append the result unconditionally.
std::string FailureLineCounts(const ConsoleStart& s) {
  size_t err = 0, readErr = 0, exception = 0;
  const auto count = [&](const ConsoleFailure& f) {
    err += f.kind == FailureKind::ShortWrite;
    readErr += f.kind == FailureKind::ReadBack;
    exception += f.kind == FailureKind::Exception;
  };
  for (const ConsolePassLine& l : s.passLines) {
    for (const ConsoleFailure& f : l.failures) count(f);
  }
  for (const ConsoleFailure& f : s.trailingFailures) count(f);
  if (err + readErr + exception == 0) return "";
  return Format("    failure lines: %zu err, %zu read err, %zu exception\n", err, readErr, exception);
}

// l.start is an index from 0, so l.start + 1 is the number of the start that found the loss, and
// plain l.start is the number of the one before it. Index 1 gives "start 2: the medium gave back
// the run log as start 1 found it".
std::string LostText(const ConsoleCapture& c, const LostSave& l) {
  if (l.kind == LostSave::Kind::SameAsPreviousLoaded) {
    return Format("start %zu: the medium gave back the run log as start %zu found it; %" PRId64 " saved passes lost",
                  l.start + 1, l.start, l.lostPasses);
  }
  (void)c;
  return Format("start %zu: pass %" PRId64 " saved, %" PRId64 " found", l.start + 1, l.savedPass, l.foundPasses);
}

std::string UnverifiedText(const UnverifiedSaves& u) {
  if (u.foundPasses > u.lastLinePass) {
    return Format("start %zu: passes %" PRId64 "-%" PRId64 " unverified (saved after the last line of start %zu)",
                  u.start + 1, u.lastLinePass + 1, u.foundPasses, u.start);
  }
  return Format("start %zu: the run log unverified (saved after the last line of start %zu)", u.start + 1, u.start);
}

// What a step says of the rated life used.
std::string StepBand(int step) {
  // Each step is a band of ten percent: step 1 is 0-10%, step 3 is 20-30%. The step must be at
  // least 1, since 0 would print as "-10-0%".
  return step == kEndOfLifeStep ? std::string("past 100%") : Format("%d-%d%%", (step - 1) * 10, step * 10);
}

// The input is in thousandths of a degree: 41000 prints as "41.0 C".
std::string Celsius(int64_t milli) { return Format("%.1f C", static_cast<double>(milli) / 1000); }

// The step must have been reached; callers test `seen`, or endReached, before they ask for it.
std::string At(const WearStep& s) {
  return Format("pass %" PRId64 " (%s)", s.pass, ByteAmount(s.bytesWritten).c_str());
}

// Empty where the estimate was not reported, so WearText can append A and B without testing
// either. Otherwise a line of the steps as they were reached, then the cost of a tenth of the
// life, then its end, each where known.
std::string LifeText(const char* name, const LifeEstimate& e, const std::string& indent) {
  if (!e.reported) return "";
  std::string out = indent + "life time " + name + ": " + LifeStepName(e.first) + " (" + StepBand(e.first) + " used) at the first line";
  // Begins after the first step, which the line already names, and skips steps that were not seen.
  for (int k = e.first + 1; k <= kLifeSteps; ++k) {
    if (e.steps[k].seen) out += "; " + LifeStepName(k) + " at " + At(e.steps[k]);
  }
  out += "\n";
  // If step 0x02 came at 4.0 GB and 0x03 at 8.0 GB, a tenth costs 4.0 GB. The full writes are
  // added only where the figure is above 0.
  if (e.perTenthKnown) {
    out += indent + Format("  per 10%% of rated life: %s, %.1f passes", ByteAmount(Rounded(e.bytesPerTenth)).c_str(),
                           e.passesPerTenth);
    if (e.fullWritesPerTenth > 0) out += Format(", %.2f full writes", e.fullWritesPerTenth);
    out += "\n";
  }
  // An end that was reached takes precedence over a projected one. To project from 0x03 at 8.0 GB
  // with 4.0 GB a step, eight steps remain to 0x0B: 8 + 8 * 4 = 40 GB.
  if (e.endReached) {
    out += indent + "  past its rated life (0x0B) at " + At(e.steps[kEndOfLifeStep]) + "\n";
  } else if (e.endKnown) {
    out += indent + Format("  rated life (0x0B) projected at %s written, %" PRId64 " passes",
                           ByteAmount(e.bytesToEnd).c_str(), e.passesToEnd);
    // Three significant digits keep short times legible: 0.0347 days would be 0.0 with one
    // decimal.
    if (e.daysKnown) out += Format(", %.3g days of the run from its end", e.daysLeft);
    out += "\n";
  }
  return out;
}

}  // namespace

// Goes through the starts in order, then the boots without a start, the totals, the wear and last
// the outliers. The assessment's `starts` are read by the capture's indexes, so the two lists must
// run in parallel.
std::string ConsoleText(const ConsoleReport& r) {
  const ConsoleCapture& c = r.capture;
  const CaptureAssessment& a = r.assessment;
  std::string out = c.path + " (kernel log)\n";
  if (!c.readable) return out + "  " + c.error + "\n";
  // Without a start there is nothing to go through; the block gives the reason and the number of
  // lines read, and the assessment is not consulted.
  if (c.starts.empty()) return out + Format("  %s; %" PRIu64 " lines\n", WhyNoLines(c).c_str(), c.lines);
  out += Format("  %s, %" PRIu64 " lines, %zu starts; %" PRIu64 " lines of the program skipped, %" PRIu64
                " repeated and left out, %" PRIu64 " lines cut at %zu bytes\n",
                c.format.c_str(), c.lines, c.starts.size(), c.skippedLines, c.repeatedLines, c.cutLines,
                kConsoleLineCap);
  if (c.suppressedLines) {
    out += Format("  the capture lacks %" PRIu64 " lines of the program: the kernel suppressed them (its rate limit "
                  "of /dev/kmsg)\n",
                  c.suppressedLines);
  }
  for (size_t k = 0; k < c.starts.size(); ++k) {
    const ConsoleStart& s = c.starts[k];
    out += "  " + StartName(c, k);
    if (s.seen) {
      out += Format(", line %" PRIu64, s.line);
      out += s.heldKnown ? Format(": the run log held %" PRId64 " passes (crc %s)", s.heldPasses, CrcText(s.heldCrc).c_str())
                         : std::string(": the line does not say what the run log held");
    }
    out += "; " + PassRange(s) + "\n";
    if (a.starts[k].noLineAfter) out += "    no line of the program after it (exit 255, or the board did not boot)\n";
    if (s.undecided) {
      out += "    undecided: nothing it says tells it from an earlier start listed again (no line differs, none is "
             "new); read as a start of its own, which keeps a lost save\n";
    }
    out += FiguresText(a.starts[k].figures) + FailureLineCounts(s);
    if (s.saveRefusedLines) out += Format("    saves refused: %" PRIu64 " lines\n", s.saveRefusedLines);
    // The lost saves are one list for the whole capture, so each start picks out its own by index
    // and they appear beneath the start that found them. The unverified saves below work alike.
    for (const LostSave& l : a.lostSaves) {
      if (l.start == k) out += "    lost saves: " + LostText(c, l) + "\n";
    }
    for (const UnverifiedSaves& u : a.unverified) {
      if (u.start == k) out += "    " + UnverifiedText(u) + "\n";
    }
  }
  // These boots belong to no start and are known by their line alone, so they come after the loop.
  for (uint64_t line : a.bootsWithoutStart) {
    out += Format("  boot at line %" PRIu64 ": no start of the program after it (exit 255: the settings file did "
                  "not load, or it was not started)\n",
                  line);
  }
  out += "  in all:\n" + FiguresText(a.all);
  out += "    endurance: " + MilestoneText("first bad block", a.all.firstBad) + "; " +
         MilestoneText("0.1% of a pass bad", a.all.tenthPercentBad) + "; " +
         MilestoneText("half of a pass bad", a.all.halfBad) + "\n";
  // The heading depends on the text: a capture without a medium line or wear yields an empty
  // string, and no "wear:" is left standing alone.
  const std::string wear = WearText(r.wear, "    ");
  if (!wear.empty()) out += "  wear:\n" + wear;
  if (!a.outlier) return out + "  outliers: none\n";
  // Collects the reasons into one line, with a comma only where one came before: "lost saves (1,
  // 12 passes), slowed". Wear is not among them, in keeping with the note on the worn line.
  std::string what;
  if (!a.lostSaves.empty()) {
    what += Format("lost saves (%zu, %" PRId64 " passes)", a.lostSaves.size(), a.lostPasses);
  }
  if (a.all.slowed) what += std::string(what.empty() ? "" : ", ") + "slowed";
  if (a.badBlocks) what += std::string(what.empty() ? "" : ", ") + "bad blocks";
  if (!a.bootsWithoutStart.empty()) {
    what += std::string(what.empty() ? "" : ", ") + Format("boots without a start (%zu)", a.bootsWithoutStart.size());
  }
  return out + "  outliers: " + what + "\n";
}

// Each detail is added only where the line gave it, so the text shrinks with what is known. The
// disk is named only where it differs from the device, as for mmcblk0p2 on mmcblk0.
std::string MediumText(const MediumLine& m) {
  std::string out = NamesOf(m.kind).text;
  if (!m.device.empty()) out += " " + m.device;
  if (!m.disk.empty() && m.disk != m.device) out += " (disk " + m.disk + ")";
  if (m.sizeBytes > 0) out += ", " + ByteAmount(m.sizeBytes);
  if (!m.fsType.empty()) out += ", " + m.fsType;
  const std::string identity = MediumIdentity(m);
  if (!identity.empty()) out += ", " + identity;
  if (!m.serial.empty()) out += ", serial " + m.serial;
  if (!m.date.empty()) out += ", date " + m.date;
  if (!m.fwrev.empty()) out += ", fwrev " + m.fwrev;
  // rfind with position 0 tests whether the identity begins with "MTD "; in that case the name is
  // not given a second time.
  if (!m.mtdName.empty() && identity.rfind("MTD ", 0) != 0) out += ", MTD " + m.mtdName;
  if (m.mtdSizeBytes > 0) out += ", MTD of " + ByteAmount(m.mtdSizeBytes);
  if (m.eraseblockBytes > 0) out += Format(", eraseblocks of %" PRId64 " bytes", m.eraseblockBytes);
  return out;
}

std::string WearText(const WearLedger& w, const std::string& indent) {
  // Either one is enough for a ledger: wear without a medium line is still printed, under "no
  // medium line".
  if (!w.mediumKnown && !w.wearReported) return "";
  std::string out = indent + "medium: " + (w.mediumKnown ? MediumText(w.medium) : std::string("no medium line")) + "\n";
  out += indent + "written: " + ByteAmount(w.bytesWritten);
  if (w.fullWritesKnown) out += Format(", %.2f full writes of the medium", w.fullWrites);
  if (w.rateKnown) out += "; " + ByteAmount(Rounded(w.bytesPerDay)) + " a day of the run (writing and reading back)";
  out += "\n";
  // The medium and the amount written have been said by now; the lines that follow all rest on
  // wear reported in the pass lines.
  if (!w.wearReported) return out + indent + "wear: none reported in the pass lines\n";
  out += LifeText("A", w.lifeA, indent) + LifeText("B", w.lifeB, indent);
  if (w.preEolReported) {
    // Gives the level at the end of the capture and, apart from it, where warning and urgent
    // began.
    out += indent + "pre-EOL: " + PreEolLevelName(w.preEolLast) + " at the last line";
    if (w.preEolWarning.seen) out += "; warning from " + At(w.preEolWarning);
    if (w.preEolUrgent.seen) out += "; urgent from " + At(w.preEolUrgent);
    out += "\n";
  }
  if (w.ubi.reported) {
    const UbiWear& u = w.ubi;
    out += indent + Format("UBI: the most worn eraseblock's erase count %" PRId64 " to %" PRId64, u.firstMaxEraseCount,
                           u.lastMaxEraseCount);
    // The two rates have flags of their own, so either can be missing without the other.
    if (u.perPassKnown) out += Format(", %.2f a pass", u.erasesPerPass);
    if (u.perFullWriteKnown) out += Format(", %.2f a full write", u.erasesPerFullWrite);
    out += Format("; bad eraseblocks %" PRId64 " to %" PRId64 " (at most %" PRId64 ")\n", u.firstBadEraseblocks,
                  u.lastBadEraseblocks, u.maxBadEraseblocks);
  }
  if (w.temperature.known) {
    out += indent + "temperature: " + Celsius(w.temperature.lowest) + " to " + Celsius(w.temperature.highest);
    out += w.failingTemperature.known ? "; of the passes with failures " + Celsius(w.failingTemperature.lowest) + " to " +
                                            Celsius(w.failingTemperature.highest)
                                      : std::string("; no pass with failures");
    out += "\n";
  }
  if (w.worn) out += indent + "worn: " + w.wornReason + " (a warning: the verdict does not count it)\n";
  return out;
}

namespace {

// Failures of the run log as the rack counts them: the entries that stand
// out apart from those at the fill's usual end.
std::string FailureCounts(const RunAssessment& a) {
  // A set of entry numbers, so that an entry that is an outlier for two reasons counts once.
  // Counting it twice would take too much from the failures: with 3 failures, one of them listed
  // twice, this gives "1 outlier, 2 at the usual end".
  std::set<int64_t> outlying;
  for (const Outlier& o : a.outliers) outlying.insert(o.failure.entry);
  return Format("%zu %s, %zu at the usual end", outlying.size(), outlying.size() == 1 ? "outlier" : "outliers",
                a.failures.size() - outlying.size());
}

// Slowness is a suffix and leaves the verdict as it is: "pass, slow".
std::string BoardRowVerdict(const BoardSummary& s) {
  return std::string(BoardVerdictText(s.verdict)) + (s.slow ? ", slow" : "");
}

std::string Joined(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (size_t k = 0; k < parts.size(); ++k) out += (k ? separator : "") + parts[k];
  return out;
}

}  // namespace

// `boards` and `summaries` share their indexes, and `order` holds those indexes as they are to be
// printed; both the table and the blocks go through it, so they agree. The table is built as
// strings first, because a column's width is known only once all its cells are.
std::string RackText(const std::vector<FileReport>& files, const std::vector<ConsoleReport>& consoles) {
  const std::vector<RackBoard> boards = PairBoards(files, consoles);
  const std::vector<BoardSummary> summaries = SummarizeRack(boards);
  const std::vector<size_t> order = RackOrder(summaries);
  // Columns: left-aligned text, right-aligned figures.
  static const char* const kHeads[] = {"BOARD",     "VERDICT",   "PASSES",     "WRITTEN", "FIRST FAILURE",
                                       "WRITE",     "READ BACK", "LOST SAVES", "FAILURES"};
  static const bool kRight[] = {false, false, true, true, false, true, true, true, false};
  constexpr size_t kColumns = sizeof kHeads / sizeof kHeads[0];
  // The heads are the first row, so they count towards the widths and are padded like the rest.
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(kHeads, kHeads + kColumns));
  for (const size_t k : order) {
    const BoardSummary& s = summaries[k];
    const RackBoard& b = boards[k];
    // A board without usable figures from a capture gets "-" for its lost saves, since a 0 would
    // claim that none were lost. `logged` does the same for the failures of a run log that was not
    // loaded or is empty.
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
    // Widths are counted in bytes, so columns line up as long as each character is one byte.
    for (size_t c = 0; c < kColumns; ++c) width[c] = std::max(width[c], row[c].size());
  }
  std::string out;
  for (const auto& row : rows) {
    std::string line;
    for (size_t c = 0; c < kColumns; ++c) {
      const std::string pad(width[c] - row[c].size(), ' ');
      // Figures get their padding in front and text behind; the last column gets none, so that
      // lines do not end in blanks.
      line += (c ? "  " : "") + (kRight[c] ? pad + row[c] : row[c] + (c + 1 < kColumns ? pad : ""));
    }
    out += line + "\n";
  }
  for (const size_t k : order) {
    const BoardSummary& s = summaries[k];
    // The verdict's reasons come first and those for slowness after them, marked "slow: ", as a
    // board can pass and still be slow.
    std::vector<std::string> why = s.reasons;
    for (const std::string& r : s.slowReasons) why.push_back("slow: " + r);
    out += "\nboard " + boards[k].name + ": " + BoardRowVerdict(s) + (why.empty() ? "" : " (" + Joined(why, "; ") + ")") + "\n";
    // A board may have only one of the two inputs, and the pointer to the other is then null.
    if (boards[k].file != nullptr) out += TextBlock(*boards[k].file);
    if (boards[k].console != nullptr) out += ConsoleText(*boards[k].console);
  }
  return out;
}

std::string StorageText(const std::vector<EmmcHealth>& storage, const std::string& sysRoot) {
  if (storage.empty()) return "storage: no eMMC in " + sysRoot + "/block\n";
  std::string out = "storage:\n";
  for (const EmmcHealth& h : storage) {
    // The type is mentioned only where it is something other than "MMC".
    out += "  " + h.device + ": name " + AttributeText(h.name) + ", manufacturer " + AttributeText(h.manfid) +
           ", date " + AttributeText(h.date) + (h.type.present && h.type.raw != "MMC" ? ", type " + h.type.raw : "") +
           "\n";
    // Filled by SplitLifeTime, which therefore has to succeed before the bands are looked up; the
    // && keeps that order. If the split fails or either half has no band, the raw value is quoted
    // instead of half a result.
    std::string a, b;
    if (!h.lifeTime.present) {
      out += "    life time: no life_time attribute\n";
    } else if (SplitLifeTime(h.lifeTime.raw, &a, &b) && !LifeTimeBand(a).empty() && !LifeTimeBand(b).empty()) {
      out += "    life time used: type A " + LifeTimeBand(a) + ", type B " + LifeTimeBand(b) + "\n";
    } else {
      out += "    life time: unreadable value '" + h.lifeTime.raw + "'\n";
    }
    // Three cases are kept apart: the attribute is absent, its value has a known state, or
    // PreEolState returns an empty string and the raw value is quoted.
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
