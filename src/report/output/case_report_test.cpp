/*
 * Holds the text of the report's test cases to exact strings. Settings files are written into a
 * fresh TestDir and read by ReportFile; captures are either written as a log and read by
 * ReportCapture, or built in memory from ReadConsoleText, a path set by hand and AssessCapture.
 * Most tests compare the whole of what CaseLines returns, so the order of the cases, the single
 * spaces and the last newline all count. The wear test looks for runs of lines instead, then
 * parses each line by itself.
 */
#include "case_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>

#include "console_fixture.h"
#include "wear_fixture.h"
#include "test_dir.h"

namespace {

// A lone input's names carry no prefix and no overall verdict follows its own. The last rows hold
// two rules that are easy to lose: a run with an entry but no completed pass counts one outlier
// more than its entries (1 entry, 2 outliers), and a log that lacks entry 0 reads like no run log
// at all, with "outliers skip" and a failing verdict.
TEST(CaseReportTest, CasesOfOneFile) {
  static const struct {
    const char* name;
    const char* contents;  // nullptr: no file
    const char* cases;
  } cases[] = {
      {"clean run", "[RUN]\n000 = NF Test Times: 1\n001 = NF Test Times: 2\n",
       "passes pass 2 passes\noutliers pass 0 outliers\nverdict pass\n"},
      {"tmpfs: a block of pass 2 read back wrong",
       "[RUN]\n000 = NF Test Times: 1\n0001 = NF test read err: 40\n002 = NF Test Times: 2\n003 = NF Test Times: 3\n",
       "passes pass 3 passes\nread-err-outliers fail 1 entries\nfirst-failure-pass fail 2 pass\n"
       "first-failure-block fail 40 block\noutliers fail 1 outliers\nverdict fail\n"},
      // The usual refused block is the fill's end at the reserve, not a failure.
      {"ext4: every pass refused at the reserve, one far below",
       "[RUN]\n0000 = NF test err: 13753\n001 = NF Test Times: 1\n0002 = NF test err: 13751\n003 = NF Test Times: 2\n"
       "0004 = NF test err: 512\n005 = NF Test Times: 3\n",
       "passes pass 3 passes\nerr-outliers fail 1 entries\nfirst-failure-pass fail 3 pass\n"
       "first-failure-block fail 512 block\nerr-entries pass 2 entries\noutliers fail 1 outliers\nverdict fail\n"},
      {"ext4: every pass refused at the reserve",
       "[RUN]\n0000 = NF test err: 13753\n001 = NF Test Times: 1\n0002 = NF test exception: 13751\n"
       "003 = NF Test Times: 2\n0004 = NF test err: 13752\n005 = NF Test Times: 3\n",
       "passes pass 3 passes\nexception-outliers fail 1 entries\nfirst-failure-pass fail 2 pass\n"
       "first-failure-block fail 13751 block\nerr-entries pass 2 entries\noutliers fail 1 outliers\nverdict fail\n"},
      {"a read-only root: every open refused",
       "[RUN]\n0000 = NF test err: 0\n001 = NF Test Times: 1\n0002 = NF test err: 0\n003 = NF Test Times: 2\n",
       "passes pass 2 passes\nerr-outliers fail 2 entries\nfirst-failure-pass fail 1 pass\n"
       "first-failure-block fail 0 block\noutliers fail 2 outliers\nverdict fail\n"},
      {"a run that completed no pass", "[RUN]\n0000 = NF test err: 0\n",
       "passes fail 0 passes\nerr-outliers fail 1 entries\nfirst-failure-pass fail 1 pass\n"
       "first-failure-block fail 0 block\noutliers fail 2 outliers\nverdict fail\n"},
      {"no entry 0", "[RUN]\n001 = NF Test Times: 2\n", "passes fail 0 passes\noutliers skip\nverdict fail\n"},
      {"no run log", "[app]\nk = v\n", "passes fail 0 passes\noutliers skip\nverdict fail\n"},
      {"missing", nullptr, "passes fail 0 passes\noutliers skip\nverdict fail\n"},
  };
  // Each row gets a directory of its own. With a shared one, the "missing" row, which writes
  // nothing, would find the s.ini of the row before it and be judged by that.
  for (const auto& c : cases) {
    TestDir dir;
    if (c.contents != nullptr) WriteFile(dir.Path("s.ini"), c.contents);
    EXPECT_EQ(CaseLines({ReportFile(dir.Path("s.ini"))}), c.cases) << c.name;
  }
}

TEST(CaseReportTest, ADaysRunOnExt4FoldsItsEntriesAtTheReserveIntoOneCase) {
  // 3000 passes, each refused at the reserve, but pass 1234 far below it.
  std::string log = "[RUN]\n";
  char line[64];
  // Pass p writes entries 2(p-1) and 2p-1, so the numbers run on from 0 without a gap: pass 1234
  // has entries 2466 and 2467. The blocks lie between 13750 and 13752 except for that pass's 100,
  // which leaves 2999 of the 3000 entries as ordinary ones.
  for (int p = 1; p <= 3000; ++p) {
    // The longest pair of lines, that of pass 3000, takes 53 characters, which fits `line` with
    // its end. More passes or longer messages need a larger buffer, or snprintf cuts the text and
    // the entries run together.
    snprintf(line, sizeof line, "%04d = NF test err: %d\n%03d = NF Test Times: %d\n", 2 * (p - 1),
             p == 1234 ? 100 : 13750 + p % 3, 2 * p - 1, p);
    log += line;
  }
  TestDir dir;
  WriteFile(dir.Path("s.ini"), log);
  EXPECT_EQ(CaseLines({ReportFile(dir.Path("s.ini"))}),
            "passes pass 3000 passes\nerr-outliers fail 1 entries\nfirst-failure-pass fail 1234 pass\n"
            "first-failure-block fail 100 block\nerr-entries pass 2999 entries\noutliers fail 1 outliers\nverdict fail\n");
}

TEST(CaseReportTest, ADyingCardsThousandsOfReadErrsFoldIntoCasesNamedTheSameInEveryJob) {
  // A card that fails reads from pass 1 on, at blocks that differ from job
  // to job: its cases' names hold neither passes nor blocks.
  for (const int firstBlock : {101, 977}) {
    // Both rounds expect the same text but for one measurement, the first failure's block: pass 1
    // adds 1 % 50 = 1, so it is 102 in the first round and 978 in the second. A name that took up
    // a block or a pass would make a round fail.
    std::string log = "[RUN]\n";
    char line[64];
    for (int p = 1; p <= 5003; ++p) {
      snprintf(line, sizeof line, "%04d = NF test read err: %d\n%03d = NF Test Times: %d\n", 2 * (p - 1),
               firstBlock + p % 50, 2 * p - 1, p);
      log += line;
    }
    TestDir dir;
    WriteFile(dir.Path("s.ini"), log);
    // No "read-err-entries" case is expected: unlike refused blocks at the reserve, read errs have
    // no usual place that would excuse them, so all 5003 count as outliers.
    EXPECT_EQ(CaseLines({ReportFile(dir.Path("s.ini"))}),
              "passes pass 5003 passes\nread-err-outliers fail 5003 entries\nfirst-failure-pass fail 1 pass\n"
              "first-failure-block fail " + std::to_string(firstBlock + 1) +
                  " block\noutliers fail 5003 outliers\nverdict fail\n");
  }
}

TEST(CaseReportTest, SeveralInputsArePrefixedByTheirBoardsAndJudgedTogether) {
  TestDir dir;
  // The directory has to exist before clean.ini is written into it. It also shows that the prefix
  // comes from the base name alone: the cases begin with "clean-", not with "rack".
  mkdir(dir.Path("rack").c_str(), 0700);
  WriteFile(dir.Path("rack/clean.ini"), "[RUN]\n000 = NF Test Times: 1\n");
  WriteFile(dir.Path("lost.ini"), "[RUN]\n0000 = NF test read err: 7\n001 = NF Test Times: 1\n");
  // This capture is built from text, so its path must be set by hand: CaseLines takes the board's
  // name "clean" from it, and the test writes no file there. Its one message is not the program's,
  // hence the failing console-passes and the skipped lost-saves.
  ConsoleReport capture;
  capture.capture = ReadConsoleText("[    1.000000] usb 1-1: new device\n");
  capture.capture.path = "logs/clean.console";
  capture.assessment = AssessCapture(capture.capture);
  const std::string cases =
      CaseLines({ReportFile(dir.Path("rack/clean.ini")), ReportFile(dir.Path("lost.ini"))}, {capture});
  // A board's settings file and capture share its name: their cases' names differ.
  EXPECT_EQ(cases,
            "clean-passes pass 1 passes\nclean-outliers pass 0 outliers\nclean-verdict pass\n"
            "lost-passes pass 1 passes\nlost-read-err-outliers fail 1 entries\nlost-first-failure-pass fail 1 pass\n"
            "lost-first-failure-block fail 7 block\nlost-outliers fail 1 outliers\nlost-verdict fail\n"
            "clean-console-passes fail 0 passes\nclean-lost-saves skip\nclean-console-verdict fail\nverdict fail\n");
}

// Prefixes by place are used only where they are needed: the two files of one base name get
// theirs, while board.ini beside them keeps the plain "board-".
TEST(CaseReportTest, InputsOfOneNameArePrefixedByTheirPlace) {
  TestDir dir;
  mkdir(dir.Path("a").c_str(), 0700);
  mkdir(dir.Path("b").c_str(), 0700);
  WriteFile(dir.Path("a/qzAppSU.ini"), "[RUN]\n000 = NF Test Times: 1\n");
  // The log's entry 0 names pass 2, not pass 1. Such a log is expected to count no passes and to
  // skip its outliers, as one with no entry 0 does.
  WriteFile(dir.Path("b/qzAppSU.ini"), "[RUN]\n000 = NF Test Times: 2\n");
  WriteFile(dir.Path("board.ini"), "[RUN]\n000 = NF Test Times: 1\n");
  // The test directory's path is part of these prefixes, so they are worked out by CasePrefix here
  // and not spelled out. What CasePrefix itself returns is held to literal strings in
  // PrefixesHoldOnlyNameCharacters.
  const std::string a = CasePrefix(1, dir.Path("a/qzAppSU.ini")), b = CasePrefix(2, dir.Path("b/qzAppSU.ini"));
  EXPECT_EQ(CaseLines({ReportFile(dir.Path("a/qzAppSU.ini")), ReportFile(dir.Path("b/qzAppSU.ini")),
                       ReportFile(dir.Path("board.ini"))}),
            a + "passes pass 1 passes\n" + a + "outliers pass 0 outliers\n" + a + "verdict pass\n" + b +
                "passes fail 0 passes\n" + b + "outliers skip\n" + b + "verdict fail\n" +
                "board-passes pass 1 passes\nboard-outliers pass 0 outliers\nboard-verdict pass\nverdict fail\n");
  // Names that would make one case's name of two (the settings file
  // x-console.ini's "passes" and the capture x.console's "console-passes"):
  // every input by its place.
  WriteFile(dir.Path("x-console.ini"), "[RUN]\n000 = NF Test Times: 1\n");
  ConsoleReport capture;
  capture.capture = ReadConsoleText("[    1.000000] usb 1-1: new device\n");
  capture.capture.path = "x.console";
  capture.assessment = AssessCapture(capture.capture);
  // Two inputs of different types don't clash by board name, yet "x-console-" with "passes" and
  // "x-" with "console-passes" both give "x-console-passes". The capture's place is 2 because
  // files are counted first, and its name keeps both parts: "2-x.console-" and then
  // "console-passes".
  EXPECT_EQ(CaseLines({ReportFile(dir.Path("x-console.ini"))}, {capture}),
            CasePrefix(1, dir.Path("x-console.ini")) + "passes pass 1 passes\n" + CasePrefix(1, dir.Path("x-console.ini")) +
                "outliers pass 0 outliers\n" + CasePrefix(1, dir.Path("x-console.ini")) + "verdict pass\n" +
                "2-x.console-console-passes fail 0 passes\n2-x.console-lost-saves skip\n"
                "2-x.console-console-verdict fail\nverdict fail\n");
}

TEST(CaseReportTest, PrefixesHoldOnlyNameCharacters) {
  // The fourth row shows that bytes are replaced, not characters: the two bytes of one UTF-8
  // letter become two underscores. The last row shows the cut: "1234/boards/board-07/qzAppSU.ini"
  // is exactly 32 characters long, so the slash before it falls away and the index is followed
  // directly by "1234".
  static const struct {
    size_t index;
    const char* path;
    const char* prefix;
  } cases[] = {
      {1, "board07.ini", "1-board07.ini-"},
      {2, "rack/board08/qzAppSU.ini", "2-rack_board08_qzAppSU.ini-"},
      {3, "/qzAppSU.ini", "3-_qzAppSU.ini-"},
      {4, "a b\tc:d\xc3\xbc-e_f", "4-a_b_c_d__-e_f-"},
      {10, "/var/lib/lava/dispatcher/tmp/1234/boards/board-07/qzAppSU.ini", "10-1234_boards_board-07_qzAppSU.ini-"},
  };
  for (const auto& c : cases) EXPECT_EQ(CasePrefix(c.index, c.path), c.prefix) << c.path;
}


// The report on a capture of `messages` written to `dir`.
ConsoleReport Report(const TestDir& dir, const std::string& name, const std::vector<std::string>& messages) {
  // The messages go through a file here, so the report carries a path whose base name can serve as
  // a prefix: "c.txt" gives "c-" in the test of settings files and captures together.
  WriteFile(dir.Path(name), Dmesg(messages));
  return ReportCapture(dir.Path(name));
}

TEST(CaseReportTest, CasesOfOneCapture) {
  // Each pass line here adds 4096000 bytes, so two give 8192000 while the throughput stays that of
  // one pass. The second start followed by pass 1 again is what makes a lost save. Refused writes
  // ("err") leave bad-blocks at 0, whereas two "read err" lines count as 2 bad blocks even with no
  // pass line.
  static const struct {
    const char* name;
    std::vector<std::string> messages;
    const char* cases;
    // The expected exit status: 0 where console-verdict passes, 1 where it fails, and 2 where the
    // capture has no line of the program. A start with no pass after it still gives 0, although
    // its console-passes and starts cases fail, so status and verdict can't be read off the single
    // cases.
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

TEST(CaseReportTest, SettingsFilesAndCapturesArePrefixedTogether) {
  TestDir dir;
  WriteFile(dir.Path("s.ini"), "[RUN]\n000 = NF Test Times: 1\n");
  const ConsoleReport r = Report(dir, "c.txt", {StartMessage(0, 0), PassMessage(1, 1, true, 1000, 10, 5, 0, 1)});
  // Each named by its board.
  const std::string lines = CaseLines({ReportFile(dir.Path("s.ini"))}, {r});
  EXPECT_EQ(lines.substr(0, lines.find('\n') + 1), "s-passes pass 1 passes\n");
  // The newline in front ties the match to the start of a line, so a longer name that merely ends
  // in the same words would not do.
  EXPECT_NE(lines.find("\nc-console-passes pass 1 passes\n"), std::string::npos) << lines;
  // The text sought is 14 characters long, its newline in front included. That newline tells the
  // overall verdict from the capture's own "c-console-verdict pass", which ends in the same words.
  EXPECT_EQ(lines.substr(lines.size() - 14), "\nverdict pass\n");
  // One settings file alone keeps its names as they were.
  EXPECT_EQ(CaseLines({ReportFile(dir.Path("s.ini"))}, {}), CaseLines({ReportFile(dir.Path("s.ini"))}));
}

// Each case a line "NAME RESULT MEASUREMENT UNITS" that LAVA takes; the
// worn medium fails its own case and leaves the verdict as it is.
TEST(CaseReportTest, WearCasesWithUnits) {
  const MediumWear urgent = Urgent();
  const ConsoleReport r = Worn("b.console", "8GTF4R", &urgent);
  EXPECT_EQ(ConsoleExitStatus({r}), 0) << "worn is a warning";
  const std::string cases = CaseLines({}, {r});
  // Each string holds several lines in a row, so their order is tested as well as their text. The
  // figures fit together: 11000000000 bytes on a medium of 8000000000 are 1.375 full writes, and
  // the 29000000000 bytes left of 40000000000 at 864000000000 a day take 0.034 days.
  for (const char* line : {
           "\nmedium-size pass 8000000000 bytes\nfull-writes pass 1.375 full-writes\n"
           "write-rate pass 864000000000 bytes/day\nlife-time-a pass 3 step\n"
           "life-time-a-0x01-pass pass 1 pass\nlife-time-a-0x01-bytes pass 1000000000 bytes\n",
           "\nlife-time-a-0x03-pass pass 8 pass\nlife-time-a-0x03-bytes pass 8000000000 bytes\n"
           "life-time-a-bytes-per-tenth pass 4000000000 bytes\nlife-time-a-full-writes-per-tenth pass 0.500 full-writes\n"
           "life-time-a-passes-per-tenth pass 4.000 passes\nlife-time-a-bytes-to-end pass 40000000000 bytes\n"
           "life-time-a-passes-to-end pass 40 passes\nlife-time-a-days-to-end pass 0.034 days\n"
           "life-time-b pass 1 step\n",
           "\npre-eol pass 3 level\npre-eol-warning-pass pass 11 pass\npre-eol-warning-bytes pass 11000000000 bytes\n"
           "pre-eol-urgent-pass pass 11 pass\npre-eol-urgent-bytes pass 11000000000 bytes\n"
           "temperature-lowest pass 41000 millicelsius\ntemperature-highest pass 50000 millicelsius\n"
           "medium-worn fail\nconsole-verdict pass\n",
       }) {
    EXPECT_NE(cases.find(line), std::string::npos) << line << "\nin\n" << cases;
  }
  // Every line: a LAVA name, a result, and a measurement with its unit or neither.
  size_t from = 0;
  while (from < cases.size()) {
    const size_t end = cases.find('\n', from);
    // This has to end the test, not just note a failure: with no newline left, `end` is npos, `end
    // + 1` wraps round to 0, and the loop would begin again at the first line without end.
    ASSERT_NE(end, std::string::npos);
    const std::string line = cases.substr(from, end - from);
    from = end + 1;
    char name[128], result[16], measurement[32], units[32], extra[8];
    // Each width is one less than its buffer, which leaves room for the terminating null. `extra`
    // exists to catch a fifth word: without it, a line with too many fields would still count 4.
    // Three fields, a measurement with no unit, fail the check below too.
    const int fields = sscanf(line.c_str(), "%127s %15s %31s %31s %7s", name, result, measurement, units, extra);
    EXPECT_TRUE(fields == 2 || fields == 4) << line;
    EXPECT_EQ(std::string(name).find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-"),
              std::string::npos)
        << line;
    EXPECT_LE(strlen(name), 100u) << line;
    if (fields == 4) {
      char* rest = nullptr;
      strtod(measurement, &rest);
      // strtod stops at the first character that is no part of a number, so reaching the end
      // proves that the whole field is one. "1.375" passes; "1.375GB" would leave "GB".
      EXPECT_EQ(*rest, '\0') << line;
    }
  }
  // A ledger that saw no medium and no wear gives no lines at all, not even medium-worn, so a
  // capture without wear keeps the cases the tests above expect.
  EXPECT_EQ(WearCases(WearLedger(), ""), "");
}

}  // namespace
