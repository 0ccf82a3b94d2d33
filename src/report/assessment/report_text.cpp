/*
 * Turns figures and raw bytes into the short pieces that reports print. Both byte formatters go
 * through Format, so its fixed buffer bounds their results too; nothing here keeps state between
 * calls.
 */
#include "report_text.h"

#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>

std::string Format(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

size_t Utf8Length(const unsigned char* s, size_t n) {
  size_t len;
  unsigned min;
  if (s[0] < 0x80) return 1;
  if ((s[0] & 0xE0) == 0xC0) {
    len = 2, min = 0x80;
  } else if ((s[0] & 0xF0) == 0xE0) {
    len = 3, min = 0x800;
  } else if ((s[0] & 0xF8) == 0xF0) {
    len = 4, min = 0x10000;
  } else {
    return 0;
  }
  if (n < len) return 0;
  // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for a length of 2, 3 or 4.
  unsigned code = s[0] & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    if ((s[k] & 0xC0) != 0x80) return 0;
    code = (code << 6) | (s[k] & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return len;
}

std::string ByteRate(double bytesPerSecond) { return Format("%.1f MB/s", bytesPerSecond / 1e6); }

std::string ByteAmount(int64_t bytes) {
  static const char* const kUnits[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
  if (bytes < 1000) return Format("%" PRId64 " bytes", bytes);
  double v = static_cast<double>(bytes) / 1000;
  size_t unit = 0;
  // The bound on unit keeps the index inside kUnits, so EB takes whatever is left: INT64_MAX ends
  // as 9.2 there.
  while (v >= 1000 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
    v /= 1000;
    ++unit;
  }
  return Format("%.1f %s", v, kUnits[unit]);
}

// The cap is tested before llround, whose result is unspecified once the value does not fit.
int64_t Rounded(double v) { return v >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(std::llround(v)); }

MediumKindNames NamesOf(MediumLine::Kind kind) {
  switch (kind) {
    case MediumLine::Kind::Mmc:
      return {"MMC", "mmc"};
    case MediumLine::Kind::Sd:
      return {"SD", "sd"};
    case MediumLine::Kind::Ubi:
      return {"UBI", "ubi"};
    case MediumLine::Kind::Other:
      return {"other", "other"};
    case MediumLine::Kind::Unknown:
      return {"unknown", "unknown"};
  }
  return {"", ""};
}
