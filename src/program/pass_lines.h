// The kernel log's record of the passes, for the lab that captures it: what
// each pass wrote, how fast, how much of it came back bad, and the run log
// it saved, so that what the medium gives back at the next start can be
// checked against what was saved.
#pragma once

#include <cstdint>

#include "kernel_log.h"
#include "kernel_log_lines.h"

// The figures of one pass, or of several summed.
struct PassFigures {
  int64_t blocks = 0;     // written
  int64_t blockSize = 0;  // bytes; 0 where statfs failed
  double writeSeconds = 0;  // the open of the scratch file, its writes and its sync
  double readSeconds = 0;   // the read-back
  int64_t badBlocks = 0;
  bool saved = false;  // the save after the pass worked
  uint32_t runLogCrc = 0;  // RunLog::Crc() after that save
  MediumWear wear;         // what the medium reports after it; none where Any() is false
};

// Lines are written at most this often, but for the first pass of a start.
constexpr double kPassLineSeconds = 10;

// Writes, at info, after a pass's save, its pass line (kernel_log_lines.h):
//   pass 12 saved: 968000 blocks of 4096 bytes written in 191.2 s, read back in 92.0 s, 0 bad; run log crc 1a2b3c4d
// and the medium's wear where the figures have any ("; life time 0x01 0x02; ...").
// The first pass of a start always gets its line; after it at most one
// line every kPassLineSeconds, which covers every pass since the last
// ("passes 13-40 saved: ..."), with their blocks, seconds and bad blocks
// summed and the last one's save, crc and wear.
class PassLines {
 public:
  // Whether a pass that ends at `now` gets a line written, and so needs its
  // run log's CRC in its figures (the CRC of a pass held for a later line
  // is never written).
  bool LineDue(double now) const { return !anyLine_ || now - lastLine_ >= kPassLineSeconds; }

  // Pass `pass` ended, its save done, at `now` (monotonic seconds).
  void Add(int64_t pass, const PassFigures& figures, double now, KernelLog& log);

 private:
  bool anyLine_ = false;
  double lastLine_ = 0;
  int64_t firstHeld_ = 0;  // 0: no pass held
  PassFigures held_;
};
