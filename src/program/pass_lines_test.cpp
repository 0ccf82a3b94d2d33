#include "pass_lines.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>

#include "test_dir.h"

namespace {

// The first pass of a start gets its line; after it, one line at most
// every 10 s, covering the passes held since the last, summed, with the
// last one's save, crc and wear.
TEST(PassLinesTest, FirstPassThenOneLineEveryTenSecondsSummingThePassesBetween) {
  TestDir dir;
  const std::string kmsg = dir.Path("kmsg");
  WriteFile(kmsg, "");
  KernelLog log(open(kmsg.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  PassLines lines;
  static const struct {
    int64_t pass;
    double now;
    int64_t blocks, bad;
    bool saved;
    uint32_t crc;
    const char* lifeTime;  // type A; "" for no wear
  } passes[] = {
      {1, 100.0, 1000, 0, true, 0x1, "0x01"},     // the first: a line
      {2, 103.0, 1000, 2, true, 0x2, "0x02"},     // held
      {3, 109.9, 1000, 1, false, 0x3, "0x03"},    // held: 9.9 s since the line
      {4, 110.0, 1000, 0, true, 0x4, "0x04"},     // 10 s: passes 2-4
      {5, 125.0, 7, 0, false, 0xabcdef, ""},      // a slow pass: its own line, no wear read
      {6, 126.0, 1, 0, true, 0x6, "0x06"},        // held, and never written: no later pass
  };
  for (const auto& p : passes) {
    PassFigures figures;
    figures.blocks = p.blocks;
    figures.blockSize = 4096;
    figures.writeSeconds = 1.25;
    figures.readSeconds = 0.5;
    figures.badBlocks = p.bad;
    figures.saved = p.saved;
    figures.runLogCrc = p.crc;
    figures.wear.lifeTimeA = p.lifeTime;
    lines.Add(p.pass, figures, p.now, log);
  }
  EXPECT_EQ(ReadFile(kmsg),
            "<6>nftest: pass 1 saved: 1000 blocks of 4096 bytes written in 1.2 s, read back in 0.5 s, 0 bad; "
            "run log crc 00000001; life time 0x01\n"
            "<6>nftest: passes 2-4 saved: 3000 blocks of 4096 bytes written in 3.8 s, read back in 1.5 s, 3 bad; "
            "run log crc 00000004; life time 0x04\n"
            "<6>nftest: pass 5 not saved: 7 blocks of 4096 bytes written in 1.2 s, read back in 0.5 s, 0 bad; "
            "run log crc 00abcdef\n");
}

}  // namespace
