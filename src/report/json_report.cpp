/*
 * Renders the results of a report as one JSON document by joining strings. JsonReport derives the
 * overall verdict, writes an object for each settings file and each capture, then pairs the two
 * kinds into boards and writes the rack medians and an object for each board. Where a value comes
 * with a flag telling that it is known, the flag is tested first and null is written in place of a
 * misleading zero. Text taken from the inputs goes through JsonString, which does the escaping,
 * while fixed names are put between quotes directly.
 */
#include "report/json_report.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>

#include "report/rack_boards.h"
#include "report/rack_models.h"
#include "report/report_text.h"
#include "usage.h"

namespace {

std::string Int(int64_t v) { return std::to_string(v); }
std::string Bool(bool v) { return v ? "true" : "false"; }
// Keeps six significant digits, so 1234567 becomes 1.23457e+06, still a JSON number. The value has
// to be finite, since JSON has no way to write inf or nan.
std::string Real(double v) { return Format("%.6g", v); }
// Takes an empty text as not known and gives null, where JsonString would give an empty pair of
// quotes.
std::string Str(const std::string& s) { return s.empty() ? "null" : JsonString(s); }

void AppendInt(std::string* out, int64_t v) {
  // The longest int64_t takes 20 characters, 19 digits and a sign, so to_chars cannot run out of
  // room and its error code needs no check.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  out->append(digits, end);
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// reason added later without a name.
const char* ReasonName(OutlierReason reason) {
  switch (reason) {
    case OutlierReason::FarBelowUsual:
      return "far_below_usual";
    case OutlierReason::NoUsualBlock:
      return "refused_without_usual_block";
    case OutlierReason::NothingWritten:
      return "nothing_written";
    case OutlierReason::DataLost:
      return "data_lost";
    case OutlierReason::Exception:
      return "exception";
    case OutlierReason::NoPassAfter:
      return "no_pass_after";
  }
  return "";
}

const char* StatusName(LoadStatus status) {
  switch (status) {
    case LoadStatus::Ok:
      return "ok";
    case LoadStatus::Unreadable:
      return "unreadable";
    case LoadStatus::NoRunLog:
      return "no_run_log";
  }
  return "";
}

// Writes the fields without braces, so that the caller can extend the object: the failures list
// closes it at once, the outliers list adds a reason first.
void AppendFailureFields(std::string* out, const Failure& f) {
  *out += "\"entry\": ";
  AppendInt(out, f.entry);
  *out += ", \"pass\": ";
  AppendInt(out, f.pass);
  *out += ", \"kind\": \"";
  *out += NamesOf(f.kind).json;
  *out += "\", \"block\": ";
  AppendInt(out, f.block);
}

// Null means that the attribute could not be read. One that was read but is empty becomes an empty
// string, unlike in Str.
std::string Attribute(const SysfsAttribute& a) { return a.present ? JsonString(a.raw) : "null"; }

// A decoded value, or null where the attribute is missing or undecodable.
std::string Decoded(bool present, const std::string& decoded) {
  return present && !decoded.empty() ? JsonString(decoded) : "null";
}

std::string StorageJson(const std::vector<EmmcHealth>& storage) {
  std::string out = "[";
  for (size_t k = 0; k < storage.size(); ++k) {
    const EmmcHealth& h = storage[k];
    std::string a, b;
    // When the split fails, a and b stay empty and both bands become null, while the raw life_time
    // is still written. For "0x01 0x02" the bands are "0-10%" and "10-20%".
    const bool split = h.lifeTime.present && SplitLifeTime(h.lifeTime.raw, &a, &b);
    out += k ? ", " : "";
    out += "{\"device\": " + JsonString(h.device) + ", \"type\": " + Attribute(h.type) +
           ", \"life_time\": " + Attribute(h.lifeTime) + ", \"life_time_a\": " + Decoded(split, LifeTimeBand(a)) +
           ", \"life_time_b\": " + Decoded(split, LifeTimeBand(b)) + ", \"pre_eol_info\": " +
           Attribute(h.preEolInfo) + ", \"pre_eol\": " + Decoded(h.preEolInfo.present, PreEolState(h.preEolInfo.raw)) +
           ", \"name\": " + Attribute(h.name) + ", \"manfid\": " + Attribute(h.manfid) +
           ", \"date\": " + Attribute(h.date) + "}";
  }
  return out + "]";
}

// The verdict is that of a list holding this file alone, so it does not depend on the other
// inputs. `storage` is JSON already built by StorageJson and is inserted as it stands; passing it
// through JsonString would turn the array into a string.
std::string FileJson(const FileReport& r, const std::string& storage) {
  std::string out = std::string("{\"type\": \"settings-file\", \"verdict\": \"") + VerdictOfStatus(ExitStatus({r})) +
                    "\", \"file\": " + JsonString(r.file) + ", \"status\": \"" + StatusName(r.status) + "\"";
  out += ", \"error\": " + (r.status == LoadStatus::Unreadable ? JsonString(r.error) : "null");
  // A file that did not load gets the same keys as one that did, with null or empty lists, so a
  // consumer can read both alike. The assessment and history are not touched on this path.
  if (r.status != LoadStatus::Ok) {
    out += ", \"latest_run\": null, \"earlier_runs\": [], \"ambiguous\": [], \"foreign_keys\": " +
           std::to_string(r.foreignKeys);
    return out + ", \"storage\": " + storage + "}";
  }
  const RunAssessment& a = r.assessment;
  out += ", \"latest_run\": {\"entries\": " + std::to_string(r.history.latest.size()) +
         ", \"passes\": " + Int(r.history.passes) + ", \"failures\": [";
  for (size_t k = 0; k < a.failures.size(); ++k) {
    out += k ? ", {" : "{";
    AppendFailureFields(&out, a.failures[k]);
    out += "}";
  }
  out += "], \"usual_block\": " + (a.hasUsualBlock ? Int(a.usualBlock) : "null") + ", \"outliers\": [";
  for (size_t k = 0; k < a.outliers.size(); ++k) {
    out += k ? ", {" : "{";
    AppendFailureFields(&out, a.outliers[k].failure);
    out += ", \"reason\": \"";
    out += ReasonName(a.outliers[k].reason);
    out += "\"}";
  }
  out += "]}, \"earlier_runs\": [";
  for (size_t k = 0; k < r.history.earlier.size(); ++k) {
    const EarlierRun& e = r.history.earlier[k];
    // The separator is a plain char pointer, and two of those cannot be added, hence the
    // std::string around the next literal. A lastPass of 0 stands for no pass and becomes null.
    out += (k ? ", " : "") + std::string("{\"first_entry\": ") + Int(e.firstEntry) +
           ", \"last_entry\": " + Int(e.lastEntry) + ", \"last_pass\": " + (e.lastPass ? Int(e.lastPass) : "null") +
           "}";
  }
  out += "], \"ambiguous\": [";
  for (size_t k = 0; k < r.history.ambiguous.size(); ++k) {
    const Ambiguity& m = r.history.ambiguous[k];
    out += (k ? ", " : "") + std::string("{\"entry\": ") + Int(m.entry) + ", \"chosen_key\": " +
           JsonString(m.chosenKey) + ", \"other_key\": " + JsonString(m.otherKey) +
           ", \"other_last_entry\": " + Int(m.otherLastEntry) + ", \"other_passes\": " + Int(m.otherPasses) + "}";
  }
  out += "], \"foreign_keys\": " + std::to_string(r.foreignKeys);
  return out + ", \"storage\": " + storage + "}";
}

std::string Strings(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (size_t k = 0; k < texts.size(); ++k) out += (k ? ", " : "") + JsonString(texts[k]);
  return out + "]";
}

// `b` and `s` must describe the same board; JsonReport takes both from the same index. A board may
// lack its settings file or its capture, so each pointer is tested before use.
std::string BoardJson(const RackBoard& b, const BoardSummary& s) {
  std::string out = "{\"type\": \"board\", \"name\": " + JsonString(b.name) + ", \"verdict\": \"" +
                    BoardVerdictText(s.verdict) + "\", \"reasons\": " + Strings(s.reasons) + ", \"warnings\": " +
                    (s.slow ? "[\"slow\"]" : "[]") + ", \"slow_reasons\": " + Strings(s.slowReasons) +
                    ", \"settings_file\": " + (b.file ? JsonString(b.file->file) : "null") + ", \"capture\": " +
                    (b.console ? JsonString(b.console->capture.path) : "null");
  out += ", \"passes\": " + (s.passesKnown ? Int(s.passes) : "null");
  out += ", \"bytes_written\": " + (s.bytesKnown ? Int(s.bytesWritten) : "null");
  out += ", \"first_failure\": " + (s.hasFirstFailure ? "{\"pass\": " + Int(s.firstFailurePass) + ", \"kind\": " +
                                                            JsonString(s.firstFailureKind) + "}"
                                                      : std::string("null"));
  out += ", \"write_throughput\": " + (s.writeKnown ? Int(Rounded(s.writeMedian)) : "null");
  out += ", \"read_throughput\": " + (s.readKnown ? Int(Rounded(s.readMedian)) : "null");
  // Without such a capture the losses are null, because a 0 would claim that nothing was lost.
  const bool captured = b.console != nullptr && s.bytesKnown;  // a capture with lines of the program
  out += ", \"lost_saves\": " + (captured ? Int(static_cast<int64_t>(s.lostSaves)) : "null");
  out += ", \"lost_passes\": " + (captured ? Int(s.lostPasses) : "null");
  return out + "}";
}

}  // namespace

// Returns the text with its quotes. It copies well-formed UTF-8 sequences whole and escapes
// quotes, backslashes and control characters, so line breaks in a log line cannot break the
// document.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = s[i];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      // Byte 0x1B becomes a backslash followed by u001b, six characters, which fit in the buffer
      // with the terminating zero.
      snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      const size_t len = Utf8Length(s + i, text.size() - i);
      // A byte that begins no valid sequence is replaced by U+FFFD, and only that byte is skipped.
      // The scan resumes at the next one, so valid text right after a bad byte is kept.
      if (len == 0) {
        out += "\xEF\xBF\xBD";
        ++i;
        continue;
      }
      out.append(text, i, len);
      i += len;
      continue;
    }
    // Reached by the escaped characters only, each one byte long; the UTF-8 branch moves i itself
    // and continues.
    ++i;
  }
  return out + "\"";
}

