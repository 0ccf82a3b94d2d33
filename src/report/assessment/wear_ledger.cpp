/*
 * Folds a capture's pass lines, in order, into running totals and the places where wear states
 * first showed. The medium is settled before the lines are walked, because the UBI figures need
 * its size. Each line adds its passes and bytes before its wear is recorded, so a state's totals
 * include the line that showed it. The daily rate comes after the walk and before the projections,
 * which turn remaining bytes into days with it, and the verdict comes last.
 */
#include "wear_ledger.h"

#include <algorithm>

#include "report_text.h"

namespace {

// The reason of the err line at the fill's usual end.
const char kFillEnd[] = "No space left on device";

// Totals stick at INT64_MAX instead of wrapping. This suits operands that are not negative, as a
// negative overflow would give the maximum too.
int64_t Add(int64_t a, int64_t b) {
  int64_t sum;
  return __builtin_add_overflow(a, b, &sum) ? INT64_MAX : sum;
}

// "0x" and one or two hex digits, as a number; -1 for anything else.
int HexField(const std::string& field) {
  // The length is tested first, so the prefix reads stay inside the string; two digits at most
  // also keep the result within 255.
  if (field.size() < 3 || field.size() > 4 || field[0] != '0' || (field[1] != 'x' && field[1] != 'X')) return -1;
  int v = 0;
  for (size_t k = 2; k < field.size(); ++k) {
    const char c = field[k];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return -1;
    }
    v = v * 16 + digit;
  }
  return v;
}

// Where a pass line ends in the capture.
struct LineEnd {
  int64_t pass;
  int64_t passes;
  int64_t bytesWritten;
};

// Only the first sighting is kept, so callers may report a state again on every later line without
// moving it.
void See(WearStep* s, const LineEnd& at, bool crossed) {
  if (s->seen) return;
  s->seen = true;
  s->crossed = crossed;
  s->pass = at.pass;
  s->passes = at.passes;
  s->bytesWritten = at.bytesWritten;
}

// A step of 0 changes nothing, so a line without a usable field leaves the estimate as it was. If
// the first step is 4 and a later line says 7, steps 1 to 4 stay uncrossed at the first line and 5
// to 7 are crossed at the later one. A drop afterwards changes only last.
void Report(LifeEstimate* e, int step, const LineEnd& at) {
  if (step == 0) return;
  if (!e->reported) {
    e->reported = true;
    e->first = step;
  }
  e->last = step;
  // Step k is reached wherever a higher one is: a line may pass over some.
  for (int k = 1; k <= step; ++k) See(&e->steps[k], at, k > e->first);
}

void Range(TemperatureRange* r, int64_t milliCelsius) {
  // Both bounds take the first sample as it is, so known must be set after them; otherwise the
  // initial 0 would enter the range.
  r->lowest = r->known ? std::min(r->lowest, milliCelsius) : milliCelsius;
  r->highest = r->known ? std::max(r->highest, milliCelsius) : milliCelsius;
  r->known = true;
}

