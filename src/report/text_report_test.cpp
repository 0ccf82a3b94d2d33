/*
 * Checks the text output end to end: each test writes small settings files into a directory, loads
 * them through ReportFile and compares the rendered text. RunWith supplies the same short run each
 * time, so only the failure entry differs between cases.
 */
#include "report/text_report.h"

#include <gtest/gtest.h>

#include <string>

#include "test_dir.h"

namespace {

// A run of three passes whose second has the failure entry `entry` (entry 1).
std::string RunWith(const char* entry) {
  // The failure takes entry 1, between pass 1 at entry 0 and pass 2 at entry 2, which is why the
  // tests expect it in pass 2.
  return std::string("[RUN]\n000 = NF Test Times: 1\n") + entry + "\n002 = NF Test Times: 2\n003 = NF Test Times: 3\n";
}

TEST(TextReportTest, EachFailureKindIsCountedAndListed) {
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
    // Heading and entry are matched as one string, so finding the entry in the failure list above
    // is not enough.
    EXPECT_NE(text.find(std::string("  outliers: 1\n    ") + c.listed + ": " + c.reason + "\n"), std::string::npos)
        << text;
  }
}

TEST(TextReportTest, TheRackTableCountsReadErrsInTheLastColumn) {
  TestDir dir;
  WriteFile(dir.Path("a.ini"), RunWith("0001 = NF test read err: 40"));
  WriteFile(dir.Path("b.ini"), RunWith("0001 = NF test err: 9"));
  const std::string a = dir.Path("a.ini"), b = dir.Path("b.ini");
  // The paths differ in one letter, so one padding fits all rows: "FILE" fills 4 characters of the
  // path's width. c.ini is never written, so its row carries the open error instead of figures.
  EXPECT_EQ(TextTable({ReportFile(a), ReportFile(b), ReportFile(dir.Path("c.ini"))}),
            "FILE" + std::string(a.size() - 4, ' ') +
                "   PASSES FAILURES    USUAL OUTLIERS  EARLIER AMBIGUOUS READ-ERR\n" + a +
                "        3        1        -        1        0         0        1\n" + b +
                "        3        1        -        1        0         0        0\n" + dir.Path("c.ini") +
                " cannot open: No such file or directory\n");
}

}  // namespace
