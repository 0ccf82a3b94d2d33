/*
 * Renders one finished WearLedger as indented text, a JSON value or test case lines. WearText,
 * WearJson and WearCases walk the ledger in much the same order and hand its parts to small
 * formatters, whose strings they append. The ledger's own flags (known, reported, seen) decide
 * what is written: text and cases leave an unknown figure out, while JSON mostly puts null in its
 * place. No state is kept between calls, so the three can be called in any order.
 */
#include "report/wear_report.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "report/console_report.h"
#include "report/json_report.h"
#include "report/rack_models.h"
#include "report/report_text.h"

namespace {

// Halves round away from zero, so 2.5 gives 3. From 9.2e18, just under the int64_t limit, the
// result is pinned to INT64_MAX, because llround has no defined result for a value that does not
// fit.
int64_t Rounded(double v) { return v >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(std::llround(v)); }

// Upper-case hex of at least two digits: 11 gives "0x0B". The text and JSON use this form; the
// case names in LifeCases use lower-case digits instead.
std::string StepName(int step) { return Format("0x%02X", step); }

// What a step says of the rated life used.
std::string StepBand(int step) {
  // Each step covers a tenth: step 3 gives "20-30%". The end-of-life step has no upper bound, so
  // it must be caught before the arithmetic.
  return step == kEndOfLifeStep ? std::string("past 100%") : Format("%d-%d%%", (step - 1) * 10, step * 10);
}

// The switch has no default, so a compiler that checks enum switches can point out a Kind added
// without a text here.
const char* KindText(MediumLine::Kind kind) {
  switch (kind) {
    case MediumLine::Kind::Mmc:
      return "MMC";
    case MediumLine::Kind::Sd:
      return "SD";
    case MediumLine::Kind::Ubi:
      return "UBI";
    case MediumLine::Kind::Other:
      return "other";
    case MediumLine::Kind::Unknown:
      return "unknown";
  }
  // Reached only with a value that is none of the enumerators.
  return "";
}

// The level is itself the index, with entry 0 as filler. A level outside 1 to 3 gives an empty
// text instead of reading past the table.
const char* PreEolText(int level) {
  static const char* const kTexts[] = {"", "normal", "warning", "urgent"};
  return level >= 1 && level <= 3 ? kTexts[level] : "";
}

// Divides as a double to keep the tenths that integer division would drop: 40500 gives "40.5 C".
std::string Celsius(int64_t milli) { return Format("%.1f C", static_cast<double>(milli) / 1000); }

// Gives "pass 4 (4.0 GB)". It does not look at s.seen, so a caller has to know that the step holds
// figures.
std::string At(const WearStep& s) {
  return Format("pass %" PRId64 " (%s)", s.pass, ByteAmount(s.bytesWritten).c_str());
}

// ---- text ----

std::string LifeText(const char* name, const LifeEstimate& e, const std::string& indent) {
  // An empty string for an unreported estimate lets WearText append A and B without a test of its
  // own.
  if (!e.reported) return "";
  std::string out = indent + "life time " + name + ": " + StepName(e.first) + " (" + StepBand(e.first) + " used) at the first line";
  // Starts one past e.first, which the line already names. Steps that were not seen are passed
  // over, so a jump from 0x02 to 0x04 lists 0x04 alone.
  for (int k = e.first + 1; k <= kLifeSteps; ++k) {
    if (e.steps[k].seen) out += "; " + StepName(k) + " at " + At(e.steps[k]);
  }
  out += "\n";
  if (e.perTenthKnown) {
    out += indent + Format("  per 10%% of rated life: %s, %.1f passes", ByteAmount(Rounded(e.bytesPerTenth)).c_str(),
                           e.passesPerTenth);
    // Needs its own test, since the bytes and passes per tenth can be known while this figure is
    // not above zero.
    if (e.fullWritesPerTenth > 0) out += Format(", %.2f full writes", e.fullWritesPerTenth);
    out += "\n";
  }
  // Reaching the end takes precedence over a projection: the line then tells where it happened,
  // from the recorded step.
  if (e.endReached) {
    out += indent + "  past its rated life (0x0B) at " + At(e.steps[kEndOfLifeStep]) + "\n";
  } else if (e.endKnown) {
    out += indent + Format("  rated life (0x0B) projected at %s written, %" PRId64 " passes",
                           ByteAmount(e.bytesToEnd).c_str(), e.passesToEnd);
    // Three significant digits keep a short time readable: 30 GB left at 864 GB a day is 0.0347
    // days.
    if (e.daysKnown) out += Format(", %.3g days of the run from its end", e.daysLeft);
    out += "\n";
  }
  return out;
}

// ---- JSON ----

std::string Int(int64_t v) { return std::to_string(v); }
std::string Bool(bool v) { return v ? "true" : "false"; }
// Six significant digits without trailing zeros, so 4.0 is written 4 and 1.375 stays 1.375.
std::string Real(double v) { return Format("%.6g", v); }
// An empty string becomes null, so a field must not rely on "" being told apart from absent.
// JsonString supplies the quotes.
std::string Str(const std::string& s) { return s.empty() ? "null" : JsonString(s); }

// LifeJson cuts off the first character of this object, so it must go on beginning with a bare "{"
// followed directly by the first key.
std::string StepJson(const WearStep& s) {
  if (!s.seen) return "null";
  return "{\"pass\": " + Int(s.pass) + ", \"passes\": " + Int(s.passes) + ", \"bytes_written\": " +
         Int(s.bytesWritten) + ", \"crossed\": " + Bool(s.crossed) + "}";
}

std::string LifeJson(const LifeEstimate& e) {
  if (!e.reported) return "null";
  std::string out = "{\"first\": \"" + StepName(e.first) + "\", \"last\": \"" + StepName(e.last) + "\", \"steps\": [";
  bool first = true;
  for (int k = 1; k <= kLifeSteps; ++k) {
    if (!e.steps[k].seen) continue;
    const std::string s = StepJson(e.steps[k]);
    // Puts the step's name in front of the keys from StepJson by dropping that object's opening
    // brace. The seen test above guarantees an object here and not "null", which would be cut to
    // "ull".
    out += std::string(first ? "" : ", ") + "{\"step\": \"" + StepName(k) + "\", " + s.substr(1);
    first = false;
  }
  out += "], \"bytes_per_tenth\": " + (e.perTenthKnown ? Int(Rounded(e.bytesPerTenth)) : "null") +
         ", \"passes_per_tenth\": " + (e.perTenthKnown ? Real(e.passesPerTenth) : "null") +
         ", \"full_writes_per_tenth\": " + (e.perTenthKnown && e.fullWritesPerTenth > 0 ? Real(e.fullWritesPerTenth) : "null");
  out += ", \"end\": ";
  // This "null}" closes the life object too; the return below needs two braces, one for "end" and
  // one for the life object.
  if (!e.endKnown) return out + "null}";
  // The bytes and passes to the end are totals counted from the start of the ledger, while
  // days_left is what remains. With 10 GB written and the end at 40 GB, this writes 40000000000
  // and the days for the other 30 GB.
  return out + "{\"reached\": " + Bool(e.endReached) + ", \"bytes_written\": " + Int(e.bytesToEnd) + ", \"passes\": " +
         Int(e.passesToEnd) + ", \"days_left\": " + (e.daysKnown ? Real(e.daysLeft) : "null") + "}}";
}

// Keeps the whole millidegrees, where the text rounds to tenths of a degree.
std::string RangeJson(const TemperatureRange& r) {
  if (!r.known) return "null";
  return "{\"lowest_millicelsius\": " + Int(r.lowest) + ", \"highest_millicelsius\": " + Int(r.highest) + "}";
}

std::string MediumJson(const WearLedger& w) {
  if (!w.mediumKnown) return "null";
  const MediumLine& m = w.medium;
  // Indexed by the enumerator's value, so the names must stand in the order in which
  // MediumLine::Kind declares its values. A new kind needs an entry here as well as in KindText.
  static const char* const kKinds[] = {"mmc", "sd", "ubi", "other", "unknown"};
  // A size that is not above zero is written as null, so a reader does not take it for a real size
  // of 0 bytes.
  return "{\"device\": " + Str(m.device) + ", \"disk\": " + Str(m.disk) + ", \"kind\": \"" +
         kKinds[static_cast<int>(m.kind)] + "\", \"size_bytes\": " + (m.sizeBytes > 0 ? Int(m.sizeBytes) : "null") +
         ", \"fs_type\": " + Str(m.fsType) + ", \"manfid\": " + Str(m.manfid) + ", \"oemid\": " + Str(m.oemid) +
         ", \"name\": " + Str(m.name) + ", \"serial\": " + Str(m.serial) + ", \"date\": " + Str(m.date) +
         ", \"fwrev\": " + Str(m.fwrev) + ", \"mtd_name\": " + Str(m.mtdName) + ", \"mtd_size_bytes\": " +
         (m.mtdSizeBytes > 0 ? Int(m.mtdSizeBytes) : "null") + ", \"eraseblock_bytes\": " +
         (m.eraseblockBytes > 0 ? Int(m.eraseblockBytes) : "null") + ", \"identity\": " + Str(MediumIdentity(m)) + "}";
}

// ---- cases ----

std::string Case(const std::string& prefix, const std::string& name, int64_t measurement, const char* units) {
  // The result is fixed at "pass": these lines carry a measurement, not a judgement. The one case
  // that can fail is written directly by WearCases.
  return prefix + name + " pass " + std::to_string(measurement) + " " + units + "\n";
}

// The fixed three decimals give 0.5 as "0.500"; a value under 0.0005 shows as "0.000".
std::string Ratio(const std::string& prefix, const std::string& name, double measurement, const char* units) {
  return prefix + name + " pass " + Format("%.3f", measurement) + " " + units + "\n";
}

// The "-pass" suffix belongs to the name and is not the result: "life-time-a-0x02-pass pass 4
// pass" says that step 0x02 showed at pass 4.
std::string StepCases(const std::string& prefix, const std::string& name, const WearStep& s) {
  if (!s.seen) return "";
  return Case(prefix, name + "-pass", s.pass, "pass") + Case(prefix, name + "-bytes", s.bytesWritten, "bytes");
}

std::string LifeCases(const std::string& prefix, const std::string& name, const LifeEstimate& e) {
  if (!e.reported) return "";
  std::string out = Case(prefix, name, e.last, "step");
  // Begins at step 1, not after e.first as LifeText does, so the step that the first line already
  // showed gets its cases too.
  for (int k = 1; k <= kLifeSteps; ++k) out += StepCases(prefix, name + "-" + Format("0x%02x", k), e.steps[k]);
  if (e.perTenthKnown) {
    out += Case(prefix, name + "-bytes-per-tenth", Rounded(e.bytesPerTenth), "bytes");
    if (e.fullWritesPerTenth > 0) out += Ratio(prefix, name + "-full-writes-per-tenth", e.fullWritesPerTenth, "full-writes");
    out += Ratio(prefix, name + "-passes-per-tenth", e.passesPerTenth, "passes");
  }
  if (e.endKnown) {
    out += Case(prefix, name + "-bytes-to-end", e.bytesToEnd, "bytes");
    out += Case(prefix, name + "-passes-to-end", e.passesToEnd, "passes");
    if (e.daysKnown) out += Ratio(prefix, name + "-days-to-end", e.daysLeft, "days");
  }
  return out;
}

}  // namespace

