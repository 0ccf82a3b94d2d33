#include "report/json_report.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <nlohmann/json.hpp>

#include "report/rack_boards.h"
#include "report/rack_models.h"
#include "report/report_text.h"
#include "usage.h"

namespace {

// Objects keep their members in the order they are set: the order
// doc/nftest-report.md gives them in.
using Json = nlohmann::ordered_json;

// `v` to 6 significant digits: a whole number as an integer ("4"), other
// values as the shortest decimal of that rounding ("0.0335648"); null for
// infinity and NaN, which JSON cannot hold.
Json Real(double v) {
  if (!std::isfinite(v)) return nullptr;
  const double rounded = std::strtod(Format("%.6g", v).c_str(), nullptr);
  if (rounded == std::trunc(rounded) && std::fabs(rounded) < 1e15) return static_cast<int64_t>(rounded);
  return rounded;
}

// A text, or null where it is empty.
Json Str(const std::string& s) { return s.empty() ? Json(nullptr) : Json(s); }

// `v` where `known`, else null.
Json IntOrNull(bool known, int64_t v) { return known ? Json(v) : Json(nullptr); }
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

Json FailureJson(const Failure& f) {
  Json j;
  j["entry"] = f.entry;
  j["pass"] = f.pass;
  j["kind"] = NamesOf(f.kind).json;
  j["block"] = f.block;
  return j;
}

Json Attribute(const SysfsAttribute& a) { return StrOrNull(a.present, a.raw); }

// A decoded value, or null where the attribute is missing or undecodable.
Json Decoded(bool present, const std::string& decoded) { return StrOrNull(present && !decoded.empty(), decoded); }

Json StorageJson(const std::vector<EmmcHealth>& storage) {
  Json out = Json::array();
  for (const EmmcHealth& h : storage) {
    std::string a, b;
    const bool split = h.lifeTime.present && SplitLifeTime(h.lifeTime.raw, &a, &b);
    Json j;
    j["device"] = h.device;
    j["type"] = Attribute(h.type);
    j["life_time"] = Attribute(h.lifeTime);
    j["life_time_a"] = Decoded(split, LifeTimeBand(a));
    j["life_time_b"] = Decoded(split, LifeTimeBand(b));
    j["pre_eol_info"] = Attribute(h.preEolInfo);
    j["pre_eol"] = Decoded(h.preEolInfo.present, PreEolState(h.preEolInfo.raw));
    j["name"] = Attribute(h.name);
    j["manfid"] = Attribute(h.manfid);
    j["date"] = Attribute(h.date);
    out.push_back(std::move(j));
  }
  return out;
}

Json FileJson(const FileReport& r, const Json& storage) {
  Json out;
  out["type"] = "settings-file";
  out["verdict"] = VerdictOfStatus(ExitStatus({r}));
  out["file"] = r.file;
  out["status"] = StatusName(r.status);
  out["error"] = StrOrNull(r.status == LoadStatus::Unreadable, r.error);
  if (r.status != LoadStatus::Ok) {
    out["latest_run"] = nullptr;
    out["earlier_runs"] = Json::array();
    out["ambiguous"] = Json::array();
    out["foreign_keys"] = r.foreignKeys;
    out["storage"] = storage;
    return out;
  }
  const RunAssessment& a = r.assessment;
  Json latest;
  latest["entries"] = r.history.latest.size();
  latest["passes"] = r.history.passes;
  latest["failures"] = Json::array();
  for (const Failure& f : a.failures) latest["failures"].push_back(FailureJson(f));
  latest["usual_block"] = IntOrNull(a.hasUsualBlock, a.usualBlock);
  latest["outliers"] = Json::array();
  for (const Outlier& o : a.outliers) {
    Json j = FailureJson(o.failure);
    j["reason"] = ReasonName(o.reason);
    latest["outliers"].push_back(std::move(j));
  }
  out["latest_run"] = std::move(latest);
  out["earlier_runs"] = Json::array();
  for (const EarlierRun& e : r.history.earlier) {
    Json j;
    j["first_entry"] = e.firstEntry;
    j["last_entry"] = e.lastEntry;
    j["last_pass"] = IntOrNull(e.lastPass != 0, e.lastPass);
    out["earlier_runs"].push_back(std::move(j));
  }
  out["ambiguous"] = Json::array();
  for (const Ambiguity& m : r.history.ambiguous) {
    Json j;
    j["entry"] = m.entry;
    j["chosen_key"] = m.chosenKey;
    j["other_key"] = m.otherKey;
    j["other_last_entry"] = m.otherLastEntry;
    j["other_passes"] = m.otherPasses;
    out["ambiguous"].push_back(std::move(j));
  }
  out["foreign_keys"] = r.foreignKeys;
  out["storage"] = storage;
  return out;
}

Json BoardJson(const RackBoard& b, const BoardSummary& s) {
  Json out;
  out["type"] = "board";
  out["name"] = b.name;
  out["verdict"] = BoardVerdictText(s.verdict);
  out["reasons"] = s.reasons;
  out["warnings"] = s.slow ? Json::array({"slow"}) : Json::array();
  out["slow_reasons"] = s.slowReasons;
  out["settings_file"] = b.file ? Json(b.file->file) : Json(nullptr);
  out["capture"] = b.console ? Json(b.console->capture.path) : Json(nullptr);
  out["passes"] = IntOrNull(s.passesKnown, s.passes);
  out["bytes_written"] = IntOrNull(s.bytesKnown, s.bytesWritten);
  Json first = nullptr;
  if (s.hasFirstFailure) {
    first = Json::object();
    first["pass"] = s.firstFailurePass;
    first["kind"] = s.firstFailureKind;
  }
  out["first_failure"] = std::move(first);
  out["write_throughput"] = IntOrNull(s.writeKnown, Rounded(s.writeMedian));
  out["read_throughput"] = IntOrNull(s.readKnown, Rounded(s.readMedian));
  const bool captured = b.console != nullptr && s.bytesKnown;  // a capture with lines of the program
  out["lost_saves"] = IntOrNull(captured, static_cast<int64_t>(s.lostSaves));
  out["lost_passes"] = IntOrNull(captured, s.lostPasses);
  return out;
}

Json ThroughputJson(const Throughput& t) {
  if (!t.known) return nullptr;
  Json j;
  j["first"] = Rounded(t.first);
  j["median"] = Rounded(t.median);
  j["last"] = Rounded(t.last);
  j["slowest"] = Rounded(t.slowest);
  j["slowed"] = t.slowed;
  return j;
}

Json MilestoneJson(const Milestone& m) {
  if (!m.reached) return nullptr;
  Json j;
  j["pass"] = m.pass;
  j["passes"] = m.passes;
  j["bytes_written"] = m.bytesWritten;
  return j;
}

Json FiguresJson(const Figures& f) {
  Json j;
  j["passes"] = f.passes;
  j["blocks"] = f.blocks;
  j["bytes_written"] = f.bytesWritten;
  j["bytes_read"] = f.bytesRead;
  j["bad_blocks"] = f.bad;
  j["write_throughput"] = ThroughputJson(f.write);
  j["read_throughput"] = ThroughputJson(f.read);
  j["slowed"] = f.slowed;
  j["first_bad"] = MilestoneJson(f.firstBad);
  j["tenth_percent_bad"] = MilestoneJson(f.tenthPercentBad);
  j["half_bad"] = MilestoneJson(f.halfBad);
  return j;
}

void AppendFailures(Json* out, const std::vector<ConsoleFailure>& failures) {
  for (const ConsoleFailure& f : failures) {
    Json j;
    j["line"] = f.line;
    j["pass"] = f.pass;
    j["kind"] = NamesOf(f.kind).json;
    j["block"] = f.block;
    j["reason"] = f.reason;
    out->push_back(std::move(j));
  }
}

Json StartJson(const ConsoleStart& s, const StartAssessment& a) {
  Json out;
  out["line"] = IntOrNull(s.seen, static_cast<int64_t>(s.line));
  out["seen"] = s.seen;
  out["run_log"] = StrOrNull(s.seen, s.runLogPath);
  out["filling"] = StrOrNull(s.seen, s.filling);
  out["held_passes"] = IntOrNull(s.heldKnown, s.heldPasses);
  out["held_crc"] = StrOrNull(s.heldKnown, CrcText(s.heldCrc));
  out["pass_lines"] = s.passLines.size();
  if (!s.passLines.empty()) {
    out["first_pass"] = s.passLines.front().firstPass;
    out["last_pass"] = s.passLines.back().lastPass;
    const ConsolePassLine& last = s.passLines.back();
    Json l;
    l["pass"] = last.lastPass;
    l["saved"] = last.saved;
    l["crc"] = CrcText(last.crc);
    out["last_line"] = std::move(l);
  } else {
    out["first_pass"] = nullptr;
    out["last_pass"] = nullptr;
    out["last_line"] = nullptr;
  }
  Json failures = Json::array();
  for (const ConsolePassLine& l : s.passLines) AppendFailures(&failures, l.failures);
  AppendFailures(&failures, s.trailingFailures);
  out["failures"] = std::move(failures);
  out["save_refused_lines"] = s.saveRefusedLines;
  out["saved_again_lines"] = s.savedAgainLines;
  out["no_line_after"] = a.noLineAfter;
  out["figures"] = FiguresJson(a.figures);
  return out;
}

// A step of wear, its name first where `step` is not null.
Json StepJson(const WearStep& s, const char* step = nullptr) {
  if (!s.seen) return nullptr;
  Json j;
  if (step != nullptr) j["step"] = step;
  j["pass"] = s.pass;
  j["passes"] = s.passes;
  j["bytes_written"] = s.bytesWritten;
  j["crossed"] = s.crossed;
  return j;
}

Json LifeJson(const LifeEstimate& e) {
  if (!e.reported) return nullptr;
  Json out;
  out["first"] = LifeStepName(e.first);
  out["last"] = LifeStepName(e.last);
  out["steps"] = Json::array();
  for (int k = 1; k <= kLifeSteps; ++k) {
    if (e.steps[k].seen) out["steps"].push_back(StepJson(e.steps[k], LifeStepName(k).c_str()));
  }
  out["bytes_per_tenth"] = IntOrNull(e.perTenthKnown, Rounded(e.bytesPerTenth));
  out["passes_per_tenth"] = e.perTenthKnown ? Real(e.passesPerTenth) : Json(nullptr);
  out["full_writes_per_tenth"] =
      e.perTenthKnown && e.fullWritesPerTenth > 0 ? Real(e.fullWritesPerTenth) : Json(nullptr);
  Json end = nullptr;
  if (e.endKnown) {
    end = Json::object();
    end["reached"] = e.endReached;
    end["bytes_written"] = e.bytesToEnd;
    end["passes"] = e.passesToEnd;
    end["days_left"] = e.daysKnown ? Real(e.daysLeft) : Json(nullptr);
  }
  out["end"] = std::move(end);
  return out;
}

Json RangeJson(const TemperatureRange& r) {
  if (!r.known) return nullptr;
  Json j;
  j["lowest_millicelsius"] = r.lowest;
  j["highest_millicelsius"] = r.highest;
  return j;
}

Json MediumJson(const WearLedger& w) {
  if (!w.mediumKnown) return nullptr;
  const MediumLine& m = w.medium;
  Json j;
  j["device"] = Str(m.device);
  j["disk"] = Str(m.disk);
  j["kind"] = NamesOf(m.kind).json;
  j["size_bytes"] = IntOrNull(m.sizeBytes > 0, m.sizeBytes);
  j["fs_type"] = Str(m.fsType);
  j["manfid"] = Str(m.manfid);
  j["oemid"] = Str(m.oemid);
  j["name"] = Str(m.name);
  j["serial"] = Str(m.serial);
  j["date"] = Str(m.date);
  j["fwrev"] = Str(m.fwrev);
  j["mtd_name"] = Str(m.mtdName);
  j["mtd_size_bytes"] = IntOrNull(m.mtdSizeBytes > 0, m.mtdSizeBytes);
  j["eraseblock_bytes"] = IntOrNull(m.eraseblockBytes > 0, m.eraseblockBytes);
  j["identity"] = Str(MediumIdentity(m));
  return j;
}

Json WearValue(const WearLedger& w) {
  if (!w.mediumKnown && !w.wearReported) return nullptr;
  Json out;
  out["medium"] = MediumJson(w);
  out["wear_reported"] = w.wearReported;
  out["passes"] = w.passes;
  out["bytes_written"] = w.bytesWritten;
  out["full_writes"] = w.fullWritesKnown ? Real(w.fullWrites) : Json(nullptr);
  out["bytes_per_day"] = IntOrNull(w.rateKnown, Rounded(w.bytesPerDay));
  out["life_time_a"] = LifeJson(w.lifeA);
  out["life_time_b"] = LifeJson(w.lifeB);
  Json preEol = nullptr;
  if (w.preEolReported) {
    preEol = Json::object();
    preEol["last"] = LifeStepName(w.preEolLast);
    preEol["state"] = PreEolLevelName(w.preEolLast);
    preEol["warning"] = StepJson(w.preEolWarning);
    preEol["urgent"] = StepJson(w.preEolUrgent);
  }
  out["pre_eol"] = std::move(preEol);
  Json ubi = nullptr;
  if (w.ubi.reported) {
    const UbiWear& u = w.ubi;
    ubi = Json::object();
    ubi["first_max_erase_count"] = u.firstMaxEraseCount;
    ubi["last_max_erase_count"] = u.lastMaxEraseCount;
    ubi["erases_per_pass"] = u.perPassKnown ? Real(u.erasesPerPass) : Json(nullptr);
    ubi["erases_per_full_write"] = u.perFullWriteKnown ? Real(u.erasesPerFullWrite) : Json(nullptr);
    ubi["first_bad_eraseblocks"] = u.firstBadEraseblocks;
    ubi["last_bad_eraseblocks"] = u.lastBadEraseblocks;
    ubi["max_bad_eraseblocks"] = u.maxBadEraseblocks;
  }
  out["ubi"] = std::move(ubi);
  out["temperature"] = RangeJson(w.temperature);
  out["failing_temperature"] = RangeJson(w.failingTemperature);
  out["worn"] = w.worn;
  out["worn_reason"] = Str(w.wornReason);
  return out;
}

Json ConsoleValue(const ConsoleReport& r) {
  const ConsoleCapture& c = r.capture;
  const CaptureAssessment& a = r.assessment;
  Json out;
  out["type"] = "capture";
  out["verdict"] = VerdictOfStatus(ConsoleExitStatus({r}));
  out["capture"] = c.path;
  out["status"] = !c.readable ? "unreadable" : c.starts.empty() ? "no_program_lines" : "ok";
  out["error"] = !c.readable ? Json(c.error) : c.starts.empty() ? Json(WhyNoLines(c)) : Json(nullptr);
  out["format"] = Str(c.format);
  out["lines"] = c.lines;
  out["skipped_lines"] = c.skippedLines;
  out["repeated_lines"] = c.repeatedLines;
  out["suppressed_lines"] = c.suppressedLines;
  out["settings_file"] = c.runSection && c.starts.empty();
  out["cut_lines"] = c.cutLines;
  Json starts = Json::array();
  for (size_t k = 0; k < c.starts.size(); ++k) starts.push_back(StartJson(c.starts[k], a.starts[k]));
  out["starts"] = std::move(starts);
  out["all"] = FiguresJson(a.all);
  Json lost = Json::array();
  for (const LostSave& l : a.lostSaves) {
    Json j;
    j["start"] = l.start + 1;
    j["kind"] = l.kind == LostSave::Kind::SameAsPreviousLoaded ? "same_as_previous_loaded" : "count_below_saved";
    j["saved_pass"] = l.savedPass;
    j["found_passes"] = l.foundPasses;
    j["lost_passes"] = l.lostPasses;
    lost.push_back(std::move(j));
  }
  out["lost_saves"] = std::move(lost);
  Json unverified = Json::array();
  for (const UnverifiedSaves& u : a.unverified) {
    Json j;
    j["start"] = u.start + 1;
    j["last_line_pass"] = u.lastLinePass;
    j["found_passes"] = u.foundPasses;
    unverified.push_back(std::move(j));
  }
  out["unverified"] = std::move(unverified);
  out["boots"] = c.boots;
  Json boots = Json::array();
  for (const uint64_t line : a.bootsWithoutStart) {
    Json j;
    j["line"] = line;
    boots.push_back(std::move(j));
  }
  out["boots_without_start"] = std::move(boots);
  out["lost_passes"] = a.lostPasses;
  out["bad_blocks"] = a.badBlocks;
  out["read_err_lines"] = a.readErrLines;
  Json outliers = Json::array();
  if (!a.lostSaves.empty()) outliers.push_back("lost_saves");
  if (a.all.slowed) outliers.push_back("slowed");
  if (a.badBlocks) outliers.push_back("bad_blocks");
  if (!a.bootsWithoutStart.empty()) outliers.push_back("boots_without_start");
  out["outliers"] = std::move(outliers);
  out["wear"] = WearValue(r.wear);
  return out;
}

// `value` as the report writes JSON: the library's text (its escapes, its
// numbers, U+FFFD for bytes that are not UTF-8, so that any input gives
// valid JSON), with ": " after a name and ", " between members and
// elements. In a report (`report`), a member of the outermost object that
// holds an object or an array begins a line, as does each element of such
// an array, so that every input and every board has a line of its own.
std::string Written(const Json& value, bool report) {
  const std::string compact = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::string out;
  out.reserve(compact.size() + compact.size() / 4 + 1);
  std::vector<char> open;  // the brackets of the containers around
  for (size_t i = 0; i < compact.size(); ++i) {
    const char c = compact[i];
    switch (c) {
      case '"': {
        // A string, up to its closing quote: every quote within is escaped.
        size_t end = i + 1;
        while (compact[end] != '"') end += compact[end] == '\\' ? 2 : 1;
        out.append(compact, i, end + 1 - i);
        i = end;
        break;
      }
      case '{':
      case '[':
        open.push_back(c);
        out += c;
        if (report && c == '[' && open.size() == 2 && compact[i + 1] != ']') out += "\n  ";
        break;
      case '}':
      case ']':
        open.pop_back();
        out += c;
        break;
      case ':':
        out += ": ";
        break;
      case ',':
        if (report && open.size() == 1) {
          // The member's name (one of ours: no quote within), then its value.
          const char next = compact[compact.find("\":", i + 2) + 2];
          out += next == '{' || next == '[' ? ",\n " : ", ";
        } else if (report && open.size() == 2 && open[1] == '[') {
          out += ",\n  ";
        } else {
          out += ", ";
        }
        break;
      default:
        out += c;
        break;
    }
  }
  return out;
}

}  // namespace

