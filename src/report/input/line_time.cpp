#include "line_time.h"

#include <cstdint>

namespace {

// Days from 1970-01-01 to the civil date (proleptic Gregorian), for any year.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Year, month, day, hour, minute, second as seconds since 1970 UTC; false
// where a field is out of its range.
bool CivilSeconds(int64_t y, int64_t mo, int64_t d, int64_t h, int64_t mi, int64_t s, double* seconds) {
  if (y < 1 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return false;
  *seconds = static_cast<double>(DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s);
  return true;
}

// A fraction of a second given as its digits, taken as microseconds, as
// the kernel and journalctl's precise formats write them (six digits).
double Micro(int64_t digits) { return static_cast<double>(digits) / 1e6; }

}  // namespace

LineTime TimeOfStamp(const LineStamp& st, ConsolePrefix prefix) {
  LineTime t;
  const int64_t* f = st.fields;
  // "[   12.345678]": the kernel's seconds since boot, in any header.
  const bool sinceBoot = st.count == 2 && (prefix == ConsolePrefix::Monotonic || prefix == ConsolePrefix::Journal);
  if (sinceBoot) {
    t.known = true;
    t.seconds = static_cast<double>(f[0]) + Micro(f[1]);
  } else if (prefix == ConsolePrefix::Kmsg && st.count >= 1) {
    t.known = true;  // the record's microseconds since boot
    t.seconds = Micro(f[0]);
  } else if (prefix == ConsolePrefix::Wallclock && st.count == 6) {
    // "Sat Dec 19 03:14:50 2026": month, day, hour, minute, second, year.
    t.known = t.wall = CivilSeconds(f[5], f[0], f[1], f[2], f[3], f[4], &t.seconds);
  } else if (prefix == ConsolePrefix::Journal && (st.count == 7 || st.count == 8) && f[0] > 31) {
    // "2026-12-19T03:14:50+0000", "2026-12-19T03:14:50.123456+0000": the
    // offset's sign is not in the stamp, so only +0000 gives Unix time.
    t.known = CivilSeconds(f[0], f[1], f[2], f[3], f[4], f[5], &t.seconds);
    if (st.count == 8) t.seconds += Micro(f[6]);
    t.wall = t.known && f[st.count - 1] == 0;
  } else if (prefix == ConsolePrefix::Journal && (st.count == 5 || st.count == 6)) {
    // "Dec 19 07:51:51" (".123456"): within a year it does not name, taken as 1970.
    t.known = CivilSeconds(1970, f[0], f[1], f[2], f[3], f[4], &t.seconds);
    if (st.count == 6) t.seconds += Micro(f[5]);
  }
  return t;
}
