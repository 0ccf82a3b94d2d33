/*
 * Checks the text reports by exact pieces of their wording, with indentation and line ends, so a
 * change of wording in text_report.cpp has to be made here too. Run logs are written to a
 * temporary directory and read with ReportFile. Captures either are parsed straight from a string
 * (Capture) or go through a file (Report), and the wear tests take theirs from the wear fixture.
 * Most assertions print the whole text when they fail.
 */
#include "text_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_fixture.h"
#include "wear_fixture.h"
#include "test_dir.h"

namespace {

// A run of three passes whose second has the failure entry `entry` (entry 1).
std::string RunWith(const char* entry) {
  // The entry comes after pass 1's count and before pass 2's, which is why the tests expect "pass
  // 2" for it.
  return std::string("[RUN]\n000 = NF Test Times: 1\n") + entry + "\n002 = NF Test Times: 2\n003 = NF Test Times: 3\n";
}

TEST(TextReportTest, EachFailureKindIsCountedAndListed) {
  // Only the err case mentions the usual refused block; the other two counts end in a newline,
  // which proves that nothing follows them there.
  static const struct {
    const char* entry;
    const char* counts;
    const char* listed;
    const char* reason;
  } cases[] = {
      {"0001 = NF test err: 9", "failure entries: 1 err, 0 read err, 0 exception; no usual refused block",
       "entry 1, pass 2: err at block 9", "refused where most passes fill to the end"},
      {"0001 = NF test read err: 40", "failure entries: 0 err, 1 read err, 0 exception\n",
       "entry 1, pass 2: read err at block 40", "the medium lost data"},
      {"0001 = NF test exception: 7", "failure entries: 0 err, 0 read err, 1 exception\n",
       "entry 1, pass 2: exception at block 7", "exception"},
  };
  for (const auto& c : cases) {
    TestDir dir;
    WriteFile(dir.Path("a.ini"), RunWith(c.entry));
    const std::string text = TextBlock(ReportFile(dir.Path("a.ini")));
    EXPECT_NE(text.find(std::string("  ") + c.counts), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("    ") + c.listed + "\n"), std::string::npos) << text;
    // The heading and the entry are sought as one string, so the outlier has to be the entry
    // itself, directly under a count of 1.
    EXPECT_NE(text.find(std::string("  outliers: 1\n    ") + c.listed + ": " + c.reason + "\n"), std::string::npos)
        << text;
  }
}

// A capture of passes 1..passes, each of 5000 blocks of 4096 bytes written
// in `writeSeconds` and read back in half a second.
ConsoleReport Capture(const std::string& path, int passes, const char* writeSeconds) {
  // The text is parsed without a file, so the path is set by hand afterwards, and `wear` keeps its
  // defaults, which print nothing. A pass is 5000 * 4096 = 20480000 bytes: 20.5 MB/s when written
  // in 1.0 s, 2.0 MB/s in 10.0 s, and 41.0 MB/s read back in 0.5 s.
  std::string text = "[    1.000000] nftest: started: run log in /qzAppSU.ini, filling /; the run log held 0 passes (crc 00000000)\n";
  for (int p = 1; p <= passes; ++p) {
    // The remainder by 10 keeps the crc at eight digits however many passes there are.
    text += "[   " + std::to_string(p + 1) + ".000000] nftest: pass " + std::to_string(p) +
            " saved: 5000 blocks of 4096 bytes written in " + writeSeconds +
            " s, read back in 0.5 s, 0 bad; run log crc 0000000" + std::to_string(p % 10) + "\n";
  }
  ConsoleReport r;
  r.capture = ReadConsoleText(text);
  r.capture.path = path;
  r.assessment = AssessCapture(r.capture);
  return r;
}

