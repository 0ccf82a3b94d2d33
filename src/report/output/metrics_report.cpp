/*
 * Turns the boards of a rack into Prometheus text exposition. MetricsReport pairs settings files
 * with captures, summarises the boards and hands both to MetricsText, which has AddBoard write one
 * board at a time through a BoardSeries. The format wants the series of a metric together, so each
 * Add goes to the string of its family, indexed by Metric, and MetricsText joins the families with
 * their HELP and TYPE lines at the end. A figure whose data is absent gets no series, so a missing
 * value is not mistaken for zero.
 */
#include "metrics_report.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "rack_models.h"

namespace {

// The metrics, in the order the exposition gives them. Each is one
// family: its HELP and TYPE once, then its series, board after board.
enum Metric {
  kPasses,
  kFillWritten,
  kReadBack,
  kBadBlocks,
  kOutliers,
  kLostSaves,
  kLostPasses,
  kStarts,
  kLastWrite,
  kMedianWrite,
  kLastReadBack,
  kMedianReadBack,
  kFirstFailurePass,
  kFirstFailureBlock,
  kMedianPassInterval,
  kLastLineTime,
  kMediumSize,
  kLifeTime,
  kPreEol,
  kUbiMaxEraseCount,
  kUbiBadEraseblocks,
  kTemperature,
  kVerdict,
  kWarning,
  // The count of metrics, not a metric: it sizes kNames and the families, so a new one goes before
  // it.
  kMetrics
};

struct MetricName {
  const char* name;
  bool counter;
  const char* help;
};

// Indexed by Metric, so the rows keep the order of the enum. A row too few still compiles and
// leaves a null name at the end; a swapped row puts series under the wrong name, HELP and TYPE.
const MetricName kNames[kMetrics] = {
    {"nftest_passes_total", true, "Passes of the run log's latest run, else of the capture."},
    {"nftest_fill_written_bytes_total", true, "Bytes the fill wrote, by the capture's pass lines."},
    {"nftest_read_back_bytes_total", true, "Bytes read back, by the capture's pass lines."},
    {"nftest_bad_blocks_total", true, "Blocks read back bad, by the capture's pass lines or read err lines."},
    {"nftest_outliers_total", true, "Failure entries of the run log's latest run that stand out, by kind."},
    {"nftest_lost_saves_total", true, "Starts whose run log is not what the start before them saved."},
    {"nftest_lost_passes_total", true, "Passes that the lost saves lost."},
    {"nftest_starts_total", true, "Starts of the program in the capture."},
    {"nftest_last_write_bytes_per_second", false, "Write throughput of the capture's last pass."},
    {"nftest_median_write_bytes_per_second", false, "Median write throughput over the capture's passes."},
    {"nftest_last_read_back_bytes_per_second", false, "Read-back throughput of the capture's last pass."},
    {"nftest_median_read_back_bytes_per_second", false, "Median read-back throughput over the capture's passes."},
    {"nftest_first_failure_pass", false, "The pass of the board's first failure, by its kind."},
    {"nftest_first_failure_block", false, "The block of the run log's first outlier."},
    {"nftest_median_pass_interval_seconds", false, "Median time between the capture's pass lines, per pass."},
    {"nftest_last_line_timestamp_seconds", false,
     "Unix time of the board's last line of the program, else of its file's last change."},
    {"nftest_medium_size_bytes", false, "Size of the medium, by its medium line."},
    {"nftest_medium_life_time_estimate", false,
     "The eMMC's life time estimate of the last pass line: 1 to 10 for 0-10% to 90-100% of rated life, 11 past it."},
    {"nftest_medium_pre_eol_info", false, "The eMMC's pre-EOL state of the last pass line: 1 normal, 2 warning, 3 urgent."},
    {"nftest_medium_ubi_max_erase_count", false, "UBI's highest erase count of an eraseblock, of the last pass line."},
    {"nftest_medium_ubi_bad_eraseblocks", false, "UBI's bad eraseblocks, of the last pass line."},
    {"nftest_medium_temperature_celsius", false, "Temperature of the last pass line that gives one."},
    {"nftest_verdict", false, "1 for the board's verdict, 0 for the others."},
    {"nftest_warning", false, "1 where the warning holds for the board, else 0."},
};

// Matched by index with kVerdictValues; AddBoard walks both with a fixed bound of 4, so a new
// verdict has to change all three.
const char* const kVerdicts[] = {"fail", "unreadable", "slowing", "pass"};
const BoardVerdict kVerdictValues[] = {BoardVerdict::Fail, BoardVerdict::Unreadable, BoardVerdict::Slowing,
                                       BoardVerdict::Pass};

// A value as the exposition writes it: the shortest decimal that reads
// back as `v`; NaN, +Inf and -Inf as the format spells them.
std::string Number(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  // The shortest form of a double takes at most 24 characters, as in -1.7976931348623157e+308, so
  // the buffer cannot overflow. std::to_chars adds no terminator, hence the string is made from
  // the two ends.
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  return std::string(digits, end);
}

// Kept apart from the double so that byte counts above 2^53 stay exact.
std::string Number(int64_t v) { return std::to_string(v); }

// The series of one board, family by family.
class BoardSeries {
 public:
  BoardSeries(std::vector<std::string>* families, std::string labels)
      : families_(families), labels_(std::move(labels)) {}

