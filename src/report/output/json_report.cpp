/*
 * Turns assessed settings files, captures, wear ledgers and storage health into JSON text. A
 * builder for each kind of object fills an ordered tree through Set, mostly with null in place of
 * a figure that is not known, so that a 0 is not mistaken for a measurement. AppendWritten then
 * turns a tree into text with blanks after its separators. JsonReport joins the top level by hand
 * and writes one input or board at a time, so the whole report is never held as one tree;
 * ConsoleJson and WearJson send a single value down the same path.
 */
#include "json_report.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "rack_boards.h"
#include "rack_models.h"
#include "report_text.h"
#include "usage.h"

namespace {

// Objects keep their members in the order they are set: the order
// doc/nftest-report.md gives them in.
using Json = nlohmann::ordered_json;

// An object with room for `members`, and an array with room for
// `elements`. An object's members are a vector of pairs whose name is
// const: grown, it copies them, and all they hold, in place of moving
// them. The default has room for the members of any object of the report.
Json Object(size_t members = 32) {
  Json o = Json::object();
  o.get_ref<Json::object_t&>().reserve(members);
  return o;
}
Json Array(size_t elements) {
  Json a = Json::array();
  a.get_ref<Json::array_t&>().reserve(elements);
  return a;
}

// Gives the object `o` the member `name` after those it has. Each name is
// set once, in the documented order, so none is looked up.
void Set(Json* o, const char* name, Json value) {
  // This is the vector's own emplace_back, which compares no names: a name set twice would stand
  // twice in the text. get_ref throws if the value is not an object.
  o->get_ref<Json::object_t&>().emplace_back(name, std::move(value));
}

// `v` to 6 significant digits: a whole number as an integer ("4"), other
// values as the shortest decimal of that rounding ("0.0335648"); null for
// infinity and NaN, which JSON cannot hold.
Json Real(double v) {
  if (!std::isfinite(v)) return nullptr;
  // Rounding goes through text, so 1234567 becomes 1.23457e+06 and is written as the integer
  // 1234570, while 0.03356482 becomes 0.0335648.
  const double rounded = std::strtod(Format("%.6g", v).c_str(), nullptr);
  // The bound keeps the cast well inside int64_t, where a larger double would be undefined
  // behaviour; whole numbers from 1e15 up stay doubles.
  if (rounded == std::trunc(rounded) && std::fabs(rounded) < 1e15) return static_cast<int64_t>(rounded);
  return rounded;
}

// A text, or null where it is empty.
Json Str(const std::string& s) { return s.empty() ? Json(nullptr) : Json(s); }

// `v` where `known`, else null.
Json IntOrNull(bool known, int64_t v) { return known ? Json(v) : Json(nullptr); }
// Unlike Str, this keeps a known but empty text as an empty string, so null means only that it is
// not known.
Json StrOrNull(bool known, const std::string& s) { return known ? Json(s) : Json(nullptr); }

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
  // Reached only by a value that none of the cases names. With no default case, a compiler can
  // warn when a new enumerator lacks its name here.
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

// With room for `members`, those of an outlier among them.
Json FailureJson(const Failure& f, size_t members) {
  Json j = Object(members);
  Set(&j, "entry", f.entry);
  Set(&j, "pass", f.pass);
  Set(&j, "kind", NamesOf(f.kind).json);
  Set(&j, "block", f.block);
  return j;
}

// The raw text as it was read, even where it is empty; null says that the attribute is missing.
Json Attribute(const SysfsAttribute& a) { return StrOrNull(a.present, a.raw); }

// A decoded value, or null where the attribute is missing or undecodable.
Json Decoded(bool present, const std::string& decoded) { return StrOrNull(present && !decoded.empty(), decoded); }

Json StorageJson(const std::vector<EmmcHealth>& storage) {
  Json out = Json::array();
  for (const EmmcHealth& h : storage) {
    std::string a, b;
    const bool split = h.lifeTime.present && SplitLifeTime(h.lifeTime.raw, &a, &b);
    Json j = Object();
    Set(&j, "device", h.device);
    Set(&j, "type", Attribute(h.type));
    Set(&j, "life_time", Attribute(h.lifeTime));
    // LifeTimeBand runs before Decoded looks at split, so it has to accept the empty a and b that
    // a missing life_time leaves. Decoded then drops the result.
    Set(&j, "life_time_a", Decoded(split, LifeTimeBand(a)));
    Set(&j, "life_time_b", Decoded(split, LifeTimeBand(b)));
    Set(&j, "pre_eol_info", Attribute(h.preEolInfo));
    Set(&j, "pre_eol", Decoded(h.preEolInfo.present, PreEolState(h.preEolInfo.raw)));
    Set(&j, "name", Attribute(h.name));
    Set(&j, "manfid", Attribute(h.manfid));
    Set(&j, "date", Attribute(h.date));
    out.push_back(std::move(j));
  }
  return out;
}

// One settings file as an element of the inputs. The storage value is built once by the caller and
// copied into each file's object.
Json FileJson(const FileReport& r, const Json& storage) {
  Json out = Object();
  Set(&out, "type", "settings-file");
  Set(&out, "verdict", VerdictOfStatus(ExitStatus(r)));
  Set(&out, "file", r.file);
  Set(&out, "status", StatusName(r.status));
  Set(&out, "error", StrOrNull(r.status == LoadStatus::Unreadable, r.error));
  // Without a run log there is nothing assessed to write. The same member names follow in the same
  // order as below, with null or empty arrays, so a reader finds them whatever the status.
  if (r.status != LoadStatus::Ok) {
    Set(&out, "latest_run", nullptr);
    Set(&out, "earlier_runs", Json::array());
    Set(&out, "ambiguous", Json::array());
    Set(&out, "foreign_keys", r.foreignKeys);
    Set(&out, "storage", storage);
    return out;
  }
  const RunAssessment& a = r.assessment;
  Json latest = Object();
  Set(&latest, "entries", r.history.latest.size());
  Set(&latest, "passes", r.history.passes);
  Json failures = Array(a.failures.size());
  for (const Failure& f : a.failures) failures.push_back(FailureJson(f, 4));
  Set(&latest, "failures", std::move(failures));
  Set(&latest, "usual_block", IntOrNull(a.hasUsualBlock, a.usualBlock));
  Json outliers = Array(a.outliers.size());
  for (const Outlier& o : a.outliers) {
    // Room for five: the four members of the failure and the reason set after them. With less,
    // adding the reason would copy the members already set.
    Json j = FailureJson(o.failure, 5);
    Set(&j, "reason", ReasonName(o.reason));
    outliers.push_back(std::move(j));
  }
  Set(&latest, "outliers", std::move(outliers));
  Set(&out, "latest_run", std::move(latest));
  Json earlier = Array(r.history.earlier.size());
  for (const EarlierRun& e : r.history.earlier) {
    Json j = Object(3);
    Set(&j, "first_entry", e.firstEntry);
    Set(&j, "last_entry", e.lastEntry);
    // A last pass of 0 stands for none found, and becomes null.
    Set(&j, "last_pass", IntOrNull(e.lastPass != 0, e.lastPass));
    earlier.push_back(std::move(j));
  }
  Set(&out, "earlier_runs", std::move(earlier));
  Json ambiguous = Array(r.history.ambiguous.size());
  for (const Ambiguity& m : r.history.ambiguous) {
    Json j = Object(5);
    Set(&j, "entry", m.entry);
    Set(&j, "chosen_key", m.chosenKey);
    Set(&j, "other_key", m.otherKey);
    Set(&j, "other_last_entry", m.otherLastEntry);
    Set(&j, "other_passes", m.otherPasses);
    ambiguous.push_back(std::move(j));
  }
  Set(&out, "ambiguous", std::move(ambiguous));
  Set(&out, "foreign_keys", r.foreignKeys);
  Set(&out, "storage", storage);
  return out;
}

// One board, joined from its pairing and its summary. Either b.file or b.console may be null, so
// each is tested before it is read.
Json BoardJson(const RackBoard& b, const BoardSummary& s) {
  Json out = Object();
  Set(&out, "type", "board");
  Set(&out, "name", b.name);
  Set(&out, "verdict", BoardVerdictText(s.verdict));
  Set(&out, "reasons", s.reasons);
  Set(&out, "warnings", s.slow ? Json::array({"slow"}) : Json::array());
  Set(&out, "slow_reasons", s.slowReasons);
  Set(&out, "settings_file", b.file ? Json(b.file->file) : Json(nullptr));
  Set(&out, "capture", b.console ? Json(b.console->capture.path) : Json(nullptr));
  Set(&out, "passes", IntOrNull(s.passesKnown, s.passes));
  Set(&out, "bytes_written", IntOrNull(s.bytesKnown, s.bytesWritten));
  // Stays null for a board without a failure, so that a reader tests one member and not its parts.
  Json first = nullptr;
  if (s.hasFirstFailure) {
    first = Object(2);
    Set(&first, "pass", s.firstFailurePass);
    Set(&first, "kind", s.firstFailureKind);
  }
  Set(&out, "first_failure", std::move(first));
  Set(&out, "write_throughput", IntOrNull(s.writeKnown, Rounded(s.writeMedian)));
  Set(&out, "read_throughput", IntOrNull(s.readKnown, Rounded(s.readMedian)));
  // Without this test a board that has no usable capture would show 0 lost saves, as if its saves
  // had been checked.
  const bool captured = b.console != nullptr && s.bytesKnown;  // a capture with lines of the program
  Set(&out, "lost_saves", IntOrNull(captured, static_cast<int64_t>(s.lostSaves)));
  Set(&out, "lost_passes", IntOrNull(captured, s.lostPasses));
  return out;
}

// Null as a whole where no throughput is known, in place of an object of zeros that would read as
// a stalled medium.
Json ThroughputJson(const Throughput& t) {
  if (!t.known) return nullptr;
  Json j = Object(5);
  Set(&j, "first", Rounded(t.first));
  Set(&j, "median", Rounded(t.median));
  Set(&j, "last", Rounded(t.last));
  Set(&j, "slowest", Rounded(t.slowest));
  Set(&j, "slowed", t.slowed);
  return j;
}

Json MilestoneJson(const Milestone& m) {
  if (!m.reached) return nullptr;
  Json j = Object(3);
  Set(&j, "pass", m.pass);
  Set(&j, "passes", m.passes);
  Set(&j, "bytes_written", m.bytesWritten);
  return j;
}

// Serves both a single start and the capture as a whole, so the two have the same members. The
// room of 11 matches the members set here; raise it when adding one.
Json FiguresJson(const Figures& f) {
  Json j = Object(11);
  Set(&j, "passes", f.passes);
  Set(&j, "blocks", f.blocks);
  Set(&j, "bytes_written", f.bytesWritten);
  Set(&j, "bytes_read", f.bytesRead);
  Set(&j, "bad_blocks", f.bad);
  Set(&j, "write_throughput", ThroughputJson(f.write));
  Set(&j, "read_throughput", ThroughputJson(f.read));
  Set(&j, "slowed", f.slowed);
  Set(&j, "first_bad", MilestoneJson(f.firstBad));
  Set(&j, "tenth_percent_bad", MilestoneJson(f.tenthPercentBad));
  Set(&j, "half_bad", MilestoneJson(f.halfBad));
  return j;
}

// Appends to an array the caller owns, so that the failures of several pass lines come out as one
// flat list.
void AppendFailures(Json* out, const std::vector<ConsoleFailure>& failures) {
  for (const ConsoleFailure& f : failures) {
    Json j = Object(5);
    Set(&j, "line", f.line);
    Set(&j, "pass", f.pass);
    Set(&j, "kind", NamesOf(f.kind).json);
    Set(&j, "block", f.block);
    Set(&j, "reason", f.reason);
    out->push_back(std::move(j));
  }
}

Json StartJson(const ConsoleStart& s, const StartAssessment& a) {
  Json out = Object();
  // A start may be known only from the lines that followed it. It then has seen false, and its
  // line, run log and filling are null.
  Set(&out, "line", IntOrNull(s.seen, static_cast<int64_t>(s.line)));
  Set(&out, "seen", s.seen);
  Set(&out, "run_log", StrOrNull(s.seen, s.runLogPath));
  Set(&out, "filling", StrOrNull(s.seen, s.filling));
  Set(&out, "held_passes", IntOrNull(s.heldKnown, s.heldPasses));
  Set(&out, "held_crc", StrOrNull(s.heldKnown, CrcText(s.heldCrc)));
  Set(&out, "pass_lines", s.passLines.size());
  if (!s.passLines.empty()) {
    Set(&out, "first_pass", s.passLines.front().firstPass);
    Set(&out, "last_pass", s.passLines.back().lastPass);
    const ConsolePassLine& last = s.passLines.back();
    Json l = Object(3);
    Set(&l, "pass", last.lastPass);
    Set(&l, "saved", last.saved);
    Set(&l, "crc", CrcText(last.crc));
    Set(&out, "last_line", std::move(l));
  } else {
    // The same three names as in the branch above, in the same order, since front() and back() may
    // not be called on an empty vector.
    Set(&out, "first_pass", nullptr);
    Set(&out, "last_pass", nullptr);
    Set(&out, "last_line", nullptr);
  }
  // Counted first so that the array is allocated once: pass lines with 2 and 1 failures and 1
  // trailing failure give room for 4. The pass lines' failures come first, then those that no pass
  // line followed.
  size_t count = s.trailingFailures.size();
  for (const ConsolePassLine& l : s.passLines) count += l.failures.size();
  Json failures = Array(count);
  for (const ConsolePassLine& l : s.passLines) AppendFailures(&failures, l.failures);
  AppendFailures(&failures, s.trailingFailures);
  Set(&out, "failures", std::move(failures));
  Set(&out, "save_refused_lines", s.saveRefusedLines);
  Set(&out, "saved_again_lines", s.savedAgainLines);
  Set(&out, "no_line_after", a.noLineAfter);
  Set(&out, "undecided", s.undecided);
  Set(&out, "figures", FiguresJson(a.figures));
  return out;
}

// A step of wear, its name first where `step` is not null.
Json StepJson(const WearStep& s, const char* step = nullptr) {
  // An unseen step gives null, whether or not it would have had a name.
  if (!s.seen) return nullptr;
  Json j = Object(5);
  if (step != nullptr) Set(&j, "step", step);
  Set(&j, "pass", s.pass);
  Set(&j, "passes", s.passes);
  Set(&j, "bytes_written", s.bytesWritten);
  Set(&j, "crossed", s.crossed);
  return j;
}

Json LifeJson(const LifeEstimate& e) {
  if (!e.reported) return nullptr;
  Json out = Object();
  Set(&out, "first", LifeStepName(e.first));
  Set(&out, "last", LifeStepName(e.last));
  Json steps = Json::array();
  // The array is indexed by the step itself, up to and including kLifeSteps, so it needs
  // kLifeSteps + 1 elements and element 0 is not written. Unseen steps are left out and not
  // written as null: with steps 3 and 5 seen, the list has two elements.
  for (int k = 1; k <= kLifeSteps; ++k) {
    if (e.steps[k].seen) steps.push_back(StepJson(e.steps[k], LifeStepName(k).c_str()));
  }
  Set(&out, "steps", std::move(steps));
  Set(&out, "bytes_per_tenth", IntOrNull(e.perTenthKnown, Rounded(e.bytesPerTenth)));
  Set(&out, "passes_per_tenth", e.perTenthKnown ? Real(e.passesPerTenth) : Json(nullptr));
  // Needs a figure above 0 as well as a known rate, so a 0 here becomes null while the two members
  // before it keep their values.
  Set(&out, "full_writes_per_tenth",
      e.perTenthKnown && e.fullWritesPerTenth > 0 ? Real(e.fullWritesPerTenth) : Json(nullptr));
  // The end has its own flag, apart from the rate per tenth, and days_left another inside it: the
  // bytes and passes to the end can be given while the days are null.
  Json end = nullptr;
  if (e.endKnown) {
    end = Object();
    Set(&end, "reached", e.endReached);
    Set(&end, "bytes_written", e.bytesToEnd);
    Set(&end, "passes", e.passesToEnd);
    Set(&end, "days_left", e.daysKnown ? Real(e.daysLeft) : Json(nullptr));
  }
  Set(&out, "end", std::move(end));
  return out;
}

// Null where no temperature was read, because 0 is a real reading in millicelsius.
Json RangeJson(const TemperatureRange& r) {
  if (!r.known) return nullptr;
  Json j = Object(2);
  Set(&j, "lowest_millicelsius", r.lowest);
  Set(&j, "highest_millicelsius", r.highest);
  return j;
}

Json MediumJson(const WearLedger& w) {
  if (!w.mediumKnown) return nullptr;
  const MediumLine& m = w.medium;
  Json j = Object();
  Set(&j, "device", Str(m.device));
  Set(&j, "disk", Str(m.disk));
  Set(&j, "kind", NamesOf(m.kind).json);
  // A size of 0 counts as not known, here and for the two MTD sizes below.
  Set(&j, "size_bytes", IntOrNull(m.sizeBytes > 0, m.sizeBytes));
  Set(&j, "fs_type", Str(m.fsType));
  Set(&j, "manfid", Str(m.manfid));
  Set(&j, "oemid", Str(m.oemid));
  Set(&j, "name", Str(m.name));
  Set(&j, "serial", Str(m.serial));
  Set(&j, "date", Str(m.date));
  Set(&j, "fwrev", Str(m.fwrev));
  Set(&j, "mtd_name", Str(m.mtdName));
  Set(&j, "mtd_size_bytes", IntOrNull(m.mtdSizeBytes > 0, m.mtdSizeBytes));
  Set(&j, "eraseblock_bytes", IntOrNull(m.eraseblockBytes > 0, m.eraseblockBytes));
  Set(&j, "identity", Str(MediumIdentity(m)));
  return j;
}

Json WearValue(const WearLedger& w) {
  // Null only if both are missing. A medium without wear figures still gets an object, and so does
  // wear without a known medium, whose medium member is then null.
  if (!w.mediumKnown && !w.wearReported) return nullptr;
  Json out = Object();
  Set(&out, "medium", MediumJson(w));
  Set(&out, "wear_reported", w.wearReported);
  Set(&out, "passes", w.passes);
  Set(&out, "bytes_written", w.bytesWritten);
  Set(&out, "full_writes", w.fullWritesKnown ? Real(w.fullWrites) : Json(nullptr));
  Set(&out, "bytes_per_day", IntOrNull(w.rateKnown, Rounded(w.bytesPerDay)));
  Set(&out, "life_time_a", LifeJson(w.lifeA));
  Set(&out, "life_time_b", LifeJson(w.lifeB));
  Json preEol = nullptr;
  if (w.preEolReported) {
    preEol = Object();
    Set(&preEol, "last", LifeStepName(w.preEolLast));
    Set(&preEol, "state", PreEolLevelName(w.preEolLast));
    // No step name is passed: the member's own name, warning or urgent, already tells which step
    // it is.
    Set(&preEol, "warning", StepJson(w.preEolWarning));
    Set(&preEol, "urgent", StepJson(w.preEolUrgent));
  }
  Set(&out, "pre_eol", std::move(preEol));
  Json ubi = nullptr;
  if (w.ubi.reported) {
    const UbiWear& u = w.ubi;
    ubi = Object();
    Set(&ubi, "first_max_erase_count", u.firstMaxEraseCount);
    Set(&ubi, "last_max_erase_count", u.lastMaxEraseCount);
    // Each rate has a flag of its own, so the counts can be given while one or both rates are
    // null.
    Set(&ubi, "erases_per_pass", u.perPassKnown ? Real(u.erasesPerPass) : Json(nullptr));
    Set(&ubi, "erases_per_full_write", u.perFullWriteKnown ? Real(u.erasesPerFullWrite) : Json(nullptr));
    Set(&ubi, "first_bad_eraseblocks", u.firstBadEraseblocks);
    Set(&ubi, "last_bad_eraseblocks", u.lastBadEraseblocks);
    Set(&ubi, "max_bad_eraseblocks", u.maxBadEraseblocks);
  }
  Set(&out, "ubi", std::move(ubi));
  Set(&out, "temperature", RangeJson(w.temperature));
  Set(&out, "failing_temperature", RangeJson(w.failingTemperature));
  Set(&out, "worn", w.worn);
  Set(&out, "worn_reason", Str(w.wornReason));
  return out;
}

// One capture as an element of the inputs, with the parsed lines taken from r.capture and the
// conclusions from r.assessment. An unreadable or empty capture takes the same path, so it has the
// same members.
Json ConsoleValue(const ConsoleReport& r) {
  const ConsoleCapture& c = r.capture;
  const CaptureAssessment& a = r.assessment;
  Json out = Object();
  Set(&out, "type", "capture");
  Set(&out, "verdict", VerdictOfStatus(ConsoleExitStatus(r)));
  Set(&out, "capture", c.path);
  // Readability is tested first, here and for the error, so that an unreadable capture is not
  // reported as one without program lines.
  Set(&out, "status", !c.readable ? "unreadable" : c.starts.empty() ? "no_program_lines" : "ok");
  Set(&out, "error", !c.readable ? Json(c.error) : c.starts.empty() ? Json(WhyNoLines(c)) : Json(nullptr));
  Set(&out, "format", Str(c.format));
  Set(&out, "lines", c.lines);
  Set(&out, "skipped_lines", c.skippedLines);
  Set(&out, "repeated_lines", c.repeatedLines);
  Set(&out, "suppressed_lines", c.suppressedLines);
  // True only for a capture that has a run section and no start, which points to a settings file
  // given in place of a capture.
  Set(&out, "settings_file", c.runSection && c.starts.empty());
  Set(&out, "cut_lines", c.cutLines);
  Json starts = Json::array();
  // The assessment's starts are matched by index, so a.starts must hold an element for each of
  // c.starts, in the same order.
  for (size_t k = 0; k < c.starts.size(); ++k) starts.push_back(StartJson(c.starts[k], a.starts[k]));
  Set(&out, "starts", std::move(starts));
  Set(&out, "all", FiguresJson(a.all));
  Json lost = Json::array();
  for (const LostSave& l : a.lostSaves) {
    Json j = Object(5);
    // The index counts from 0 and the report from 1: index 0 is written as start 1, the first
    // element of starts. The unverified saves below do the same.
    Set(&j, "start", l.start + 1);
    Set(&j, "kind", l.kind == LostSave::Kind::SameAsPreviousLoaded ? "same_as_previous_loaded" : "count_below_saved");
    Set(&j, "saved_pass", l.savedPass);
    Set(&j, "found_passes", l.foundPasses);
    Set(&j, "lost_passes", l.lostPasses);
    lost.push_back(std::move(j));
  }
  Set(&out, "lost_saves", std::move(lost));
  Json unverified = Json::array();
  for (const UnverifiedSaves& u : a.unverified) {
    Json j = Object(3);
    Set(&j, "start", u.start + 1);
    Set(&j, "last_line_pass", u.lastLinePass);
    Set(&j, "found_passes", u.foundPasses);
    unverified.push_back(std::move(j));
  }
  Set(&out, "unverified", std::move(unverified));
  // The number of all boots; the list after it holds just the lines of those without a start.
  Set(&out, "boots", c.boots);
  Json boots = Json::array();
  for (const uint64_t line : a.bootsWithoutStart) {
    Json j = Object(1);
    Set(&j, "line", line);
    boots.push_back(std::move(j));
  }
  Set(&out, "boots_without_start", std::move(boots));
  Set(&out, "lost_passes", a.lostPasses);
  Set(&out, "bad_blocks", a.badBlocks);
  Set(&out, "read_err_lines", a.readErrLines);
  // Names the findings that apply to this capture, in a fixed order, so a reader can filter
  // captures without looking into each member.
  Json outliers = Json::array();
  if (!a.lostSaves.empty()) outliers.push_back("lost_saves");
  if (a.all.slowed) outliers.push_back("slowed");
  if (a.badBlocks) outliers.push_back("bad_blocks");
  if (!a.bootsWithoutStart.empty()) outliers.push_back("boots_without_start");
  Set(&out, "outliers", std::move(outliers));
  Set(&out, "wear", WearValue(r.wear));
  return out;
}

// `value` as the report writes JSON, after *out: the library's text (its
// escapes, its numbers, U+FFFD for bytes that are not UTF-8, so that any
// input gives valid JSON), with ": " after a name and ", " between members
// and elements.
void AppendWritten(const Json& value, std::string* out) {
  // The indent of -1 gives text without blanks between tokens, which the loop below relies on. The
  // library's default handler would throw on a broken byte.
  const std::string compact = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  // A blank at most after each byte.
  const size_t at = out->size();
  // Resized for the worst case and cut afterwards, so the loop needs no bounds check. For example
  // {"a":1,"b":2} has 13 bytes, gets room for 26 and ends as 16, with a blank after two colons and
  // one comma.
  out->resize(at + 2 * compact.size());
  // Taken after the resize, which may move the buffer.
  char* to = &(*out)[at];
  for (const char* p = compact.data(); p < compact.data() + compact.size();) {
    const char c = *p++;
    *to++ = c;
    // Only separators outside strings arrive here, because the branch below consumes each string
    // whole: the comma in "a,b" gets no blank.
    if (c == ':' || c == ',') {
      *to++ = ' ';
    } else if (c == '"') {
      // A string, to its closing quote: every quote within is escaped.
      while (*p != '"') {
        // The backslash is copied here and the byte after it by the next statement, so an escaped
        // quote does not end the string.
        if (*p == '\\') *to++ = *p++;
        *to++ = *p++;
      }
      *to++ = *p++;
    }
  }
  // Drops the unused room. What stood in the text before this call is untouched.
  out->resize(static_cast<size_t>(to - out->data()));
}

std::string Written(const Json& value) {
  std::string out;
  AppendWritten(value, &out);
  return out;
}

}  // namespace

