/*
 * Checks what a console capture is turned into: case lines, an exit status and readable text.
 * Dmesg joins messages into one log, Report writes it to a file and has ReportCapture read it, and
 * the tests pass the result to CaseLines, ConsoleExitStatus or ConsoleText. Expected strings are
 * matched to the letter, so a change of wording, order or unit has to be made here too.
 */
#include "report/console_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/case_report.h"
#include "report/console_fixture.h"
#include "test_dir.h"

namespace {

std::string Dmesg(const std::vector<std::string>& messages) {
  std::string text;
  for (const std::string& m : messages) text += Stamped(m);
  return text;
}

// The report on a capture of `messages` written to `dir`.
ConsoleReport Report(const TestDir& dir, const std::string& name, const std::vector<std::string>& messages) {
  // The name matters: its stem names the board, so "c.txt" gives cases that begin with "c-" when a
  // settings file is reported beside it.
  WriteFile(dir.Path(name), Dmesg(messages));
  return ReportCapture(dir.Path(name));
}

TEST(ConsoleReportTest, CasesOfOneCapture) {
  static const struct {
    const char* name;
    // In the second case the pass lines must differ (3 bad, then 0): a second start that said just
    // what the first did would be read as the first listed again, and its lost save would not be
    // counted.
    std::vector<std::string> messages;
    // Two passes of 1000 blocks of 4096 bytes make 8192000 bytes; times are in tenths of a second,
    // so 2.0 s of writing gives 4096000 bytes/s.
    const char* cases;
    // Follows console-verdict, not the single cases: 0 where it passes, even with console-passes
    // or starts failed, 1 where bad blocks or a lost save fail it, 2 where no line of the program
    // was found.
    int status;
  } cases[] = {
      {"two healthy passes",
       {StartMessage(0, 0), PassMessage(1, 1, true, 1000, 10, 5, 0, 1), PassMessage(2, 2, true, 1000, 10, 5, 0, 2)},
       "console-passes pass 2 passes\nbytes-written pass 8192000 bytes\nwrite-throughput pass 4096000 bytes/s\n"
       "read-throughput pass 8192000 bytes/s\nbad-blocks pass 0 blocks\nlost-saves pass 0 saves\nstarts pass 1 starts\n"
       "console-verdict pass\n",
       0},
      {"a lost save and a bad block",
       {StartMessage(0, 0), PassMessage(1, 1, true, 1000, 10, 5, 3, 1), StartMessage(0, 0),
        PassMessage(1, 1, true, 1000, 10, 5, 0, 1)},
       "console-passes pass 2 passes\nbytes-written pass 8192000 bytes\nwrite-throughput pass 4096000 bytes/s\n"
       "read-throughput pass 8192000 bytes/s\nbad-blocks fail 3 blocks\nlost-saves fail 1 saves\nstarts pass 2 starts\n"
       "console-verdict fail\n",
       1},
      {"a start with no line after it",
       {StartMessage(0, 0)},
       "console-passes fail 0 passes\nbytes-written pass 0 bytes\nbad-blocks pass 0 blocks\nlost-saves pass 0 saves\n"
       "starts fail 1 starts\nconsole-verdict pass\n",
       0},
      {"a program that writes no pass lines yet",
       {"started: run log in /qzAppSU.ini, filling /", "pass 1: NF test err: 900 (No space left on device)",
        "started: run log in /qzAppSU.ini, filling /"},
       "console-passes skip\nbytes-written pass 0 bytes\nbad-blocks pass 0 blocks\nlost-saves pass 0 saves\n"
       "starts pass 2 starts\nconsole-verdict pass\n",
       0},
      {"read err lines of a program that writes no pass lines yet",
       {"started: run log in /qzAppSU.ini, filling /", "pass 1: NF test read err: 900 (Input/output error)",
        "pass 2: NF test read err: 899 (Input/output error)"},
       "console-passes skip\nbytes-written pass 0 bytes\nbad-blocks fail 2 blocks\nlost-saves pass 0 saves\n"
       "starts pass 1 starts\nconsole-verdict fail\n",
       1},
      {"no line of the program", {}, "console-passes fail 0 passes\nlost-saves skip\nconsole-verdict fail\n", 2},
  };
  for (const auto& c : cases) {
    TestDir dir;
    const ConsoleReport r = Report(dir, "dmesg.txt", c.messages);
    EXPECT_EQ(CaseLines({}, {r}), c.cases) << c.name;
    EXPECT_EQ(ConsoleExitStatus({r}), c.status) << c.name;
  }
}

TEST(ConsoleReportTest, SettingsFilesAndCapturesArePrefixedTogether) {
  TestDir dir;
  WriteFile(dir.Path("s.ini"), "[RUN]\n000 = NF Test Times: 1\n");
  const ConsoleReport r = Report(dir, "c.txt", {StartMessage(0, 0), PassMessage(1, 1, true, 1000, 10, 5, 0, 1)});
  // Each named by its board.
  const std::string lines = CaseLines({ReportFile(dir.Path("s.ini"))}, {r});
  EXPECT_EQ(lines.substr(0, lines.find('\n') + 1), "s-passes pass 1 passes\n");
  EXPECT_NE(lines.find("\nc-console-passes pass 1 passes\n"), std::string::npos) << lines;
  // 14 is the length of the expected tail, both newlines included; the joint verdict has no board
  // prefix.
  EXPECT_EQ(lines.substr(lines.size() - 14), "\nverdict pass\n");
  // One settings file alone keeps its names as they were.
  EXPECT_EQ(CaseLines({ReportFile(dir.Path("s.ini"))}, {}), CaseLines({ReportFile(dir.Path("s.ini"))}));
}

TEST(ConsoleReportTest, TextSaysWhichSavesWereLost) {
  static const struct {
    std::vector<std::string> messages;
    // What start 2 finds decides the wording. The count and crc that start 1 found (2, 0xa) mean
    // that all 12 passes saved since are gone. After pass 57 was saved, a log of 50 has lost
    // passes; one of 60 only shows saves that the capture has no lines for.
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

TEST(ConsoleReportTest, Amounts) {
  EXPECT_EQ(ByteAmount(999), "999 bytes");
  // Units step by 1000, not 1024: 3964928000 bytes are 3.96 GB, rounded to one decimal.
  EXPECT_EQ(ByteAmount(3964928000), "4.0 GB");
  EXPECT_EQ(ByteAmount(INT64_MAX), "9.2 EB");
  EXPECT_EQ(ByteRate(20737071), "20.7 MB/s");
}

}  // namespace

// Each kind of failure line counted as itself, in the start's text: two
// err lines, one read err and one exception, before and after a pass line.
TEST(ConsoleReportTest, FailureLinesCountedByKind) {
  TestDir dir;
  // The failure lines of pass 1 go with its pass line; those of pass 2, which no pass line covers,
  // stay with the start. The total has to add both groups.
  const ConsoleReport r =
      Report(dir, "kinds.console",
             {StartMessage(0, 0), "pass 1: NF test err: 900 (No space left on device)", "pass 1: NF test read err: 4",
              PassMessage(1, 1, true, 1000, 10, 5, 1, 1), "pass 2: NF test exception: 7",
              "pass 2: NF test err: 0 (Read-only file system)"});
  const std::string text = ConsoleText(r);
  EXPECT_NE(text.find("    failure lines: 2 err, 1 read err, 1 exception\n"), std::string::npos) << text;
}
