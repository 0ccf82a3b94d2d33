/*
 * Checks the case lines as a whole: a run log is written to a settings file, ReportFile reads it,
 * and the full output of CaseLines is compared as one string, so order, spacing and the closing
 * newline count too. CasePrefix is tested apart on literal paths, which need no file.
 */
#include "report/case_report.h"

#include <gtest/gtest.h>

#include <string>

#include "test_dir.h"

namespace {

TEST(CaseReportTest, CasesOfOneFile) {
  // A failure entry belongs to the pass whose total follows it: in the second row, read err 40
  // stands between totals 1 and 2, so it is pass 2's.
  static const struct {
    const char* name;
    const char* contents;  // nullptr: no file
    const char* cases;
  } cases[] = {
      {"clean run", "[RUN]\n000 = NF Test Times: 1\n001 = NF Test Times: 2\n",
       "passes pass 2 passes\noutliers pass 0 outliers\nverdict pass\n"},
      {"tmpfs: a block of pass 2 read back wrong",
       "[RUN]\n000 = NF Test Times: 1\n0001 = NF test read err: 40\n002 = NF Test Times: 2\n003 = NF Test Times: 3\n",
       "passes pass 3 passes\npass-2-read-err-block-40 fail\noutliers fail 1 outliers\nverdict fail\n"},
      // The usual refused block is the fill's end at the reserve, not a failure.
      {"ext4: every pass refused at the reserve, one far below",
       "[RUN]\n0000 = NF test err: 13753\n001 = NF Test Times: 1\n0002 = NF test err: 13751\n003 = NF Test Times: 2\n"
       "0004 = NF test err: 512\n005 = NF Test Times: 3\n",
       "passes pass 3 passes\npass-3-err-block-512 fail\nerr-entries pass 2 entries\noutliers fail 1 outliers\n"
       "verdict fail\n"},
      {"ext4: every pass refused at the reserve",
       "[RUN]\n0000 = NF test err: 13753\n001 = NF Test Times: 1\n0002 = NF test exception: 13751\n"
       "003 = NF Test Times: 2\n0004 = NF test err: 13752\n005 = NF Test Times: 3\n",
       "passes pass 3 passes\npass-2-exception-block-13751 fail\nerr-entries pass 2 entries\n"
       "outliers fail 1 outliers\nverdict fail\n"},
      {"a read-only root: every open refused",
       "[RUN]\n0000 = NF test err: 0\n001 = NF Test Times: 1\n0002 = NF test err: 0\n003 = NF Test Times: 2\n",
       "passes pass 2 passes\npass-1-err-block-0 fail\npass-2-err-block-0 fail\noutliers fail 2 outliers\n"
       "verdict fail\n"},
      {"a run that completed no pass", "[RUN]\n0000 = NF test err: 0\n",
       "passes fail 0 passes\npass-1-err-block-0 fail\noutliers fail 2 outliers\nverdict fail\n"},
      {"no entry 0", "[RUN]\n001 = NF Test Times: 2\n", "passes fail 0 passes\noutliers skip\nverdict fail\n"},
      {"no run log", "[app]\nk = v\n", "passes fail 0 passes\noutliers skip\nverdict fail\n"},
      {"missing", nullptr, "passes fail 0 passes\noutliers skip\nverdict fail\n"},
  };
  for (const auto& c : cases) {
    // Made inside the loop, so that the row without contents does not meet the s.ini of the row
    // before.
    TestDir dir;
    if (c.contents != nullptr) WriteFile(dir.Path("s.ini"), c.contents);
    EXPECT_EQ(CaseLines({ReportFile(dir.Path("s.ini"))}), c.cases) << c.name;
  }
}

TEST(CaseReportTest, ADaysRunOnExt4FoldsItsEntriesAtTheReserveIntoOneCase) {
  // 3000 passes, each refused at the reserve, but pass 1234 far below it.
  std::string log = "[RUN]\n";
  // The longest pair of lines, at pass 3000, takes 53 characters and the terminator; snprintf
  // would silently cut a longer one.
  char line[64];
  for (int p = 1; p <= 3000; ++p) {
    // Each pass takes two consecutive entries, the refusal first: pass 1 gives 0 and 1, pass 1234
    // gives 2466 and 2467. The usual block wavers between 13750 and 13752, so an equal block is
    // not what makes an entry usual.
    snprintf(line, sizeof line, "%04d = NF test err: %d\n%03d = NF Test Times: %d\n", 2 * (p - 1),
             p == 1234 ? 100 : 13750 + p % 3, 2 * p - 1, p);
    log += line;
  }
  TestDir dir;
  WriteFile(dir.Path("s.ini"), log);
  EXPECT_EQ(CaseLines({ReportFile(dir.Path("s.ini"))}),
            "passes pass 3000 passes\npass-1234-err-block-100 fail\nerr-entries pass 2999 entries\n"
            "outliers fail 1 outliers\nverdict fail\n");
}

TEST(CaseReportTest, SeveralFilesArePrefixedAndJudgedTogether) {
  TestDir dir;
  WriteFile(dir.Path("clean.ini"), "[RUN]\n000 = NF Test Times: 1\n");
  WriteFile(dir.Path("lost.ini"), "[RUN]\n0000 = NF test read err: 7\n001 = NF Test Times: 1\n");
  const std::string a = CasePrefix(1, dir.Path("clean.ini")), b = CasePrefix(2, dir.Path("lost.ini"));
  // The last verdict has no prefix and covers both files: lost.ini alone fails it, though
  // clean.ini passes.
  EXPECT_EQ(CaseLines({ReportFile(dir.Path("clean.ini")), ReportFile(dir.Path("lost.ini"))}),
            a + "passes pass 1 passes\n" + a + "outliers pass 0 outliers\n" + a + "verdict pass\n" + b +
                "passes pass 1 passes\n" + b + "pass-1-read-err-block-7 fail\n" + b + "outliers fail 1 outliers\n" + b +
                "verdict fail\nverdict fail\n");
}

TEST(CaseReportTest, PrefixesHoldOnlyNameCharacters) {
  // Replacement goes byte by byte, so the two bytes of a UTF-8 letter become two underscores. In
  // the last row only the final 32 characters remain, from "1234/" on; the index and the dashes
  // around the path are not counted in them.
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

}  // namespace
