#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_assessment.h"
#include "console_fixture.h"

namespace {

// A capture of `messages`, as dmesg shows them.
ConsoleCapture Capture(const std::vector<std::string>& messages) {
  std::string text;
  for (const std::string& m : messages) text += Stamped(m);
  return ReadConsoleText(text);
}

// A saved pass line of `blocks` 4096-byte blocks, written and read back in 1 s each.
std::string Pass(int64_t first, int64_t last, uint32_t crc, int64_t blocks = 1000, int64_t bad = 0) {
  return PassMessage(first, last, true, blocks, 10, 10, bad, crc);
}

TEST(ConsoleAssessmentTest, LostAndUnverifiedSaves) {
  static const struct {
    const char* name;
    std::vector<std::string> messages;
    // The one lost save or unverified start expected, if any (start as its index).
    int lostKind;  // -1 none, 0 SameAsPreviousLoaded, 1 CountBelowSaved
    int64_t savedPass, foundPasses, lostPasses;
    bool unverified;
  } cases[] = {
      // Each start numbers its passes from 1: all 12 that start 1 saved are lost,
      // though the run log it found held more.
      {"the medium gave back the run log as the previous start found it",
       {StartMessage(50, 0xa), Pass(1, 1, 0xb), Pass(2, 12, 0xc), StartMessage(50, 0xa)}, 0, 12, 50, 12, false},
      {"a lying eMMC: start 1 found 3 passes, saved 2, start 2 found the same 3",
       {StartMessage(3, 0x9fcf75b7), Pass(1, 1, 0xb), Pass(2, 2, 0xc), StartMessage(3, 0x9fcf75b7)}, 0, 2, 3, 2,
       false},
      {"fewer passes than the previous start saved",
       {StartMessage(0, 0), Pass(1, 1, 0xb), Pass(2, 57, 0xc), StartMessage(50, 0xd)}, 1, 57, 50, 7, false},
      {"no run log at all after a start that saved",
       {StartMessage(0, 0), Pass(1, 1, 0xb), StartMessage(0, 0)}, 0, 1, 0, 1, false},
      {"the run log as saved", {StartMessage(0, 0), Pass(1, 1, 0xb), Pass(2, 57, 0xc), StartMessage(57, 0xc)}, -1, 0, 0,
       0, false},
      {"saves after the last line: another crc, more passes",
       {StartMessage(0, 0), Pass(1, 1, 0xb), Pass(2, 57, 0xc), StartMessage(60, 0xd)}, -1, 0, 0, 0, true},
      {"another crc, as many passes", {StartMessage(0, 0), Pass(1, 57, 0xc), StartMessage(57, 0xd)}, -1, 0, 0, 0, true},
      {"the passes after the last save were not saved",
       {StartMessage(0, 0), Pass(1, 1, 0xb), PassMessage(2, 9, false, 1000, 10, 10, 0, 0xc), StartMessage(1, 0xb)}, -1,
       0, 0, 0, false},
      {"a start that saved nothing, then the same run log",
       {StartMessage(10, 0xa), StartMessage(10, 0xa)}, -1, 0, 0, 0, false},
      {"a start that saved nothing, then fewer passes",
       {StartMessage(10, 0xa), StartMessage(5, 0xb)}, 1, 10, 5, 5, false},
      {"the previous start line missing from the capture",
       {Pass(1, 57, 0xc), StartMessage(50, 0xd)}, 1, 57, 50, 7, false},
      {"a start line that does not say what it loaded",
       {StartMessage(0, 0), Pass(1, 57, 0xc), "started: run log in /qzAppSU.ini, filling /"}, -1, 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    const CaptureAssessment a = AssessCapture(Capture(c.messages));
    if (c.lostKind < 0) {
      EXPECT_TRUE(a.lostSaves.empty()) << c.name;
      EXPECT_EQ(a.lostPasses, 0) << c.name;
    } else {
      ASSERT_EQ(a.lostSaves.size(), 1u) << c.name;
      const LostSave& l = a.lostSaves[0];
      EXPECT_EQ(l.start, 1u) << c.name;
      EXPECT_EQ(static_cast<int>(l.kind), c.lostKind) << c.name;
      EXPECT_EQ(l.savedPass, c.savedPass) << c.name;
      EXPECT_EQ(l.foundPasses, c.foundPasses) << c.name;
      EXPECT_EQ(l.lostPasses, c.lostPasses) << c.name;
      EXPECT_EQ(a.lostPasses, c.lostPasses) << c.name;
    }
    EXPECT_EQ(a.outlier, c.lostKind >= 0) << c.name;
    EXPECT_EQ(a.unverified.size(), c.unverified ? 1u : 0u) << c.name;
  }
}

TEST(ConsoleAssessmentTest, ThroughputCountsEachPassOfALine) {
  // 4.1 MB/s in pass 1, 12.3 MB/s over passes 2-4 (3 passes), 8.2 MB/s in
  // pass 5: by pass the median is 12.3; by line it would be 8.2.
  const ConsoleCapture c = Capture({StartMessage(0, 0), PassMessage(1, 1, true, 1000, 10, 20, 0, 1),
                                    PassMessage(2, 4, true, 9000, 30, 10, 0, 2),
                                    PassMessage(5, 5, true, 1000, 5, 10, 0, 3)});
  const Figures f = AssessCapture(c).all;
  EXPECT_EQ(f.passes, 5);
  EXPECT_EQ(f.blocks, 11000);
  EXPECT_EQ(f.bytesWritten, 11000 * 4096);
  EXPECT_EQ(f.bytesRead, 11000 * 4096);
  ASSERT_TRUE(f.write.known);
  EXPECT_DOUBLE_EQ(f.write.first, 4096000);
  EXPECT_DOUBLE_EQ(f.write.median, 12288000);
  EXPECT_DOUBLE_EQ(f.write.last, 8192000);
  EXPECT_DOUBLE_EQ(f.write.slowest, 4096000);
  EXPECT_DOUBLE_EQ(f.read.first, 2048000);
  EXPECT_DOUBLE_EQ(f.read.median, 36864000);
  EXPECT_FALSE(f.slowed);
  // A pass of no measurable time has no throughput.
  const Figures none = AssessCapture(Capture({StartMessage(0, 0), PassMessage(1, 1, true, 0, 0, 0, 0, 1)})).all;
  EXPECT_FALSE(none.write.known);
  EXPECT_FALSE(none.read.known);
}

TEST(ConsoleAssessmentTest, SlowedWhereTheLastTenPassesTakeOverTwiceAsLong) {
  // Passes of 1000 blocks; `write` and `read` give each pass's tenths of a second.
  struct Span {
    int64_t passes, writeTenths, readTenths;
  };
  static const struct {
    const char* name;
    std::vector<Span> spans;  // one line each, a coalesced one where passes > 1
    bool writeSlowed, readSlowed;
  } cases[] = {
      {"half the speed and less", {{10, 10, 10}, {10, 21, 10}}, true, false},
      {"half the speed", {{10, 10, 10}, {10, 20, 10}}, false, false},
      {"slower read-back", {{10, 10, 10}, {5, 10, 10}, {10, 10, 25}}, false, true},
      {"only 19 passes", {{10, 10, 10}, {9, 50, 50}}, false, false},
      {"the first 10 and the last 10 within coalesced lines", {{12, 10, 10}, {30, 10, 10}, {12, 30, 10}}, true, false},
      {"slow at first, then quicker", {{10, 30, 30}, {10, 10, 10}}, false, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> messages = {StartMessage(0, 0)};
    int64_t pass = 1;
    for (const Span& s : c.spans) {
      messages.push_back(PassMessage(pass, pass + s.passes - 1, true, 1000 * s.passes, s.writeTenths * s.passes,
                                     s.readTenths * s.passes, 0, 1));
      pass += s.passes;
    }
    const CaptureAssessment a = AssessCapture(Capture(messages));
    EXPECT_EQ(a.all.write.slowed, c.writeSlowed) << c.name;
    EXPECT_EQ(a.all.read.slowed, c.readSlowed) << c.name;
    EXPECT_EQ(a.all.slowed, c.writeSlowed || c.readSlowed) << c.name;
    EXPECT_EQ(a.outlier, c.writeSlowed || c.readSlowed) << c.name;
  }
}

TEST(ConsoleAssessmentTest, EnduranceFigures) {
  const int64_t pass = 10000 * 4096;  // the bytes of a pass of 10000 blocks
  static const struct {
    const char* name;
    std::vector<std::string> messages;
    // pass and passes at the first bad block, 0.1% bad and half bad (0: not reached)
    int64_t first[2], tenth[2], half[2];
    int64_t firstBytes;
  } cases[] = {
      {"one pass at a time",
       {StartMessage(0, 0), Pass(1, 1, 1, 10000), Pass(2, 2, 2, 10000, 1), Pass(3, 3, 3, 10000, 10),
        Pass(4, 4, 4, 10000, 4999), Pass(5, 5, 5, 10000, 5000)},
       {2, 2}, {3, 3}, {5, 5}, 2 * pass},
      // Passes 2-5 have 4 bad blocks in all: each counts one, so pass 2 has the first.
      {"a coalesced line counts as its passes, each with its mean",
       {StartMessage(0, 0), Pass(1, 1, 1, 10000), Pass(2, 5, 2, 40000, 4), Pass(6, 9, 3, 40000, 40),
        Pass(10, 11, 4, 20000, 10000)},
       {2, 2}, {6, 6}, {10, 10}, 2 * pass},
      {"passes counted over starts",
       {StartMessage(0, 0), Pass(1, 3, 1, 30000), StartMessage(3, 1), Pass(4, 4, 2, 10000), Pass(5, 5, 3, 10000, 20)},
       {5, 5}, {5, 5}, {0, 0}, 5 * pass},
      {"a healthy medium", {StartMessage(0, 0), Pass(1, 100, 1, 1000000)}, {0, 0}, {0, 0}, {0, 0}, 0},
      {"a pass that wrote nothing", {StartMessage(0, 0), PassMessage(1, 1, true, 0, 0, 0, 0, 1)}, {0, 0}, {0, 0},
       {0, 0}, 0},
  };
  for (const auto& c : cases) {
    const CaptureAssessment a = AssessCapture(Capture(c.messages));
    const struct {
      const char* what;
      const Milestone& m;
      const int64_t* want;
    } milestones[] = {{"first bad", a.all.firstBad, c.first},
                      {"0.1% bad", a.all.tenthPercentBad, c.tenth},
                      {"half bad", a.all.halfBad, c.half}};
    for (const auto& m : milestones) {
      EXPECT_EQ(m.m.reached, m.want[0] != 0) << c.name << ": " << m.what;
      EXPECT_EQ(m.m.pass, m.want[0]) << c.name << ": " << m.what;
      EXPECT_EQ(m.m.passes, m.want[1]) << c.name << ": " << m.what;
    }
    EXPECT_EQ(a.all.firstBad.bytesWritten, c.firstBytes) << c.name;
    EXPECT_EQ(a.badBlocks, c.first[0] != 0) << c.name;
  }
}

TEST(ConsoleAssessmentTest, ReadErrLinesAndStartsWithoutALineAfterThem) {
  CaptureAssessment a = AssessCapture(
      Capture({StartMessage(0, 0), "pass 1: NF test read err: 368 (data differs)", StartMessage(0, 0)}));
  EXPECT_TRUE(a.badBlocks);
  EXPECT_TRUE(a.outlier);
  ASSERT_EQ(a.starts.size(), 2u);
  EXPECT_FALSE(a.starts[0].noLineAfter);
  EXPECT_TRUE(a.starts[1].noLineAfter);
  // Err lines are the fill's end at the reserve: no outlier.
  a = AssessCapture(Capture({StartMessage(0, 0), "pass 1: NF test err: 900 (No space left on device)", Pass(1, 1, 1)}));
  EXPECT_FALSE(a.badBlocks);
  EXPECT_FALSE(a.outlier);
}

TEST(ConsoleAssessmentTest, HugeNumbersSaturate) {
  const int64_t big = INT64_MAX / 4096;
  const CaptureAssessment a = AssessCapture(
      Capture({StartMessage(0, 0), PassMessage(1, 1, true, big, 1, 1, big, 1),
               PassMessage(2, INT64_MAX, true, big, INT64_MAX, 1, 0, 2), PassMessage(1, 1, true, big, 1, 1, 0, 3)}));
  EXPECT_EQ(a.all.passes, INT64_MAX);
  EXPECT_EQ(a.all.bytesWritten, INT64_MAX);
  EXPECT_TRUE(a.all.halfBad.reached);
  EXPECT_TRUE(a.all.write.known);
}

// A boot after which the program did not start, where an earlier boot
// had it start (a settings file a power cut left unloadable: exit 255), is
// an outlier; boots before the program's first start are not.
TEST(ConsoleAssessmentTest, BootsWithoutAStart) {
  static const std::string kVersion = "Linux version 6.1.0-28-armmp (debian-kernel@lists.debian.org) #1 SMP";
  const std::string boot = "[    0.000000] " + kVersion + "\n";
  const std::string start = "[    2.000000] nftest: " + StartMessage(0, 0) + "\n";
  const std::string pass = "[    3.000000] nftest: " + Pass(1, 1, 0xb) + "\n";
  const std::string again = "[    2.000000] nftest: " + StartMessage(1, 0xb) + "\n";
  static const struct {
    const char* name;
    std::vector<std::string> parts;
    std::vector<uint64_t> lines;
  } cases[] = {
      {"each boot starts the program", {boot, start, pass, boot, again}, {}},
      {"a boot in the middle without", {boot, start, pass, boot, boot, again}, {4}},
      {"the last boot without", {boot, start, pass, boot, "[    1.5] random: crng init done\n"}, {4}},
      {"boots before the first start", {boot, boot, start, pass}, {}},
      {"another program's line that looks like a boot", {boot, start, pass, "foo: Linux version 1\n", again}, {}},
      // The kernel's first line without a stamp is a boot's, but where a
      // shell printed /proc/version.
      {"a shell's cat /proc/version", {boot, start, pass, "/ # cat /proc/version\n", kVersion + "\n"}, {}},
      {"a boot without stamps after poweroff at the prompt", {boot, start, pass, "/ # poweroff -f\n", kVersion + "\n"},
       {5}},
      // journalctl's marker and the kernel's first line after it: one boot.
      {"journalctl's boot markers",
       {"-- Boot 0123456789abcdef0123456789abcdef --\n", "Dec 19 07:51:37 board kernel: " + kVersion + "\n",
        "Dec 19 07:51:51 board nftest: " + StartMessage(0, 0) + "\n", "Dec 19 07:52:09 board nftest: " + Pass(1, 1, 0xb) + "\n",
        "-- Boot fedcba9876543210fedcba9876543210 --\n", "Dec 19 07:53:37 board kernel: " + kVersion + "\n"},
       {5}},
  };
  for (const auto& c : cases) {
    std::string text;
    for (const std::string& p : c.parts) text += p;
    const CaptureAssessment a = AssessCapture(ReadConsoleText(text));
    EXPECT_EQ(a.bootsWithoutStart, c.lines) << c.name;
    EXPECT_EQ(a.outlier, !c.lines.empty()) << c.name;
  }
}

}  // namespace