// Needs no pass through AppendWritten: a lone string has no separator outside its quotes.
std::string JsonString(const std::string& text) { return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace); }

// Any status other than 0 and 1 is named unreadable.
const char* VerdictOfStatus(int exitStatus) {
  return exitStatus == 0 ? "pass" : exitStatus == 1 ? "fail" : "unreadable";
}

std::string ConsoleJson(const ConsoleReport& r) { return Written(ConsoleValue(r)); }

// Gives the text null for a ledger with neither a medium nor reported wear.
std::string WearJson(const WearLedger& w) { return Written(WearValue(w)); }

// For settings files alone; the rack and its boards are still written.
std::string JsonReport(const std::vector<FileReport>& reports, const std::vector<EmmcHealth>& storage) {
  return JsonReport(reports, {}, storage);
}

std::string JsonReport(const std::vector<FileReport>& reports, const std::vector<ConsoleReport>& consoles,
                       const std::vector<EmmcHealth>& storage) {
  // An empty list counts as 0 and is not handed to the status functions, so a report on captures
  // alone is not affected by having no files. The larger status wins: files that pass (0) and
  // captures that fail (1) give 1.
  const int filesStatus = reports.empty() ? 0 : ExitStatus(reports);
  const int consolesStatus = consoles.empty() ? 0 : ConsoleExitStatus(consoles);
  const int status = std::max(filesStatus, consolesStatus);
  // Each input and each board on a line of its own, written one at a
  // time: a rack's inputs hold millions of objects.
  Json head = Object();
  Set(&head, "type", "report");
  Set(&head, "tool", "nftest-report");
  Set(&head, "version", NFTEST_VERSION);
  Set(&head, "schema_version", kJsonSchemaVersion);
  Set(&head, "verdict", VerdictOfStatus(status));
  Set(&head, "exit_status", status);
  std::string text = Written(head);
  // This relies on Written ending in the brace, with no blank or newline after it. The brace is
  // put back by the last append of this function.
  text.pop_back();  // its closing brace: the members below follow
  text += ",\n \"inputs\": [";
  const Json storageJson = StorageJson(storage);
  bool first = true;
  // Puts the comma before each element but the first, so none is left over at the end. It shares
  // first with the code below, which must reset it for each new array.
  const auto element = [&text, &first](const Json& value) {
    text += first ? "\n  " : ",\n  ";
    first = false;
    AppendWritten(value, &text);
  };
  for (const FileReport& r : reports) element(FileJson(r, storageJson));
  for (const ConsoleReport& c : consoles) element(ConsoleValue(c));
  const std::vector<RackBoard> boards = PairBoards(reports, consoles);
  const std::vector<BoardSummary> summaries = SummarizeRack(boards);
  const RackMedians medians = RackMediansOf(summaries);
  Json rack = Object();
  Set(&rack, "boards", boards.size());
  // Null where no board gave a figure to the median.
  Set(&rack, "write_throughput", IntOrNull(medians.writeBoards != 0, Rounded(medians.write)));
  Set(&rack, "read_throughput", IntOrNull(medians.readBoards != 0, Rounded(medians.read)));
  text += "],\n \"rack\": ";
  AppendWritten(rack, &text);
  text += ",\n \"boards\": [";
  // Without the reset the first board would follow a comma straight after the bracket, which is
  // not valid JSON.
  first = true;
  // RackOrder gives indexes, which must hold for boards and summaries alike: the summaries were
  // made from the boards in their order.
  for (const size_t k : RackOrder(summaries)) element(BoardJson(boards[k], summaries[k]));
  text += "]}\n";
  return text;
}
