#include "report/json_report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cinttypes>
#include <cstdio>

#include "report/rack_boards.h"
#include "report/report_text.h"
#include "usage.h"

namespace {

std::string Int(int64_t v) { return std::to_string(v); }

void AppendInt(std::string* out, int64_t v) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  out->append(digits, end);
}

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

std::string FileJson(const FileReport& r, const std::string& storage) {
  std::string out = std::string("{\"type\": \"settings-file\", \"verdict\": \"") + VerdictOfStatus(ExitStatus({r})) +
                    "\", \"file\": " + JsonString(r.file) + ", \"status\": \"" + StatusName(r.status) + "\"";
  out += ", \"error\": " + (r.status == LoadStatus::Unreadable ? JsonString(r.error) : "null");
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

// A throughput in bytes a second, rounded as the captures' figures are.
int64_t RoundedRate(double v) { return v >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(std::llround(v)); }

std::string Strings(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (size_t k = 0; k < texts.size(); ++k) out += (k ? ", " : "") + JsonString(texts[k]);
  return out + "]";
}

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
  out += ", \"write_throughput\": " + (s.writeKnown ? Int(RoundedRate(s.writeMedian)) : "null");
  out += ", \"read_throughput\": " + (s.readKnown ? Int(RoundedRate(s.readMedian)) : "null");
  const bool captured = b.console != nullptr && s.bytesKnown;  // a capture with lines of the program
  out += ", \"lost_saves\": " + (captured ? Int(static_cast<int64_t>(s.lostSaves)) : "null");
  out += ", \"lost_passes\": " + (captured ? Int(s.lostPasses) : "null");
  return out + "}";
}

}  // namespace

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
      snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      const size_t len = Utf8Length(s + i, text.size() - i);
      if (len == 0) {
        out += "\xEF\xBF\xBD";
        ++i;
        continue;
      }
      out.append(text, i, len);
      i += len;
      continue;
    }
    ++i;
  }
  return out + "\"";
}

const char* VerdictOfStatus(int exitStatus) {
  return exitStatus == 0 ? "pass" : exitStatus == 1 ? "fail" : "unreadable";
}

std::string JsonReport(const std::vector<FileReport>& reports, const std::vector<EmmcHealth>& storage) {
  return JsonReport(reports, {}, storage);
}

std::string JsonReport(const std::vector<FileReport>& reports, const std::vector<ConsoleReport>& consoles,
                       const std::vector<EmmcHealth>& storage) {
  const int filesStatus = reports.empty() ? 0 : ExitStatus(reports);
  const int consolesStatus = consoles.empty() ? 0 : ConsoleExitStatus(consoles);
  const int status = std::max(filesStatus, consolesStatus);
  std::string out = "{\"type\": \"report\", \"tool\": \"nftest-report\", \"version\": " + JsonString(NFTEST_VERSION) +
                    ", \"schema_version\": " + std::to_string(kJsonSchemaVersion) + ", \"verdict\": \"" +
                    VerdictOfStatus(status) + "\", \"exit_status\": " + std::to_string(status) + ",\n \"inputs\": [";
  const std::string storageJson = StorageJson(storage);
  for (size_t k = 0; k < reports.size(); ++k) out += (k ? ",\n  " : "\n  ") + FileJson(reports[k], storageJson);
  for (size_t k = 0; k < consoles.size(); ++k) out += (k || !reports.empty() ? ",\n  " : "\n  ") + ConsoleJson(consoles[k]);
  out += "],\n \"rack\": ";
  const std::vector<RackBoard> boards = PairBoards(reports, consoles);
  const std::vector<BoardSummary> summaries = SummarizeRack(boards);
  const RackMedians medians = RackMediansOf(summaries);
  out += "{\"boards\": " + std::to_string(boards.size()) + ", \"write_throughput\": " +
         (medians.writeBoards ? Int(RoundedRate(medians.write)) : "null") + ", \"read_throughput\": " +
         (medians.readBoards ? Int(RoundedRate(medians.read)) : "null") + "},\n \"boards\": [";
  bool first = true;
  for (const size_t k : RackOrder(summaries)) {
    out += first ? "\n  " : ",\n  ";
    first = false;
    out += BoardJson(boards[k], summaries[k]);
  }
  return out + "]}\n";
}
