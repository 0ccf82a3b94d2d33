/*
 * Merges the figures of successive passes until LineDue allows a line, then writes them to the
 * kernel log as one line and starts over.
 */
#include "pass_lines.h"

#include <syslog.h>

#include <cinttypes>
#include <cstdio>

#include "fixed_names.h"

void PassLines::Add(int64_t pass, const PassFigures& figures, double now, KernelLog& log) {
  // 0 marks that nothing is held, so a pass must not be numbered 0.
  if (firstHeld_ == 0) {
    firstHeld_ = pass;
    held_ = PassFigures();
  }
  // Counts and times add up; block size, save result and CRC are the latest pass's.
  held_.blocks += figures.blocks;
  held_.blockSize = figures.blockSize;
  held_.writeSeconds += figures.writeSeconds;
  held_.readSeconds += figures.readSeconds;
  held_.badBlocks += figures.badBlocks;
  held_.saved = figures.saved;
  held_.runLogCrc = figures.runLogCrc;
  if (!LineDue(now)) return;

  // Fits two 19-digit numbers: 7 + 19 + 1 + 19 characters and the terminator make 47.
  char passes[48];
  if (firstHeld_ == pass) {
    snprintf(passes, sizeof passes, "pass %" PRId64, pass);
  } else {
    snprintf(passes, sizeof passes, "passes %" PRId64 "-%" PRId64, firstHeld_, pass);
  }
  log.Write(LOG_INFO, "%s %s: %" PRId64 " blocks of %" PRId64 " bytes written in %.1f s, read back in %.1f s, %" PRId64
                      " bad; run log crc %08" PRIx32,
            passes, held_.saved ? NFTEST_LINE_SAVED : NFTEST_LINE_NOT_SAVED, held_.blocks, held_.blockSize,
            held_.writeSeconds, held_.readSeconds, held_.badBlocks, held_.runLogCrc);
  anyLine_ = true;
  lastLine_ = now;
  firstHeld_ = 0;
}
