// The program's kernel-log lines for the tests of their reader, made by the
// program's own formatting (kernel_log_lines.h) and names (fixed_names.h).
#pragma once

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "fixed_names.h"
#include "kernel_log_lines.h"

// "started: ..." with what the run log held.
inline std::string StartMessage(int64_t held, uint32_t crc) {
  StartLine s;
  s.runLogPath = NFTEST_SETTINGS_PATH;
  s.filling = NFTEST_ROOT_PATH;
  s.heldKnown = true;
  s.heldPasses = held;
  s.heldCrc = crc;
  return FormatStartLine(s);
}

// "pass P saved: ..." or, with last > first, "passes FIRST-LAST saved: ...".
inline std::string PassMessage(int64_t first, int64_t last, bool saved, int64_t blocks, int64_t writeTenths,
                               int64_t readTenths, int64_t bad, uint32_t crc, int64_t blockSize = 4096) {
  PassLine p;
  p.firstPass = first;
  p.lastPass = last;
  p.saved = saved;
  p.blocks = blocks;
  p.blockSize = blockSize;
  p.writeTenths = writeTenths;
  p.readTenths = readTenths;
  p.bad = bad;
  p.crc = crc;
  return FormatPassLine(p);
}

// `message` as dmesg shows a line of the program, stamped a second after
// the line made before it, so that no two lines read as one repeated.
inline std::string Stamped(const std::string& message) {
  static int64_t seconds = 0;
  char stamp[40];
  snprintf(stamp, sizeof stamp, "[%5" PRId64 ".000000] " NFTEST_KERNEL_LOG_PREFIX, ++seconds);
  return stamp + message + "\n";
}

// `messages` as dmesg shows them, each Stamped.
inline std::string Dmesg(const std::vector<std::string>& messages) {
  std::string text;
  for (const std::string& m : messages) text += Stamped(m);
  return text;
}