TEST(TextReportTest, TheRackGivesALinePerBoardWorstFirstThenEachBoard) {
  TestDir dir;
  // ext4: each pass ends at the reserve; board c's third pass read a block back wrong.
  const std::string ext4 = "[RUN]\n0000 = NF test err: 900\n001 = NF Test Times: 1\n0002 = NF test err: 901\n003 = NF Test Times: 2\n";
  WriteFile(dir.Path("a.ini"), ext4);
  WriteFile(dir.Path("slow.ini"), ext4);
  WriteFile(dir.Path("c.ini"), ext4 + "0004 = NF test read err: 40\n005 = NF Test Times: 3\n");
  // gone.ini is never written, so that board is unreadable; it has no capture either, which fills
  // its row with dashes. The other three pair with the capture of the same name.
  const std::vector<FileReport> files = {ReportFile(dir.Path("a.ini")), ReportFile(dir.Path("slow.ini")),
                                         ReportFile(dir.Path("c.ini")), ReportFile(dir.Path("gone.ini"))};
  // The slow board writes at 2.0 MB/s, the others at 20.5: a tenth of the rack's median.
  const std::vector<ConsoleReport> consoles = {Capture("a.console", 2, "1.0"), Capture("slow.console", 2, "10.0"),
                                               Capture("c.console", 3, "1.0")};
  const std::string text = RackText(files, consoles);
  // Cuts the table off at the first blank line, and the + 1 keeps its last newline. Blocks 900 and
  // 901 both count as the usual end, so only the read err of board c is an outlier. Its 61.4 MB
  // are three passes of 20.48 MB.
  EXPECT_EQ(text.substr(0, text.find("\n\n") + 1),
            "BOARD  VERDICT     PASSES  WRITTEN  FIRST FAILURE         WRITE  READ BACK  LOST SAVES  FAILURES\n"
            "c      fail             3  61.4 MB  pass 3, read err  20.5 MB/s  41.0 MB/s           0  1 outlier, 2 at the usual end\n"
            "gone   unreadable       -        -  none                      -          -           -  -\n"
            "slow   pass, slow       2  41.0 MB  none               2.0 MB/s  41.0 MB/s           0  0 outliers, 2 at the usual end\n"
            "a      pass             2  41.0 MB  none              20.5 MB/s  41.0 MB/s           0  0 outliers, 2 at the usual end\n")
      << text;
  // Then each board in that order: its verdict and why, its settings file's block, its capture's.
  const size_t c = text.find("\nboard c: fail (1 outlier in the run log)\n" + dir.Path("c.ini") + "\n");
  const size_t slow = text.find("\nboard slow: pass, slow (slow: write 2.0 MB/s, below half the rack's median of 20.5 MB/s)\n" +
                                dir.Path("slow.ini") + "\n");
  const size_t a = text.find("\nboard a: pass\n" + dir.Path("a.ini") + "\n");
  // Asserted before the positions are compared, because npos is the largest value and a missing
  // board could pass for a late one.
  ASSERT_NE(c, std::string::npos) << text;
  ASSERT_NE(slow, std::string::npos) << text;
  ASSERT_NE(a, std::string::npos) << text;
  EXPECT_LT(c, slow);
  EXPECT_LT(slow, a);
  // The search starts at the slow board's heading, so the capture's block has to come after it.
  EXPECT_NE(text.find("slow.console (kernel log)\n", slow), std::string::npos) << text;
}


// The report on a capture of `messages` written to `dir`.
ConsoleReport Report(const TestDir& dir, const std::string& name, const std::vector<std::string>& messages) {
  // Unlike Capture, this goes through a file and ReportCapture, so reading the file is covered
  // too.
  WriteFile(dir.Path(name), Dmesg(messages));
  return ReportCapture(dir.Path(name));
}

