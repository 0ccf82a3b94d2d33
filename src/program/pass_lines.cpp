/*
 * Folds each pass into held totals and, once a line is due, logs them as one line and begins a new
 * span.
 */
#include "pass_lines.h"

#include <syslog.h>

#include "kernel_log_lines.h"

void PassLines::Add(int64_t pass, const PassFigures& figures, double now, KernelLog& log) {
  if (firstHeld_ == 0) {
    firstHeld_ = pass;
    held_ = PassFigures();
  }
  held_.blocks += figures.blocks;
  held_.blockSize = figures.blockSize;
  held_.writeSeconds += figures.writeSeconds;
  held_.readSeconds += figures.readSeconds;
  held_.badBlocks += figures.badBlocks;
  held_.saved = figures.saved;
  held_.runLogCrc = figures.runLogCrc;
  held_.wear = figures.wear;
  if (!LineDue(now)) return;

  PassLine line;
  line.firstPass = firstHeld_;
  line.lastPass = pass;
  line.saved = held_.saved;
  line.blocks = held_.blocks;
  line.blockSize = held_.blockSize;
  // Tenths come from the sum: three writes of 1.25 s log as 3.8 s, where adding three logged 1.2 s
  // would give 3.6.
  line.writeTenths = TenthsOf(held_.writeSeconds);
  line.readTenths = TenthsOf(held_.readSeconds);
  line.bad = held_.badBlocks;
  line.crc = held_.runLogCrc;
  line.wear = held_.wear;
  log.Write(LOG_INFO, FormatPassLine(line));
  anyLine_ = true;
  lastLine_ = now;
  // The old totals stay in held_ until the next Add sees this zero and resets them.
  firstHeld_ = 0;
}