  void Add(Metric m, const std::string& value, const std::string& extra = "") {
    std::string& out = (*families_)[m];
    out += kNames[m].name;
    out += '{';
    out += labels_;
    if (!extra.empty()) out += "," + extra;
    out += "} ";
    out += value;
    out += '\n';
  }
  // A size_t or bool argument fits the int64_t and the double overload equally well and would not
  // compile, hence the casts at the calls.
  void Add(Metric m, int64_t value, const std::string& extra = "") { Add(m, Number(value), extra); }
  void Add(Metric m, double value, const std::string& extra = "") { Add(m, Number(value), extra); }

 private:
  std::vector<std::string>* families_;
  std::string labels_;
};

// The median over the capture's pass lines of the time from a line to the
// next of the same start, per pass of the later line; false where no two
// consecutive lines have times.
bool MedianPassInterval(const ConsoleCapture& c, double* median) {
  std::vector<double> intervals;
  for (const ConsoleStart& s : c.starts) {
    for (size_t k = 1; k < s.passLines.size(); ++k) {
      const ConsolePassLine& a = s.passLines[k - 1];
      const ConsolePassLine& b = s.passLines[k];
      // A negative time marks a line without one. The second test catches that for `b` as well,
      // since `a` is at least 0 by then, and also drops a clock that went back.
      if (a.seconds < 0 || b.seconds < a.seconds) continue;
      // A line can stand for several passes: lines at 10 s and 40 s, the later one with 3 passes,
      // count as one interval of 10 s.
      intervals.push_back((b.seconds - a.seconds) / static_cast<double>(b.Passes()));
    }
  }
  if (intervals.empty()) return false;
  const size_t mid = intervals.size() / 2;
  // Puts the upper middle in place with nothing greater before it, so for an even count the lower
  // middle is the largest of the front part. Of 4, 1, 3, 2 the element at index 2 becomes 3, the
  // largest before it is 2, and the median 2.5.
  std::nth_element(intervals.begin(), intervals.begin() + mid, intervals.end());
  *median = intervals[mid];
  if (intervals.size() % 2 == 0) *median = (*std::max_element(intervals.begin(), intervals.begin() + mid) + *median) / 2;
  return true;
}

// The last pass line's temperature, thousandths of a degree; false where none gives one.
bool LastTemperature(const ConsoleCapture& c, int64_t* milliCelsius) {
  for (auto s = c.starts.rbegin(); s != c.starts.rend(); ++s) {
    for (auto l = s->passLines.rbegin(); l != s->passLines.rend(); ++l) {
      if (l->wear.temperatureKnown) {
        *milliCelsius = l->wear.milliCelsius;
        return true;
      }
    }
  }
  return false;
}

// A file that loads but holds no latest run counts as unreadable too, which keeps it from
// reporting zero outliers.
bool FileUnreadable(const FileReport& f) { return f.status != LoadStatus::Ok || f.history.latest.empty(); }

void AddBoard(const RackBoard& b, const BoardSummary& s, ModifiedTime modified, BoardSeries* out) {
  const ConsoleReport* console = b.console;
  const bool lines = console != nullptr && CaptureHasLines(*console);
  if (s.passesKnown) out->Add(kPasses, s.passes);
  if (lines) {
    const Figures& f = console->assessment.all;
    out->Add(kFillWritten, f.bytesWritten);
    out->Add(kReadBack, f.bytesRead);
    // The larger and not the sum, as a block can be in both counts: 3 bad by pass lines and 2 read
    // err lines give 3.
    out->Add(kBadBlocks, std::max(f.bad, console->assessment.readErrLines));
  }
  if (b.file != nullptr && !FileUnreadable(*b.file)) {
    for (EntryKind kind : kFailureKinds) {
      int64_t n = 0;
      for (const Outlier& o : b.file->assessment.outliers) n += o.failure.kind == kind;
      std::string name = NamesOf(kind).token;
      std::replace(name.begin(), name.end(), '-', '_');
      out->Add(kOutliers, n, "kind=\"" + name + "\"");
    }
  }
  if (lines) {
    const CaptureAssessment& a = console->assessment;
    out->Add(kLostSaves, static_cast<int64_t>(a.lostSaves.size()));
    out->Add(kLostPasses, a.lostPasses);
    out->Add(kStarts, static_cast<int64_t>(console->capture.starts.size()));
    if (a.all.write.known) {
      out->Add(kLastWrite, a.all.write.last);
      out->Add(kMedianWrite, a.all.write.median);
    }
    if (a.all.read.known) {
      out->Add(kLastReadBack, a.all.read.last);
      out->Add(kMedianReadBack, a.all.read.median);
    }
  }
  if (s.hasFirstFailure) {
    std::string kind = s.firstFailureKind;
    std::replace(kind.begin(), kind.end(), ' ', '_');
    out->Add(kFirstFailurePass, s.firstFailurePass, "kind=\"" + kind + "\"");
    // Only the run log tells the block; its first outlier is the first failure then.
    if (b.file != nullptr && !FileUnreadable(*b.file) && !b.file->assessment.outliers.empty()) {
      out->Add(kFirstFailureBlock, b.file->assessment.outliers.front().failure.block);
    }
  }
  double interval = 0;
  if (lines && MedianPassInterval(console->capture, &interval)) out->Add(kMedianPassInterval, interval);
  double last = 0;
  bool lastKnown = console != nullptr && console->capture.lastLineTimeKnown;
  if (lastKnown) last = console->capture.lastLineTime;
  // Falls back step by step: the time from the capture's lines, the capture file's change time,
  // then the settings file's. FileModifiedTime gives no time for a path of "-", so such a capture
  // goes on to the settings file.
  if (!lastKnown && console != nullptr) lastKnown = modified(console->capture.path, &last);
  if (!lastKnown && b.file != nullptr) lastKnown = modified(b.file->file, &last);
  if (lastKnown) out->Add(kLastLineTime, last);
  if (lines) {
    const WearLedger& w = console->wear;
    if (w.mediumKnown && w.medium.sizeBytes > 0) out->Add(kMediumSize, w.medium.sizeBytes);
    if (w.lifeA.reported) out->Add(kLifeTime, static_cast<int64_t>(w.lifeA.last), "type=\"A\"");
    if (w.lifeB.reported) out->Add(kLifeTime, static_cast<int64_t>(w.lifeB.last), "type=\"B\"");
    if (w.preEolReported) out->Add(kPreEol, static_cast<int64_t>(w.preEolLast));
    if (w.ubi.reported) {
      out->Add(kUbiMaxEraseCount, w.ubi.lastMaxEraseCount);
      out->Add(kUbiBadEraseblocks, w.ubi.lastBadEraseblocks);
    }
    int64_t milli = 0;
    if (LastTemperature(console->capture, &milli)) out->Add(kTemperature, static_cast<double>(milli) / 1000);
  }
  // One series per verdict, 1 for the board's own and 0 for the others, so a change shows as two
  // values flipping instead of a series vanishing.
  for (size_t k = 0; k < 4; ++k) {
    out->Add(kVerdict, static_cast<int64_t>(s.verdict == kVerdictValues[k]), "verdict=\"" + std::string(kVerdicts[k]) + "\"");
  }
  // Worked out from the inputs and not from the verdict: a good settings file beside a capture
  // without lines still raises it.
  const bool unreadable = (b.file != nullptr && FileUnreadable(*b.file)) || (console != nullptr && !lines) ||
                          (b.file == nullptr && console == nullptr);
  const bool slowed = lines && (console->assessment.all.write.slowed || console->assessment.all.read.slowed);
  const bool settingsAsCapture = console != nullptr && console->capture.runSection;
  const std::pair<const char*, bool> warnings[] = {
      {"slow", s.slow}, {"slowed", slowed}, {"worn", s.worn}, {"unreadable", unreadable},
      {"settings_as_capture", settingsAsCapture}};
  for (const auto& w : warnings) out->Add(kWarning, static_cast<int64_t>(w.second), "reason=\"" + std::string(w.first) + "\"");
}

// Covers up to three bytes, so `c` has to be below 0x10000. LabelValue passes 0xFFFD, which
// becomes EF BF BD.
void AppendUtf8(std::string* out, uint32_t c) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The length of the well-formed UTF-8 character at the front of `s`
// (RFC 3629: no overlong form, no surrogate, nothing past U+10FFFF); 0
// where there is none.
size_t Utf8Length(const unsigned char* s, size_t n) {
  if (n == 0) return 0;
  const unsigned char c = s[0];
  if (c < 0x80) return 1;
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  // C0 and C1 could only start overlong forms, so they fall to the last branch with stray
  // continuation bytes and F5 and up.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    // After E0 a second byte below A0 would be overlong, and after ED one above 9F a surrogate. F0
    // and F4 are narrowed below against overlong forms and values past U+10FFFF.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (n < len || s[1] < lo || s[1] > hi) return 0;
  for (size_t k = 2; k < len; ++k) {
    if ((s[k] & 0xC0) != 0x80) return 0;
  }
  return len;
}

}  // namespace