TEST(TextReportTest, CaptureTextSaysWhichSavesWereLost) {
  // The first case starts twice with 2 passes and the same crc, though 12 passes were saved in
  // between, so all 12 are lost. In the second, 57 were saved and 50 found. In the third, 60 were
  // found after a last line of 57: passes 58-60 are unverified, not lost.
  static const struct {
    std::vector<std::string> messages;
    const char* line;
  } cases[] = {
      {{StartMessage(2, 0xa), PassMessage(1, 1, true, 1, 1, 1, 0, 0xb), PassMessage(2, 12, true, 11, 1, 1, 0, 0xc),
        StartMessage(2, 0xa)},
       "    lost saves: start 2: the medium gave back the run log as start 1 found it; 12 saved passes lost\n"},
      {{StartMessage(0, 0), PassMessage(1, 57, true, 57, 1, 1, 0, 0xc), StartMessage(50, 0xd)},
       "    lost saves: start 2: pass 57 saved, 50 found\n"},
      {{StartMessage(0, 0), PassMessage(1, 57, true, 57, 1, 1, 0, 0xc), StartMessage(60, 0xd)},
       "    start 2: passes 58-60 unverified (saved after the last line of start 1)\n"},
  };
  for (const auto& c : cases) {
    TestDir dir;
    const std::string text = ConsoleText(Report(dir, "c.txt", c.messages));
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
  }
}

// Each kind of failure line counted as itself, in the start's text: two
// err lines, one read err and one exception, before and after a pass line.
TEST(TextReportTest, CaptureFailureLinesCountedByKind) {
  TestDir dir;
  // One err stands before the pass line and the other after it, so the count of 2 is reached only
  // if both places are added up.
  const ConsoleReport r =
      Report(dir, "kinds.console",
             {StartMessage(0, 0), "pass 1: NF test err: 900 (No space left on device)", "pass 1: NF test read err: 4",
              PassMessage(1, 1, true, 1000, 10, 5, 1, 1), "pass 2: NF test exception: 7",
              "pass 2: NF test err: 0 (Read-only file system)"});
  const std::string text = ConsoleText(r);
  EXPECT_NE(text.find("    failure lines: 2 err, 1 read err, 1 exception\n"), std::string::npos) << text;
}

TEST(TextReportTest, TheWearLedger) {
  // The figures follow from 1.0 GB a pass on a medium of 8.0 GB: ten passes are 1.25 full writes.
  // Steps at passes 4 and 8 make 4 passes a tenth, and from 0x03 at pass 8 eight more steps end at
  // pass 40. At 864 GB a day a pass takes 100 s, so the 30 passes left are 3000 s, or 0.0347 days.
  const std::string text = WearText(Worn("b.console", "8GTF4R").wear, "  ");
  for (const char* line : {
           "  medium: MMC mmcblk0p2 (disk mmcblk0), 8.0 GB, ext4, manfid 0x000015, oemid 0x0100, name 8GTF4R\n",
           "  written: 10.0 GB, 1.25 full writes of the medium; 864.0 GB a day of the run (writing and reading back)\n",
           "  life time A: 0x01 (0-10% used) at the first line; 0x02 at pass 4 (4.0 GB); 0x03 at pass 8 (8.0 GB)\n"
           "    per 10% of rated life: 4.0 GB, 4.0 passes, 0.50 full writes\n"
           "    rated life (0x0B) projected at 40.0 GB written, 40 passes, 0.0347 days of the run from its end\n",
           "  life time B: 0x01 (0-10% used) at the first line\n",
           "  pre-EOL: normal at the last line\n",
           "  temperature: 41.0 C to 50.0 C; no pass with failures\n",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
  }
  // Searches for the bare word, which works only because this medium is an MMC: the UBI line
  // contains "most worn" whatever its state.
  EXPECT_EQ(text.find("worn"), std::string::npos) << text;
  // In the capture's block, after the endurance line.
  const std::string block = ConsoleText(Worn("b.console", "8GTF4R"));
  EXPECT_NE(block.find("half of a pass bad not reached\n  wear:\n    medium: MMC mmcblk0p2"), std::string::npos) << block;
  // The same capture with other wear values, so that the worn line can be put down to the pre-EOL
  // level.
  const MediumWear urgent = Urgent();
  EXPECT_NE(WearText(Worn("b.console", "8GTF4R", &urgent).wear, "").find(
                "worn: pre-EOL urgent (a warning: the verdict does not count it)\n"),
            std::string::npos);
  EXPECT_EQ(WearText(WearLedger(), ""), "") << "nothing where the capture says nothing of its medium";
}

}  // namespace