// The rate per 10% and the end of rated life, once every line is seen.
void Project(LifeEstimate* e, const WearLedger& w) {
  if (!e->reported) return;
  int low = 0, high = 0;  // the lowest and highest crossed steps
  for (int k = 1; k <= kLifeSteps; ++k) {
    if (!e->steps[k].crossed) continue;
    if (low == 0) low = k;
    high = k;
  }
  // A rate needs two crossed steps at different places. Steps that one line jumped over share its
  // totals and would give a rate of zero, and so an end that is already there.
  if (low != 0 && high > low && e->steps[high].passes > e->steps[low].passes) {
    const WearStep& l = e->steps[low];
    const WearStep& h = e->steps[high];
    e->perTenthKnown = true;
    e->bytesPerTenth = (static_cast<double>(h.bytesWritten) - static_cast<double>(l.bytesWritten)) / (high - low);
    e->passesPerTenth = (static_cast<double>(h.passes) - static_cast<double>(l.passes)) / (high - low);
    if (w.mediumKnown && w.medium.sizeBytes > 0) {
      e->fullWritesPerTenth = e->bytesPerTenth / static_cast<double>(w.medium.sizeBytes);
    }
  }
  // An end that was seen takes precedence over a projection, and its days are known even when the
  // run has no rate.
  const WearStep& end = e->steps[kEndOfLifeStep];
  if (end.seen) {
    e->endKnown = e->endReached = true;
    e->bytesToEnd = end.bytesWritten;
    e->passesToEnd = end.passes;
    e->daysKnown = true;
    e->daysLeft = 0;
  } else if (e->perTenthKnown) {
    // Step h says (h-1) tenths used; 0x0B says ten.
    const WearStep& h = e->steps[high];
    // For example, with step 7 crossed at 9 GB and 3 GB per tenth, 4 steps are left and the end is
    // put at 9 + 4 * 3 = 21 GB.
    const int tenthsLeft = kEndOfLifeStep - high;
    e->endKnown = true;
    e->bytesToEnd = Rounded(static_cast<double>(h.bytesWritten) + tenthsLeft * e->bytesPerTenth);
    e->passesToEnd = Rounded(static_cast<double>(h.passes) + tenthsLeft * e->passesPerTenth);
    if (w.rateKnown) {
      e->daysKnown = true;
      // The run may already have written more than the projected total; the floor of 0 keeps the
      // days from going negative.
      e->daysLeft = static_cast<double>(std::max<int64_t>(e->bytesToEnd - w.bytesWritten, 0)) / w.bytesPerDay;
    }
  }
}

}  // namespace

int LifeStepOf(const std::string& field) {
  const int v = HexField(field);
  return v >= 1 && v <= kLifeSteps ? v : 0;
}

int PreEolLevelOf(const std::string& field) {
  const int v = HexField(field);
  return v >= 1 && v <= 3 ? v : 0;
}

std::string LifeStepName(int step) { return Format("0x%02X", step); }

const char* PreEolLevelName(int level) {
  static const char* const kTexts[] = {"", "normal", "warning", "urgent"};
  return level >= 1 && level <= 3 ? kTexts[level] : "";
}

bool FailureStandsOut(const ConsoleFailure& f) {
  // The text is searched for within the reason, so words around it do not matter. Other kinds
  // stand out whatever their reason says.
  return f.kind != FailureKind::ShortWrite || f.reason.find(kFillEnd) == std::string::npos;
}