std::string JsonString(const std::string& text) { return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace); }

const char* VerdictOfStatus(int exitStatus) {
  return exitStatus == 0 ? "pass" : exitStatus == 1 ? "fail" : "unreadable";
}

std::string ConsoleJson(const ConsoleReport& r) { return Written(ConsoleValue(r), false); }

std::string WearJson(const WearLedger& w) { return Written(WearValue(w), false); }

std::string JsonReport(const std::vector<FileReport>& reports, const std::vector<EmmcHealth>& storage) {
  return JsonReport(reports, {}, storage);
}

std::string JsonReport(const std::vector<FileReport>& reports, const std::vector<ConsoleReport>& consoles,
                       const std::vector<EmmcHealth>& storage) {
  const int filesStatus = reports.empty() ? 0 : ExitStatus(reports);
  const int consolesStatus = consoles.empty() ? 0 : ConsoleExitStatus(consoles);
  const int status = std::max(filesStatus, consolesStatus);
  Json out;
  out["type"] = "report";
  out["tool"] = "nftest-report";
  out["version"] = NFTEST_VERSION;
  out["schema_version"] = kJsonSchemaVersion;
  out["verdict"] = VerdictOfStatus(status);
  out["exit_status"] = status;
  Json inputs = Json::array();
  const Json storageJson = StorageJson(storage);
  for (const FileReport& r : reports) inputs.push_back(FileJson(r, storageJson));
  for (const ConsoleReport& c : consoles) inputs.push_back(ConsoleValue(c));
  out["inputs"] = std::move(inputs);
  const std::vector<RackBoard> boards = PairBoards(reports, consoles);
  const std::vector<BoardSummary> summaries = SummarizeRack(boards);
  const RackMedians medians = RackMediansOf(summaries);
  Json rack;
  rack["boards"] = boards.size();
  rack["write_throughput"] = IntOrNull(medians.writeBoards != 0, Rounded(medians.write));
  rack["read_throughput"] = IntOrNull(medians.readBoards != 0, Rounded(medians.read));
  out["rack"] = std::move(rack);
  Json boardsJson = Json::array();
  for (const size_t k : RackOrder(summaries)) boardsJson.push_back(BoardJson(boards[k], summaries[k]));
  out["boards"] = std::move(boardsJson);
  return Written(out, true) + "\n";
}