std::string MediumText(const MediumLine& m) {
  std::string out = KindText(m.kind);
  if (!m.device.empty()) out += " " + m.device;
  // The disk is named only where it differs from the device, as with a partition: "mmcblk0p2 (disk
  // mmcblk0)".
  if (!m.disk.empty() && m.disk != m.device) out += " (disk " + m.disk + ")";
  if (m.sizeBytes > 0) out += ", " + ByteAmount(m.sizeBytes);
  if (!m.fsType.empty()) out += ", " + m.fsType;
  const std::string identity = MediumIdentity(m);
  if (!identity.empty()) out += ", " + identity;
  if (!m.serial.empty()) out += ", serial " + m.serial;
  if (!m.date.empty()) out += ", date " + m.date;
  if (!m.fwrev.empty()) out += ", fwrev " + m.fwrev;
  // Called with position 0, rfind can match only at the very start, so this is a prefix test. An
  // identity that begins with "MTD " keeps the name from being added again here.
  if (!m.mtdName.empty() && identity.rfind("MTD ", 0) != 0) out += ", MTD " + m.mtdName;
  if (m.mtdSizeBytes > 0) out += ", MTD of " + ByteAmount(m.mtdSizeBytes);
  if (m.eraseblockBytes > 0) out += Format(", eraseblocks of %" PRId64 " bytes", m.eraseblockBytes);
  return out;
}