bool FileModifiedTime(const std::string& path, double* seconds) {
  struct stat st;
  if (path == "-" || stat(path.c_str(), &st) != 0) return false;
  *seconds = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
  return true;
}

std::string LabelValue(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  const unsigned char* s = reinterpret_cast<const unsigned char*>(value.data());
  for (size_t k = 0; k < value.size();) {
    const size_t len = Utf8Length(s + k, value.size() - k);
    // Faulty bytes are replaced one at a time, so a cut E2 82 gives two U+FFFD here where
    // JsonString gives one.
    if (len == 0) {
      AppendUtf8(&out, 0xFFFD);
      ++k;
      continue;
    }
    // The bytes of a longer character are all 80 or above, so none of the three escapes can match
    // one.
    const char c = value[k];
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out.append(value, k, len);
    }
    k += len;
  }
  return out;
}

std::vector<std::string> BoardLabels(const std::vector<RackBoard>& boards) {
  std::vector<std::string> labels;
  std::set<std::string> taken;
  for (const RackBoard& b : boards) {
    std::string name = b.name;
    if (name.empty()) name = b.file != nullptr ? b.file->file : b.console != nullptr ? b.console->capture.path : "";
    std::string label = name;
    // Two boards with equal labels would give the same series twice. Names a, a and a (2) become
    // a, a (2) and a (2) (2), as the number rises until the insert finds a free label.
    for (int n = 2; !taken.insert(label).second; ++n) label = name + " (" + std::to_string(n) + ")";
    labels.push_back(label);
  }
  return labels;
}

