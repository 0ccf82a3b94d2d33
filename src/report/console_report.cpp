/*
 * Turns one captured kernel log into a ConsoleReport and renders it in three forms: text for
 * reading, a JSON object and test case lines. ReportCapture must run first, as the renderers take
 * their figures from the capture, its assessment and its wear ledger without reading the log
 * again. ConsoleExitStatus supplies the verdict for the JSON and the cases, so both agree with the
 * status of that capture. The capture's starts and the assessment's starts are parallel lists,
 * matched by index; indexes count from 0 inside and are printed from 1.
 */
#include "report/console_report.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "report/json_report.h"
#include "report/report_text.h"
#include "report/wear_report.h"

namespace {

// A readable capture without a single start counts as having nothing to judge, just like an
// unreadable one.
bool HasLines(const ConsoleReport& r) { return r.capture.readable && !r.capture.starts.empty(); }

// Padded with zeros to eight hex digits, so 0x1a2b gives "00001a2b" and values can be compared as
// text.
std::string Crc(uint32_t crc) { return Format("%08" PRIx32, crc); }

// Rates are doubles, and INT64_MAX is about 9.22e18. Values from 9.2e18 up are clamped before the
// conversion, which would have no defined result beyond the range. Halves round away from zero:
// 2.5 gives 3.
int64_t Rounded(double v) { return v >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(std::llround(v)); }

// ---- text ----

std::string ThroughputText(const char* what, const Throughput& t) {
  // The rates are printed only when known is set; otherwise the line says why there are none.
  if (!t.known) return Format("    %s: no pass took a measurable time\n", what);
  return Format("    %s: first %s, median %s, last %s, slowest %s%s\n", what, ByteRate(t.first).c_str(),
                ByteRate(t.median).c_str(), ByteRate(t.last).c_str(), ByteRate(t.slowest).c_str(),
                t.slowed ? "; slowed (the last 10 passes' median below half the first 10's)" : "");
}

// The pass number and the number of passes done by then are separate fields, so both are printed.
std::string MilestoneText(const char* what, const Milestone& m) {
  if (!m.reached) return Format("%s not reached", what);
  return Format("%s at pass %" PRId64 ", after %" PRId64 " passes and %s written", what, m.pass, m.passes,
                ByteAmount(m.bytesWritten).c_str());
}

std::string FiguresText(const Figures& f) {
  std::string out = Format("    %" PRId64 " passes, %" PRId64 " blocks, %s written, %s read back, %" PRId64 " bad\n",
                           f.passes, f.blocks, ByteAmount(f.bytesWritten).c_str(), ByteAmount(f.bytesRead).c_str(),
                           f.bad);
  // Without passes there is no rate to speak of, so the two throughput lines are left out instead
  // of both saying that nothing was measured.
  if (f.passes == 0) return out;
  return out + ThroughputText("write", f.write) + ThroughputText("read back", f.read);
}

// An entry with seen false collects the lines that came before any start line, so it gets a
// description in place of a number. Others are numbered by position: index 1 is "start 2".
std::string StartName(const ConsoleCapture& c, size_t k) {
  return c.starts[k].seen ? Format("start %zu", k + 1) : std::string("before the first start line");
}

// Takes the first pass of the first line and the last pass of the last line, so it relies on
// passLines being in pass order. Lines covering 1-10 and 11-20 give "passes 1-20 in 2 lines"; a
// gap between lines would not show. The early return also keeps front() and back() off an empty
// list.
std::string PassRange(const ConsoleStart& s) {
  if (s.passLines.empty()) return "no pass line";
  const int64_t first = s.passLines.front().firstPass, last = s.passLines.back().lastPass;
  const std::string passes = first == last ? Format("pass %" PRId64, first)
                                           : Format("passes %" PRId64 "-%" PRId64, first, last);
  return passes + (s.passLines.size() == 1 ? std::string(" in 1 line") : Format(" in %zu lines", s.passLines.size()));
}

// Failures are stored in two places, with the pass line they belong to and in trailingFailures,
// and both must be counted. Each comparison adds 0 or 1. The result is empty when nothing failed,
// so the caller can append it unconditionally.
std::string FailureCounts(const ConsoleStart& s) {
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

std::string LostText(const ConsoleCapture& c, const LostSave& l) {
  if (l.kind == LostSave::Kind::SameAsPreviousLoaded) {
    return Format("start %zu: the medium gave back the run log as start %zu found it; %" PRId64 " saved passes lost",
                  l.start + 1, l.start, l.lostPasses);
  }
  (void)c;
  return Format("start %zu: pass %" PRId64 " saved, %" PRId64 " found", l.start + 1, l.savedPass, l.foundPasses);
}

std::string UnverifiedText(const UnverifiedSaves& u) {
  // A range makes sense only if the run log holds more than the last line reported. With a last
  // line at pass 40 and 43 passes found, passes 41-43 are named; with 40 found the range would run
  // backwards from 41 to 40, so the run log as a whole is named.
  if (u.foundPasses > u.lastLinePass) {
    return Format("start %zu: passes %" PRId64 "-%" PRId64 " unverified (saved after the last line of start %zu)",
                  u.start + 1, u.lastLinePass + 1, u.foundPasses, u.start);
  }
  return Format("start %zu: the run log unverified (saved after the last line of start %zu)", u.start + 1, u.start);
}

// ---- JSON ----

std::string Int(int64_t v) { return std::to_string(v); }
std::string Bool(bool v) { return v ? "true" : "false"; }

std::string ThroughputJson(const Throughput& t) {
  // An unknown rate is null, not 0, so a reader of the JSON cannot take it for a measured
  // standstill.
  if (!t.known) return "null";
  // Rates are written as whole bytes per second through Rounded, not in the MB/s of the text
  // report.
  return "{\"first\": " + Int(Rounded(t.first)) + ", \"median\": " + Int(Rounded(t.median)) +
         ", \"last\": " + Int(Rounded(t.last)) + ", \"slowest\": " + Int(Rounded(t.slowest)) +
         ", \"slowed\": " + Bool(t.slowed) + "}";
}

std::string MilestoneJson(const Milestone& m) {
  // Null tells a milestone that was not reached from one with figures.
  if (!m.reached) return "null";
  return "{\"pass\": " + Int(m.pass) + ", \"passes\": " + Int(m.passes) + ", \"bytes_written\": " +
         Int(m.bytesWritten) + "}";
}

std::string FiguresJson(const Figures& f) {
  return "{\"passes\": " + Int(f.passes) + ", \"blocks\": " + Int(f.blocks) + ", \"bytes_written\": " +
         Int(f.bytesWritten) + ", \"bytes_read\": " + Int(f.bytesRead) + ", \"bad_blocks\": " + Int(f.bad) +
         ", \"write_throughput\": " + ThroughputJson(f.write) + ", \"read_throughput\": " + ThroughputJson(f.read) +
         ", \"slowed\": " + Bool(f.slowed) + ", \"first_bad\": " + MilestoneJson(f.firstBad) +
         ", \"tenth_percent_bad\": " + MilestoneJson(f.tenthPercentBad) + ", \"half_bad\": " +
         MilestoneJson(f.halfBad) + "}";
}

// Appends to a JSON array that the caller has opened and will close. The caller sets *first to
// true once and passes the same flag for each list, so the commas come out right across several
// lists and empty ones add nothing.
void AppendFailures(std::string* out, const std::vector<ConsoleFailure>& failures, bool* first) {
  for (const ConsoleFailure& f : failures) {
    *out += *first ? "{" : ", {";
    *first = false;
    *out += "\"line\": " + Int(static_cast<int64_t>(f.line)) + ", \"pass\": " + Int(f.pass) + ", \"kind\": \"" +
            NamesOf(f.kind).json + "\", \"block\": " +
            Int(f.block) + ", \"reason\": " + JsonString(f.reason) + "}";
  }
}

// The keys are the same for each start, with null where a value is not known. What the run log
// held depends on heldKnown, separately from seen, because a start line can be present without
// saying it. Checksums are quoted hex strings, not numbers.
std::string StartJson(const ConsoleStart& s, const StartAssessment& a) {
  std::string out = "{\"line\": " + (s.seen ? Int(static_cast<int64_t>(s.line)) : "null") + ", \"seen\": " +
                    Bool(s.seen) + ", \"run_log\": " + (s.seen ? JsonString(s.runLogPath) : "null") +
                    ", \"filling\": " + (s.seen ? JsonString(s.filling) : "null") + ", \"held_passes\": " +
                    (s.heldKnown ? Int(s.heldPasses) : "null") + ", \"held_crc\": " +
                    (s.heldKnown ? "\"" + Crc(s.heldCrc) + "\"" : "null") + ", \"pass_lines\": " +
                    std::to_string(s.passLines.size());
  if (!s.passLines.empty()) {
    out += ", \"first_pass\": " + Int(s.passLines.front().firstPass) + ", \"last_pass\": " +
           Int(s.passLines.back().lastPass);
    const ConsolePassLine& last = s.passLines.back();
    out += ", \"last_line\": {\"pass\": " + Int(last.lastPass) + ", \"saved\": " + Bool(last.saved) +
           ", \"crc\": \"" + Crc(last.crc) + "\"}";
  } else {
    // Keeps the three keys in the object when there are no pass lines, so readers need not test
    // for their presence.
    out += ", \"first_pass\": null, \"last_pass\": null, \"last_line\": null";
  }
  out += ", \"failures\": [";
  // One flag for all the lists below, so the failures of the pass lines and the trailing ones form
  // a single array.
  bool first = true;
  for (const ConsolePassLine& l : s.passLines) AppendFailures(&out, l.failures, &first);
  AppendFailures(&out, s.trailingFailures, &first);
  out += "], \"save_refused_lines\": " + std::to_string(s.saveRefusedLines) + ", \"saved_again_lines\": " +
         std::to_string(s.savedAgainLines) + ", \"no_line_after\": " + Bool(a.noLineAfter) +
         ", \"figures\": " + FiguresJson(a.figures) + "}";
  return out;
}

// ---- cases ----

std::string Case(const std::string& prefix, const char* name, bool pass, int64_t measurement = 0,
                 const char* units = nullptr) {
  // Gives "<prefix><name> pass" or "fail", followed by the measurement only if units are given;
  // without units the measurement is ignored. For 12 passes: "console-passes pass 12 passes".
  std::string out = prefix + name + (pass ? " pass" : " fail");
  if (units != nullptr) out += " " + std::to_string(measurement) + " " + units;
  return out + "\n";
}

}  // namespace

// Decimal megabytes: 5063000 bytes a second gives "5.1 MB/s".
std::string ByteRate(double bytesPerSecond) { return Format("%.1f MB/s", bytesPerSecond / 1e6); }

// Steps of 1000, not 1024. For 3964928000 bytes, v starts at 3964928 kB and two divisions bring it
// to 3.964928 GB, printed as "4.0 GB". Below 1000 the exact count is printed.
std::string ByteAmount(int64_t bytes) {
  static const char* const kUnits[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
  if (bytes < 1000) return Format("%" PRId64 " bytes", bytes);
  double v = static_cast<double>(bytes) / 1000;
  size_t unit = 0;
  // The second condition keeps unit inside kUnits: it stops at "EB", the last entry.
  while (v >= 1000 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
    v /= 1000;
    ++unit;
  }
  return Format("%.1f %s", v, kUnits[unit]);
}

// The order matters: the assessment and the ledger are both drawn from r.capture. Both are also
// called for a capture that could not be read, so AssessCapture and LedgerOf must cope with one
// that has no starts.
ConsoleReport ReportCapture(const std::string& path) {
  ConsoleReport r;
  r.capture = ReadConsoleCapture(path);
  r.assessment = AssessCapture(r.capture);
  r.wear = LedgerOf(r.capture);
  return r;
}

int ConsoleExitStatus(const std::vector<ConsoleReport>& reports) {
  int status = 0;
  for (const ConsoleReport& r : reports) {
    // Returns at once, so 2 wins over an outlier found in an earlier report. An empty list of
    // reports gives 0.
    if (!HasLines(r)) return 2;
    if (r.assessment.outlier) status = 1;
  }
  return status;
}

std::string ConsoleText(const ConsoleReport& r) {
  const ConsoleCapture& c = r.capture;
  const CaptureAssessment& a = r.assessment;
  std::string out = c.path + " (kernel log)\n";
  // This return and the next end the block early: without starts there is nothing to list, and the
  // reason takes the place of the figures.
  if (!c.readable) return out + "  " + c.error + "\n";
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
  // k indexes c.starts and a.starts alike, so the assessment must hold an entry for each start of
  // the capture.
  for (size_t k = 0; k < c.starts.size(); ++k) {
    const ConsoleStart& s = c.starts[k];
    out += "  " + StartName(c, k);
    if (s.seen) {
      out += Format(", line %" PRIu64, s.line);
      out += s.heldKnown ? Format(": the run log held %" PRId64 " passes (crc %s)", s.heldPasses, Crc(s.heldCrc).c_str())
                         : std::string(": the line does not say what the run log held");
    }
    out += "; " + PassRange(s) + "\n";
    if (a.starts[k].noLineAfter) out += "    no line of the program after it (exit 255, or the board did not boot)\n";
    out += FiguresText(a.starts[k].figures) + FailureCounts(s);
    if (s.saveRefusedLines) out += Format("    saves refused: %" PRIu64 " lines\n", s.saveRefusedLines);
    // Lost and unverified saves are kept in lists for the whole capture. Each start picks out its
    // own by index, so a loss is printed under the start whose number its text carries.
    for (const LostSave& l : a.lostSaves) {
      if (l.start == k) out += "    lost saves: " + LostText(c, l) + "\n";
    }
    for (const UnverifiedSaves& u : a.unverified) {
      if (u.start == k) out += "    " + UnverifiedText(u) + "\n";
    }
  }
  for (uint64_t line : a.bootsWithoutStart) {
    out += Format("  boot at line %" PRIu64 ": no start of the program after it (exit 255: the settings file did "
                  "not load, or it was not started)\n",
                  line);
  }
  // Figures over the whole capture. The milestones are printed here and not under the single
  // starts.
  out += "  in all:\n" + FiguresText(a.all);
  out += "    endurance: " + MilestoneText("first bad block", a.all.firstBad) + "; " +
         MilestoneText("0.1% of a pass bad", a.all.tenthPercentBad) + "; " +
         MilestoneText("half of a pass bad", a.all.halfBad) + "\n";
  // Fetched before the heading is written, so that "wear:" does not appear with nothing below it.
  const std::string wear = WearText(r.wear, "    ");
  if (!wear.empty()) out += "  wear:\n" + wear;
  // The assessment's outlier flag decides whether there is a list at all; the conditions below
  // just name the reasons. The same flag makes ConsoleExitStatus return 1, so the text and the
  // status agree.
  if (!a.outlier) return out + "  outliers: none\n";
  std::string what;
  if (!a.lostSaves.empty()) {
    what += Format("lost saves (%zu, %" PRId64 " passes)", a.lostSaves.size(), a.lostPasses);
  }
  // The separator is added only if an earlier reason is already in the list. The std::string
  // around the choice is needed because two plain character pointers cannot be added.
  if (a.all.slowed) what += std::string(what.empty() ? "" : ", ") + "slowed";
  if (a.badBlocks) what += std::string(what.empty() ? "" : ", ") + "bad blocks";
  if (!a.bootsWithoutStart.empty()) {
    what += std::string(what.empty() ? "" : ", ") + Format("boots without a start (%zu)", a.bootsWithoutStart.size());
  }
  return out + "  outliers: " + what + "\n";
}

// Writes the whole object even for an unreadable capture, so the keys stay the same; status and
// error then say why starts is empty.
std::string ConsoleJson(const ConsoleReport& r) {
  const ConsoleCapture& c = r.capture;
  const CaptureAssessment& a = r.assessment;
  // Says whether the capture could be used at all, apart from the verdict: a capture with outliers
  // still has status "ok". Unreadable is tested first, as such a capture is not to be reported as
  // merely lacking program lines.
  const char* status = !c.readable ? "unreadable" : c.starts.empty() ? "no_program_lines" : "ok";
  const std::string error = !c.readable ? JsonString(c.error) : c.starts.empty() ? JsonString(WhyNoLines(c)) : "null";
  // The verdict is worked out for this capture alone by passing a list of one, so other captures
  // in the same run do not affect it.
  std::string out = std::string("{\"type\": \"capture\", \"verdict\": \"") + VerdictOfStatus(ConsoleExitStatus({r})) +
                    "\", \"capture\": " + JsonString(c.path) + ", \"status\": \"" + status + "\", \"error\": " +
                    error + ", \"format\": " +
                    (c.format.empty() ? "null" : JsonString(c.format)) + ", \"lines\": " + std::to_string(c.lines) +
                    ", \"skipped_lines\": " + std::to_string(c.skippedLines) + ", \"repeated_lines\": " +
                    std::to_string(c.repeatedLines) + ", \"suppressed_lines\": " + std::to_string(c.suppressedLines) +
                    ", \"settings_file\": " + Bool(c.runSection && c.starts.empty()) + ", \"cut_lines\": " +
                    std::to_string(c.cutLines) + ", \"starts\": [";
  for (size_t k = 0; k < c.starts.size(); ++k) out += (k ? ", " : "") + StartJson(c.starts[k], a.starts[k]);
  out += "], \"all\": " + FiguresJson(a.all) + ", \"lost_saves\": [";
  for (size_t k = 0; k < a.lostSaves.size(); ++k) {
    const LostSave& l = a.lostSaves[k];
    // Starts are numbered from 1, as in the text report, so an entry here can be matched to the
    // start printed there.
    out += std::string(k ? ", " : "") + "{\"start\": " + std::to_string(l.start + 1) + ", \"kind\": \"" +
           (l.kind == LostSave::Kind::SameAsPreviousLoaded ? "same_as_previous_loaded" : "count_below_saved") +
           "\", \"saved_pass\": " + Int(l.savedPass) + ", \"found_passes\": " + Int(l.foundPasses) +
           ", \"lost_passes\": " + Int(l.lostPasses) + "}";
  }
  out += "], \"unverified\": [";
  for (size_t k = 0; k < a.unverified.size(); ++k) {
    const UnverifiedSaves& u = a.unverified[k];
    out += std::string(k ? ", " : "") + "{\"start\": " + std::to_string(u.start + 1) + ", \"last_line_pass\": " +
           Int(u.lastLinePass) + ", \"found_passes\": " + Int(u.foundPasses) + "}";
  }
  out += "], \"boots\": " + std::to_string(c.boots) + ", \"boots_without_start\": [";
  for (size_t k = 0; k < a.bootsWithoutStart.size(); ++k) {
    out += std::string(k ? ", " : "") + "{\"line\": " + std::to_string(a.bootsWithoutStart[k]) + "}";
  }
  out += "], \"lost_passes\": " + Int(a.lostPasses) + ", \"bad_blocks\": " + Bool(a.badBlocks) +
         ", \"read_err_lines\": " + Int(a.readErrLines) + ", \"outliers\": [";
  // Names the same four conditions as the text report, in the same order, but tests them directly
  // without asking a.outlier first. A new kind of outlier has to be added in both places.
  std::string outliers;
  if (!a.lostSaves.empty()) outliers += "\"lost_saves\"";
  if (a.all.slowed) outliers += std::string(outliers.empty() ? "" : ", ") + "\"slowed\"";
  if (a.badBlocks) outliers += std::string(outliers.empty() ? "" : ", ") + "\"bad_blocks\"";
  if (!a.bootsWithoutStart.empty()) outliers += std::string(outliers.empty() ? "" : ", ") + "\"boots_without_start\"";
  return out + outliers + "], \"wear\": " + WearJson(r.wear) + "}";
}

std::string ConsoleCases(const ConsoleReport& r, const std::string& prefix) {
  const CaptureAssessment& a = r.assessment;
  const Figures& f = a.all;
  // Without program lines a fixed set of three cases is written: lost saves are skipped, since
  // nothing could be judged, while the passes and the verdict fail. The verdict matches status 2
  // from ConsoleExitStatus.
  if (!HasLines(r)) {
    return prefix + "console-passes fail 0 passes\n" + prefix + "lost-saves skip\n" + prefix + "console-verdict fail\n";
  }
  bool noLineAfter = false, passLines = false;
  for (const StartAssessment& s : a.starts) noLineAfter = noLineAfter || s.noLineAfter;
  // Set by a start line that says what the run log held, not by the presence of pass lines. It
  // separates a program that should have reported passes, where none is a failure, from one that
  // writes no such lines, where the case is skipped.
  for (const ConsoleStart& s : r.capture.starts) passLines = passLines || s.heldKnown;
  // A program whose start line does not say what it found writes no pass lines.
  std::string out = f.passes == 0 && !passLines ? prefix + "console-passes skip\n"
                                                : Case(prefix, "console-passes", f.passes > 0, f.passes, "passes");
  // Cannot fail; the case is there to carry the amount written as a measurement.
  out += Case(prefix, "bytes-written", true, f.bytesWritten, "bytes");
  // Written only if a rate is known, so a missing measurement does not show up as 0 bytes/s. The
  // case fails when the rate is marked slowed, however high the median it reports.
  if (f.write.known) out += Case(prefix, "write-throughput", !f.write.slowed, Rounded(f.write.median), "bytes/s");
  if (f.read.known) out += Case(prefix, "read-throughput", !f.read.slowed, Rounded(f.read.median), "bytes/s");
  // A read err line names a bad block where no pass line counts it (a program that writes none).
  out += Case(prefix, "bad-blocks", !a.badBlocks, std::max(f.bad, a.readErrLines), "blocks");
  // Passes with 0 saves; the measurement counts the losses found, not the passes lost with them.
  out += Case(prefix, "lost-saves", a.lostSaves.empty(), static_cast<int64_t>(a.lostSaves.size()), "saves");
  // Fails if one start has no program line after it or one boot shows no start. The measurement is
  // still the number of starts, so a failing case can show a normal count.
  out += Case(prefix, "starts", !noLineAfter && a.bootsWithoutStart.empty(),
              static_cast<int64_t>(r.capture.starts.size()), "starts");
  out += WearCases(r.wear, prefix);
  // Passes only with status 0, so an outlier fails it even where the cases above pass.
  return out + Case(prefix, "console-verdict", ConsoleExitStatus({r}) == 0);
}