std::string WearText(const WearLedger& w, const std::string& indent) {
  if (!w.mediumKnown && !w.wearReported) return "";
  std::string out = indent + "medium: " + (w.mediumKnown ? MediumText(w.medium) : std::string("no medium line")) + "\n";
  out += indent + "written: " + ByteAmount(w.bytesWritten);
  if (w.fullWritesKnown) out += Format(", %.2f full writes of the medium", w.fullWrites);
  if (w.rateKnown) out += "; " + ByteAmount(Rounded(w.bytesPerDay)) + " a day of the run (writing and reading back)";
  out += "\n";
  // Ends the block early: the parts below describe wear from the pass lines, and without any this
  // one line stands for them all.
  if (!w.wearReported) return out + indent + "wear: none reported in the pass lines\n";
  out += LifeText("A", w.lifeA, indent) + LifeText("B", w.lifeB, indent);
  if (w.preEolReported) {
    out += indent + "pre-EOL: " + PreEolText(w.preEolLast) + " at the last line";
    if (w.preEolWarning.seen) out += "; warning from " + At(w.preEolWarning);
    if (w.preEolUrgent.seen) out += "; urgent from " + At(w.preEolUrgent);
    out += "\n";
  }
  if (w.ubi.reported) {
    const UbiWear& u = w.ubi;
    out += indent + Format("UBI: the most worn eraseblock's erase count %" PRId64 " to %" PRId64, u.firstMaxEraseCount,
                           u.lastMaxEraseCount);
    if (u.perPassKnown) out += Format(", %.2f a pass", u.erasesPerPass);
    if (u.perFullWriteKnown) out += Format(", %.2f a full write", u.erasesPerFullWrite);
    out += Format("; bad eraseblocks %" PRId64 " to %" PRId64 " (at most %" PRId64 ")\n", u.firstBadEraseblocks,
                  u.lastBadEraseblocks, u.maxBadEraseblocks);
  }
  if (w.temperature.known) {
    out += indent + "temperature: " + Celsius(w.temperature.lowest) + " to " + Celsius(w.temperature.highest);
    // The std::string around the literal gives both branches of the conditional the same type.
    out += w.failingTemperature.known ? "; of the passes with failures " + Celsius(w.failingTemperature.lowest) + " to " +
                                            Celsius(w.failingTemperature.highest)
                                      : std::string("; no pass with failures");
    out += "\n";
  }
  if (w.worn) out += indent + "worn: " + w.wornReason + " (a warning: the verdict does not count it)\n";
  return out;
}