std::string MetricsText(const std::vector<RackBoard>& boards, const std::vector<BoardSummary>& summaries,
                        ModifiedTime modified) {
  std::vector<std::string> families(kMetrics);
  const std::vector<std::string> names = BoardLabels(boards);
  // summaries[k] has to belong to boards[k]; the names follow the order of the boards too.
  for (size_t k = 0; k < boards.size() && k < summaries.size(); ++k) {
    std::string labels = "board=\"" + LabelValue(names[k]) + "\"";
    const ConsoleReport* c = boards[k].console;
    if (c != nullptr && c->wear.mediumKnown) {
      const std::string model = MediumIdentity(c->wear.medium);
      if (!model.empty()) labels += ",model=\"" + LabelValue(model) + "\"";
    }
    BoardSeries series(&families, labels);
    AddBoard(boards[k], summaries[k], modified, &series);
  }
  std::string out;
  for (size_t m = 0; m < kMetrics; ++m) {
    if (families[m].empty()) continue;
    out += std::string("# HELP ") + kNames[m].name + " " + kNames[m].help + "\n";
    out += std::string("# TYPE ") + kNames[m].name + (kNames[m].counter ? " counter\n" : " gauge\n");
    out += families[m];
  }
  return out;
}

std::string MetricsReport(const std::vector<FileReport>& files, const std::vector<ConsoleReport>& consoles) {
  // The same `boards` go to SummarizeRack and to MetricsText, which lines the summaries up by
  // index.
  const std::vector<RackBoard> boards = PairBoards(files, consoles);
  return MetricsText(boards, SummarizeRack(boards), FileModifiedTime);
}