// Any status other than 0 and 1 reads as "unreadable". A larger status is the worse one, which
// JsonReport relies on when it takes the maximum.
const char* VerdictOfStatus(int exitStatus) {
  return exitStatus == 0 ? "pass" : exitStatus == 1 ? "fail" : "unreadable";
}

namespace {

std::string ThroughputJson(const Throughput& t) {
  if (!t.known) return "null";
  return "{\"first\": " + Int(Rounded(t.first)) + ", \"median\": " + Int(Rounded(t.median)) +
         ", \"last\": " + Int(Rounded(t.last)) + ", \"slowest\": " + Int(Rounded(t.slowest)) +
         ", \"slowed\": " + Bool(t.slowed) + "}";
}

std::string MilestoneJson(const Milestone& m) {
  if (!m.reached) return "null";
  return "{\"pass\": " + Int(m.pass) + ", \"passes\": " + Int(m.passes) + ", \"bytes_written\": " +
         Int(m.bytesWritten) + "}";
}

// Used for a single start and for the whole capture, so a key added here appears in both.
std::string FiguresJson(const Figures& f) {
  return "{\"passes\": " + Int(f.passes) + ", \"blocks\": " + Int(f.blocks) + ", \"bytes_written\": " +
         Int(f.bytesWritten) + ", \"bytes_read\": " + Int(f.bytesRead) + ", \"bad_blocks\": " + Int(f.bad) +
         ", \"write_throughput\": " + ThroughputJson(f.write) + ", \"read_throughput\": " + ThroughputJson(f.read) +
         ", \"slowed\": " + Bool(f.slowed) + ", \"first_bad\": " + MilestoneJson(f.firstBad) +
         ", \"tenth_percent_bad\": " + MilestoneJson(f.tenthPercentBad) + ", \"half_bad\": " +
         MilestoneJson(f.halfBad) + "}";
}

// `first` belongs to the caller and lives across calls, because StartJson joins several groups of
// failures into one list. A flag local to each call would leave out the comma between two groups.
void AppendFailures(std::string* out, const std::vector<ConsoleFailure>& failures, bool* first) {
  for (const ConsoleFailure& f : failures) {
    *out += *first ? "{" : ", {";
    *first = false;
    *out += "\"line\": " + Int(static_cast<int64_t>(f.line)) + ", \"pass\": " + Int(f.pass) + ", \"kind\": \"" +
            NamesOf(f.kind).json + "\", \"block\": " +
            Int(f.block) + ", \"reason\": " + JsonString(f.reason) + "}";
  }
}

// A start that was not seen has null for its line, run log and filling, but its pass lines and
// failures are written all the same. The held figures depend on a flag of their own.
std::string StartJson(const ConsoleStart& s, const StartAssessment& a) {
  std::string out = "{\"line\": " + (s.seen ? Int(static_cast<int64_t>(s.line)) : "null") + ", \"seen\": " +
                    Bool(s.seen) + ", \"run_log\": " + (s.seen ? JsonString(s.runLogPath) : "null") +
                    ", \"filling\": " + (s.seen ? JsonString(s.filling) : "null") + ", \"held_passes\": " +
                    (s.heldKnown ? Int(s.heldPasses) : "null") + ", \"held_crc\": " +
                    (s.heldKnown ? "\"" + CrcText(s.heldCrc) + "\"" : "null") + ", \"pass_lines\": " +
                    std::to_string(s.passLines.size());
  // front and back need a line to exist. The other branch writes the same keys as null, so the
  // shape of the object does not change.
  if (!s.passLines.empty()) {
    out += ", \"first_pass\": " + Int(s.passLines.front().firstPass) + ", \"last_pass\": " +
           Int(s.passLines.back().lastPass);
    const ConsolePassLine& last = s.passLines.back();
    out += ", \"last_line\": {\"pass\": " + Int(last.lastPass) + ", \"saved\": " + Bool(last.saved) +
           ", \"crc\": \"" + CrcText(last.crc) + "\"}";
  } else {
    out += ", \"first_pass\": null, \"last_pass\": null, \"last_line\": null";
  }
  out += ", \"failures\": [";
  bool first = true;
  // Failures held by a pass line come first, line by line, and those kept apart in
  // trailingFailures follow in the same list.
  for (const ConsolePassLine& l : s.passLines) AppendFailures(&out, l.failures, &first);
  AppendFailures(&out, s.trailingFailures, &first);
  out += "], \"save_refused_lines\": " + std::to_string(s.saveRefusedLines) + ", \"saved_again_lines\": " +
         std::to_string(s.savedAgainLines) + ", \"no_line_after\": " + Bool(a.noLineAfter) +
         ", \"undecided\": " + Bool(s.undecided) +
         ", \"figures\": " + FiguresJson(a.figures) + "}";
  return out;
}

std::string StepJson(const WearStep& s) {
  if (!s.seen) return "null";
  return "{\"pass\": " + Int(s.pass) + ", \"passes\": " + Int(s.passes) + ", \"bytes_written\": " +
         Int(s.bytesWritten) + ", \"crossed\": " + Bool(s.crossed) + "}";
}

// Gives null when the estimate was not reported. The figures per tenth and the end have separate
// flags, so either can be null while the steps are listed.
std::string LifeJson(const LifeEstimate& e) {
  if (!e.reported) return "null";
  std::string out = "{\"first\": \"" + LifeStepName(e.first) + "\", \"last\": \"" + LifeStepName(e.last) + "\", \"steps\": [";
  bool first = true;
  // Steps count from 1 to kLifeSteps inclusive, so the array needs an element at index kLifeSteps;
  // index 0 is not written.
  for (int k = 1; k <= kLifeSteps; ++k) {
    if (!e.steps[k].seen) continue;
    const std::string s = StepJson(e.steps[k]);
    // substr(1) drops the opening brace of StepJson's object, so its fields continue the object
    // opened here with the step's name. This depends on skipping unseen steps above: for those
    // StepJson gives "null", which would be cut to "ull".
    out += std::string(first ? "" : ", ") + "{\"step\": \"" + LifeStepName(k) + "\", " + s.substr(1);
    first = false;
  }
  out += "], \"bytes_per_tenth\": " + (e.perTenthKnown ? Int(Rounded(e.bytesPerTenth)) : "null") +
         ", \"passes_per_tenth\": " + (e.perTenthKnown ? Real(e.passesPerTenth) : "null") +
         ", \"full_writes_per_tenth\": " + (e.perTenthKnown && e.fullWritesPerTenth > 0 ? Real(e.fullWritesPerTenth) : "null");
  out += ", \"end\": ";
  // This brace closes the estimate. The path below ends in two, one for the end object and one for
  // the estimate.
  if (!e.endKnown) return out + "null}";
  return out + "{\"reached\": " + Bool(e.endReached) + ", \"bytes_written\": " + Int(e.bytesToEnd) + ", \"passes\": " +
         Int(e.passesToEnd) + ", \"days_left\": " + (e.daysKnown ? Real(e.daysLeft) : "null") + "}}";
}

std::string RangeJson(const TemperatureRange& r) {
  if (!r.known) return "null";
  return "{\"lowest_millicelsius\": " + Int(r.lowest) + ", \"highest_millicelsius\": " + Int(r.highest) + "}";
}

// A size of 0 or less counts as not known and becomes null, as does an empty text.
std::string MediumJson(const WearLedger& w) {
  if (!w.mediumKnown) return "null";
  const MediumLine& m = w.medium;
  return "{\"device\": " + Str(m.device) + ", \"disk\": " + Str(m.disk) + ", \"kind\": \"" +
         NamesOf(m.kind).json + "\", \"size_bytes\": " + (m.sizeBytes > 0 ? Int(m.sizeBytes) : "null") +
         ", \"fs_type\": " + Str(m.fsType) + ", \"manfid\": " + Str(m.manfid) + ", \"oemid\": " + Str(m.oemid) +
         ", \"name\": " + Str(m.name) + ", \"serial\": " + Str(m.serial) + ", \"date\": " + Str(m.date) +
         ", \"fwrev\": " + Str(m.fwrev) + ", \"mtd_name\": " + Str(m.mtdName) + ", \"mtd_size_bytes\": " +
         (m.mtdSizeBytes > 0 ? Int(m.mtdSizeBytes) : "null") + ", \"eraseblock_bytes\": " +
         (m.eraseblockBytes > 0 ? Int(m.eraseblockBytes) : "null") + ", \"identity\": " + Str(MediumIdentity(m)) + "}";
}

}  // namespace

