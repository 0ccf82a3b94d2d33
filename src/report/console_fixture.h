// The program's kernel-log lines, spelt for the tests of their reader.
#pragma once

#include <cinttypes>
#include <cstdio>
#include <string>

// "started: ..." with what the run log held.
inline std::string StartMessage(int64_t held, uint32_t crc) {
  char line[160];
  snprintf(line, sizeof line,
           "started: run log in /qzAppSU.ini, filling /; the run log held %" PRId64 " passes (crc %08" PRIx32 ")", held,
           crc);
  return line;
}

// "pass P saved: ..." or, with last > first, "passes FIRST-LAST saved: ...".
inline std::string PassMessage(int64_t first, int64_t last, bool saved, int64_t blocks, int64_t writeTenths,
                               int64_t readTenths, int64_t bad, uint32_t crc, int64_t blockSize = 4096) {
  char passes[48];
  if (first == last) {
    snprintf(passes, sizeof passes, "pass %" PRId64, first);
  } else {
    snprintf(passes, sizeof passes, "passes %" PRId64 "-%" PRId64, first, last);
  }
  char line[256];
  snprintf(line, sizeof line,
           "%s %s: %" PRId64 " blocks of %" PRId64 " bytes written in %" PRId64 ".%" PRId64 " s, read back in %" PRId64
           ".%" PRId64 " s, %" PRId64 " bad; run log crc %08" PRIx32,
           passes, saved ? "saved" : "not saved", blocks, blockSize, writeTenths / 10, writeTenths % 10,
           readTenths / 10, readTenths % 10, bad, crc);
  return line;
}
