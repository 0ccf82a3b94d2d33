// Text helpers shared by the report's outputs (text, JSON, cases, the page).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel_log_lines.h"

// printf into a string, of at most 511 bytes: the lines of a report.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The length of the valid UTF-8 sequence at the start of `s` (of `n`
// bytes, n > 0): 1 for an ASCII byte, 2 to 4 for a well-formed multibyte
// character, 0 for none (a stray byte, an overlong form, a surrogate, a
// cut sequence).
size_t Utf8Length(const unsigned char* s, size_t n);

// "12.3 MB/s" (10^6 bytes a second), "226.0 GB" and the like.
std::string ByteRate(double bytesPerSecond);
std::string ByteAmount(int64_t bytes);

// `v` (a rate, bytes a day, a projection) to the nearest whole number;
// INT64_MAX from 9.2e18 up, where it would not fit.
int64_t Rounded(double v);

// The names of a medium's kind: in text ("MMC", "SD", "UBI", "other",
// "unknown") and in JSON ("mmc", "sd", "ubi", "other", "unknown").
struct MediumKindNames {
  const char* text;
  const char* json;
};
MediumKindNames NamesOf(MediumLine::Kind kind);