std::string ConsoleJson(const ConsoleReport& r) {
  const ConsoleCapture& c = r.capture;
  const CaptureAssessment& a = r.assessment;
  // Readability is tested first, so a capture that could not be read is not described as one
  // without program lines. The error below follows the same order, and also explains a readable
  // capture that has no starts.
  const char* status = !c.readable ? "unreadable" : c.starts.empty() ? "no_program_lines" : "ok";
  const std::string error = !c.readable ? JsonString(c.error) : c.starts.empty() ? JsonString(WhyNoLines(c)) : "null";
  // The verdict is that of this capture alone. The settings_file key is a flag here, not a path as
  // in a board: it is true when a run section was found but no start.
  std::string out = std::string("{\"type\": \"capture\", \"verdict\": \"") + VerdictOfStatus(ConsoleExitStatus({r})) +
                    "\", \"capture\": " + JsonString(c.path) + ", \"status\": \"" + status + "\", \"error\": " +
                    error + ", \"format\": " +
                    (c.format.empty() ? "null" : JsonString(c.format)) + ", \"lines\": " + std::to_string(c.lines) +
                    ", \"skipped_lines\": " + std::to_string(c.skippedLines) + ", \"repeated_lines\": " +
                    std::to_string(c.repeatedLines) + ", \"suppressed_lines\": " + std::to_string(c.suppressedLines) +
                    ", \"settings_file\": " + Bool(c.runSection && c.starts.empty()) + ", \"cut_lines\": " +
                    std::to_string(c.cutLines) + ", \"starts\": [";
  // The assessment's starts run parallel to the capture's, so a.starts must have an entry for each
  // k.
  for (size_t k = 0; k < c.starts.size(); ++k) out += (k ? ", " : "") + StartJson(c.starts[k], a.starts[k]);
  out += "], \"all\": " + FiguresJson(a.all) + ", \"lost_saves\": [";
  for (size_t k = 0; k < a.lostSaves.size(); ++k) {
    const LostSave& l = a.lostSaves[k];
    // Starts are indexed from 0 and written from 1, so the start at index 0 appears as 1; the
    // unverified list below does the same.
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
  // Collected apart from `out`, so that an empty string tells whether a comma is needed. Lost
  // saves and bad blocks without a slowdown give "lost_saves", "bad_blocks".
  std::string outliers;
  if (!a.lostSaves.empty()) outliers += "\"lost_saves\"";
  if (a.all.slowed) outliers += std::string(outliers.empty() ? "" : ", ") + "\"slowed\"";
  if (a.badBlocks) outliers += std::string(outliers.empty() ? "" : ", ") + "\"bad_blocks\"";
  if (!a.bootsWithoutStart.empty()) outliers += std::string(outliers.empty() ? "" : ", ") + "\"boots_without_start\"";
  return out + outliers + "], \"wear\": " + WearJson(r.wear) + "}";
}

// Gives null only when neither a medium nor wear is known. With one of them the object is written,
// and the parts that were not reported are null inside it.
std::string WearJson(const WearLedger& w) {
  if (!w.mediumKnown && !w.wearReported) return "null";
  std::string out = "{\"medium\": " + MediumJson(w) + ", \"wear_reported\": " + Bool(w.wearReported) +
                    ", \"passes\": " + Int(w.passes) + ", \"bytes_written\": " + Int(w.bytesWritten) +
                    ", \"full_writes\": " + (w.fullWritesKnown ? Real(w.fullWrites) : "null") + ", \"bytes_per_day\": " +
                    (w.rateKnown ? Int(Rounded(w.bytesPerDay)) : "null") + ", \"life_time_a\": " + LifeJson(w.lifeA) +
                    ", \"life_time_b\": " + LifeJson(w.lifeB) + ", \"pre_eol\": ";
  // The last level can be known while the warning or urgent step was not seen; StepJson then gives
  // null for that step.
  if (w.preEolReported) {
    out += "{\"last\": \"" + LifeStepName(w.preEolLast) + "\", \"state\": \"" + PreEolLevelName(w.preEolLast) +
           "\", \"warning\": " + StepJson(w.preEolWarning) + ", \"urgent\": " + StepJson(w.preEolUrgent) + "}";
  } else {
    out += "null";
  }
  out += ", \"ubi\": ";
  if (w.ubi.reported) {
    const UbiWear& u = w.ubi;
    out += "{\"first_max_erase_count\": " + Int(u.firstMaxEraseCount) + ", \"last_max_erase_count\": " +
           Int(u.lastMaxEraseCount) + ", \"erases_per_pass\": " + (u.perPassKnown ? Real(u.erasesPerPass) : "null") +
           ", \"erases_per_full_write\": " + (u.perFullWriteKnown ? Real(u.erasesPerFullWrite) : "null") +
           ", \"first_bad_eraseblocks\": " + Int(u.firstBadEraseblocks) + ", \"last_bad_eraseblocks\": " +
           Int(u.lastBadEraseblocks) + ", \"max_bad_eraseblocks\": " + Int(u.maxBadEraseblocks) + "}";
  } else {
    out += "null";
  }
  return out + ", \"temperature\": " + RangeJson(w.temperature) + ", \"failing_temperature\": " +
         RangeJson(w.failingTemperature) + ", \"worn\": " + Bool(w.worn) + ", \"worn_reason\": " + Str(w.wornReason) +
         "}";
}

// The form for settings files alone: it passes an empty list of captures to the overload below.
std::string JsonReport(const std::vector<FileReport>& reports, const std::vector<EmmcHealth>& storage) {
  return JsonReport(reports, {}, storage);
}

std::string JsonReport(const std::vector<FileReport>& reports, const std::vector<ConsoleReport>& consoles,
                       const std::vector<EmmcHealth>& storage) {
  // A kind with no inputs counts as 0, and its status function is not asked. With files at 0 and
  // captures at 1 the maximum is 1, so the whole report says "fail".
  const int filesStatus = reports.empty() ? 0 : ExitStatus(reports);
  const int consolesStatus = consoles.empty() ? 0 : ConsoleExitStatus(consoles);
  const int status = std::max(filesStatus, consolesStatus);
  std::string out = "{\"type\": \"report\", \"tool\": \"nftest-report\", \"version\": " + JsonString(NFTEST_VERSION) +
                    ", \"schema_version\": " + std::to_string(kJsonSchemaVersion) + ", \"verdict\": \"" +
                    VerdictOfStatus(status) + "\", \"exit_status\": " + std::to_string(status) + ",\n \"inputs\": [";
  // Built once, as the same devices are repeated in the object of each settings file.
  const std::string storageJson = StorageJson(storage);
  for (size_t k = 0; k < reports.size(); ++k) out += (k ? ",\n  " : "\n  ") + FileJson(reports[k], storageJson);
  // The first capture needs a comma only when settings files were written before it.
  for (size_t k = 0; k < consoles.size(); ++k) out += (k || !reports.empty() ? ",\n  " : "\n  ") + ConsoleJson(consoles[k]);
  out += "],\n \"rack\": ";
  const std::vector<RackBoard> boards = PairBoards(reports, consoles);
  // The summaries are in the order of `boards`, so one index serves both lists below.
  const std::vector<BoardSummary> summaries = SummarizeRack(boards);
  const RackMedians medians = RackMediansOf(summaries);
  // A median to which no board contributed is null, not 0.
  out += "{\"boards\": " + std::to_string(boards.size()) + ", \"write_throughput\": " +
         (medians.writeBoards ? Int(Rounded(medians.write)) : "null") + ", \"read_throughput\": " +
         (medians.readBoards ? Int(Rounded(medians.read)) : "null") + "},\n \"boards\": [";
  bool first = true;
  // k is an index into the boards and not a place in the output, so it cannot tell which object
  // comes first; the flag decides on the comma.
  for (const size_t k : RackOrder(summaries)) {
    out += first ? "\n  " : ",\n  ";
    first = false;
    out += BoardJson(boards[k], summaries[k]);
  }
  return out + "]}\n";
}