WearLedger LedgerOf(const ConsoleCapture& capture) {
  WearLedger w;
  for (const ConsoleStart& s : capture.starts) {
    // A start without a medium line leaves the medium of an earlier start in place.
    if (!s.mediumKnown) continue;
    w.mediumKnown = true;
    w.medium = s.medium;
  }
  int64_t tenths = 0;  // writing and reading back, over the lines that give both
  int64_t timedBytes = 0;
  // Points into the capture, which stays unchanged during the walk, and serves to recognise the
  // first UBI line by its address.
  const ConsolePassLine* firstUbi = nullptr;
  LineEnd firstUbiAt{0, 0, 0};
  int preEolFirst = 0;  // the first line's level
  for (const ConsoleStart& s : capture.starts) {
    for (const ConsolePassLine& l : s.passLines) {
      const int64_t bytes = l.blocks * l.blockSize;  // the reader keeps only lines where it fits
      w.passes = Add(w.passes, l.Passes());
      w.bytesWritten = Add(w.bytesWritten, bytes);
      // A line without times is left out of both sums; its bytes alone would inflate the rate.
      if (l.writeTenths + l.readTenths > 0) {
        tenths = Add(tenths, Add(l.writeTenths, l.readTenths));
        timedBytes = Add(timedBytes, bytes);
      }
      const MediumWear& m = l.wear;
      if (!m.Any()) continue;
      w.wearReported = true;
      const LineEnd at{l.lastPass, w.passes, w.bytesWritten};
      const int a = LifeStepOf(m.lifeTimeA), b = LifeStepOf(m.lifeTimeB);
      Report(&w.lifeA, a, at);
      Report(&w.lifeB, b, at);
      // An unusable field counts as 0, so the other type's step stands by itself.
      Report(&w.life, std::max(a, b), at);
      if (const int level = PreEolLevelOf(m.preEol)) {
        // preEolFirst must be taken before the flag is set. It decides what counts as crossed: a
        // capture that starts at warning and later turns urgent has crossed only urgent.
        if (!w.preEolReported) preEolFirst = level;
        w.preEolReported = true;
        w.preEolLast = level;
        if (level >= 2) See(&w.preEolWarning, at, preEolFirst < 2);
        if (level >= 3) See(&w.preEolUrgent, at, preEolFirst < 3);
      }
      if (m.ubiKnown) {
        UbiWear& u = w.ubi;
        if (!u.reported) {
          u.reported = true;
          u.firstMaxEraseCount = m.maxEraseCount;
          u.firstBadEraseblocks = m.badEraseblocks;
          firstUbi = &l;
          firstUbiAt = at;
        }
        u.lastMaxEraseCount = m.maxEraseCount;
        u.lastBadEraseblocks = m.badEraseblocks;
        u.maxBadEraseblocks = std::max(u.maxBadEraseblocks, m.badEraseblocks);
        // The rates are worked out again on each later UBI line, so the last one stands. Only
        // passes and bytes after the first line's end count, since its erase count was read there.
        if (&l != firstUbi && at.passes > firstUbiAt.passes) {
          const double gained = static_cast<double>(m.maxEraseCount) - static_cast<double>(u.firstMaxEraseCount);
          u.perPassKnown = true;
          u.erasesPerPass = gained / static_cast<double>(at.passes - firstUbiAt.passes);
          const int64_t between = at.bytesWritten - firstUbiAt.bytesWritten;
          if (w.mediumKnown && w.medium.sizeBytes > 0 && between > 0) {
            u.perFullWriteKnown = true;
            u.erasesPerFullWrite = gained / (static_cast<double>(between) / static_cast<double>(w.medium.sizeBytes));
          }
        }
      }
      if (m.temperatureKnown) {
        Range(&w.temperature, m.milliCelsius);
        bool failing = l.bad > 0;
        for (const ConsoleFailure& f : l.failures) failing = failing || FailureStandsOut(f);
        if (failing) Range(&w.failingTemperature, m.milliCelsius);
      }
    }
  }
  if (w.mediumKnown && w.medium.sizeBytes > 0) {
    w.fullWritesKnown = true;
    w.fullWrites = static_cast<double>(w.bytesWritten) / static_cast<double>(w.medium.sizeBytes);
  }
  if (tenths > 0 && timedBytes > 0) {
    w.rateKnown = true;
    // Times are in tenths of a second, hence the factor 10: 5 MB in 432 tenths make 10 GB a day.
    w.bytesPerDay = static_cast<double>(timedBytes) * 10.0 * 86400.0 / static_cast<double>(tenths);
  }
  Project(&w.lifeA, w);
  Project(&w.lifeB, w);
  Project(&w.life, w);
  if (w.preEolUrgent.seen) {
    w.worn = true;
    w.wornReason = "pre-EOL urgent";
  }
  // The combined estimate is not listed, because it reaches the end only when A or B does and
  // would repeat that reason.
  for (const auto& e : {std::make_pair(&w.lifeA, "life time A exceeded"), std::make_pair(&w.lifeB, "life time B exceeded")}) {
    if (!e.first->endReached) continue;
    w.worn = true;
    w.wornReason += std::string(w.wornReason.empty() ? "" : ", ") + e.second;
  }
  return w;
}