std::string WearJson(const WearLedger& w) {
  // The same test opens WearText, so the text is empty exactly where the JSON is null.
  if (!w.mediumKnown && !w.wearReported) return "null";
  std::string out = "{\"medium\": " + MediumJson(w) + ", \"wear_reported\": " + Bool(w.wearReported) +
                    ", \"passes\": " + Int(w.passes) + ", \"bytes_written\": " + Int(w.bytesWritten) +
                    ", \"full_writes\": " + (w.fullWritesKnown ? Real(w.fullWrites) : "null") + ", \"bytes_per_day\": " +
                    (w.rateKnown ? Int(Rounded(w.bytesPerDay)) : "null") + ", \"life_time_a\": " + LifeJson(w.lifeA) +
                    ", \"life_time_b\": " + LifeJson(w.lifeB) + ", \"pre_eol\": ";
  if (w.preEolReported) {
    out += "{\"last\": \"" + StepName(w.preEolLast) + "\", \"state\": \"" + PreEolText(w.preEolLast) +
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

// There is no early return as in the other two; each line has its own condition, and an empty
// ledger yields "" because none of them holds.
std::string WearCases(const WearLedger& w, const std::string& prefix) {
  std::string out;
  if (w.mediumKnown && w.medium.sizeBytes > 0) out += Case(prefix, "medium-size", w.medium.sizeBytes, "bytes");
  if (w.fullWritesKnown) out += Ratio(prefix, "full-writes", w.fullWrites, "full-writes");
  // A rate can be known without a medium line or reported wear. The second half of the condition
  // keeps it out then, so such a capture gets no write-rate case.
  if (w.rateKnown && (w.mediumKnown || w.wearReported)) out += Case(prefix, "write-rate", Rounded(w.bytesPerDay), "bytes/day");
  out += LifeCases(prefix, "life-time-a", w.lifeA) + LifeCases(prefix, "life-time-b", w.lifeB);
  if (w.preEolReported) {
    out += Case(prefix, "pre-eol", w.preEolLast, "level");
    out += StepCases(prefix, "pre-eol-warning", w.preEolWarning) + StepCases(prefix, "pre-eol-urgent", w.preEolUrgent);
  }
  if (w.ubi.reported) {
    // Only the last count becomes a case; the text and JSON give the first one as well.
    out += Case(prefix, "ubi-max-erase-count", w.ubi.lastMaxEraseCount, "erases");
    if (w.ubi.perPassKnown) out += Ratio(prefix, "ubi-erases-per-pass", w.ubi.erasesPerPass, "erases");
    if (w.ubi.perFullWriteKnown) out += Ratio(prefix, "ubi-erases-per-full-write", w.ubi.erasesPerFullWrite, "erases");
    out += Case(prefix, "ubi-bad-eraseblocks", w.ubi.lastBadEraseblocks, "eraseblocks");
  }
  if (w.temperature.known) {
    out += Case(prefix, "temperature-lowest", w.temperature.lowest, "millicelsius");
    out += Case(prefix, "temperature-highest", w.temperature.highest, "millicelsius");
  }
  if (w.failingTemperature.known) {
    out += Case(prefix, "failing-temperature-lowest", w.failingTemperature.lowest, "millicelsius");
    out += Case(prefix, "failing-temperature-highest", w.failingTemperature.highest, "millicelsius");
  }
  // Written only where wear was reported, so a missing line means unknown and not "pass". It has
  // two fields, without measurement or units.
  if (w.wearReported) out += prefix + "medium-worn " + (w.worn ? "fail" : "pass") + "\n";
  return out;
}
