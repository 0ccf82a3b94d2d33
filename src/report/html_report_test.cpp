/*
 * Checks the HTML page built from settings files and console captures: input shows as text,
 * nothing is loaded from elsewhere, and a long run stays small. Settings files are written to a
 * test directory and read by ReportFile, while Capture builds its report from a string in memory.
 * The checks search the finished page for pieces of markup, so they depend on its class names and
 * attributes.
 */
#include "report/html_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_dir.h"

namespace {

ConsoleReport Capture(const std::string& path, const std::string& text) {
  ConsoleReport r;
  r.capture = ReadConsoleText(text);
  // Set after the read, which replaces the whole capture, and before the assessment, which takes
  // the capture as it then stands.
  r.capture.path = path;
  r.assessment = AssessCapture(r.capture);
  return r;
}

const char kStart[] =
    "[    1.000000] nftest: started: run log in /qzAppSU.ini, filling /; the run log held 0 passes (crc 00000000)\n";

std::string PassLine(int pass, int bad) {
  return "[   " + std::to_string(pass + 1) + ".000000] nftest: pass " + std::to_string(pass) +
         " saved: 5000 blocks of 4096 bytes written in 1.0 s, read back in 0.5 s, " + std::to_string(bad) +
         " bad; run log crc 00000001\n";
}

TEST(HtmlReportTest, WhatFilesAndCapturesHoldShowsAsTextNeverAsMarkup) {
  TestDir dir;
  const std::string name = dir.Path("board<i>7</i>.ini");
  WriteFile(name, "[RUN]\n0000 = NF test read err: 3\n001 = NF Test Times: 1\n");
  const std::vector<FileReport> files = {ReportFile(name), ReportFile(dir.Path("<b>missing</b>.ini"))};
  const std::vector<ConsoleReport> consoles = {
      Capture(dir.Path("board<i>7</i>.console"),
              std::string(kStart) + "[    1.500000] nftest: pass 1: NF test read err: 3 (<script>alert(1)</script>)\n" +
                  PassLine(1, 1))};
  const std::string page = HtmlReport(files, consoles, nullptr, "/sys");
  // The page's own markup must do without these three tags too, or the searches would find it;
  // "<b>" with its bracket does not match <body>.
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("<i>"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  // The escaped forms must be there as well: a page that dropped the names would pass the checks
  // above.
  EXPECT_NE(page.find("board&lt;i&gt;7&lt;/i&gt;"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos) << page;
  EXPECT_NE(page.find("&lt;b&gt;missing&lt;/b&gt;"), std::string::npos);
  // One board of the file and the capture, the unreadable file another.
  EXPECT_NE(page.find("nftest rack: 2 boards"), std::string::npos);
}

TEST(HtmlReportTest, APageStandsAlone) {
  TestDir dir;
  WriteFile(dir.Path("a.ini"), "[RUN]\n0000 = NF test err: 9\n001 = NF Test Times: 1\n");
  // Empty, not null: the page then says that no eMMC was found.
  const std::vector<EmmcHealth> storage;
  const std::string page = HtmlReport({ReportFile(dir.Path("a.ini"))}, {}, &storage, "/sys");
  // Only absolute links are refused by the last entry; an href to a place within the page may
  // stay.
  for (const char* outside : {"<script", "<link", "<img", "<iframe", "@import", "@font-face", "url(", "src=", "href=\"http"}) {
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  }
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(page.find("storage: no eMMC in /sys/block"), std::string::npos);
}

// A board of 10,000 passes whose medium fails in most of them: its section
// keeps a mark for every failing column and stays small.
TEST(HtmlReportTest, ALongFailingRunStaysSmall) {
  TestDir dir;
  std::string run = "[RUN]\n", console = kStart;
  int entry = 0;
  for (int p = 1; p <= 10000; ++p) {
    // Every second pass from 3002 on fails, 3500 in all.
    const bool fails = p > 3000 && p % 2 == 0;
    char key[16];
    snprintf(key, sizeof key, "%04d", entry++);
    run += std::string(key) + " = NF test err: " + std::to_string(fails ? 100 + p % 50 : 13753) + "\n";
    snprintf(key, sizeof key, "%03d", entry++);
    run += std::string(key) + " = NF Test Times: " + std::to_string(p) + "\n";
    // Must come before the pass's own line: a failure line for a pass already covered is taken as
    // proof of a new boot.
    if (fails) console += "[    1.000000] nftest: pass " + std::to_string(p) + ": NF test read err: 7 (data differs)\n";
    console += PassLine(p, fails ? 3 : 0);
  }
  WriteFile(dir.Path("long.ini"), run);
  const std::string page =
      HtmlReport({ReportFile(dir.Path("long.ini"))}, {Capture(dir.Path("long.console"), console)}, nullptr, "/sys");
  // About 14 bytes for each failing pass, so the page cannot give every one its own element.
  EXPECT_LT(page.size(), 50000u);
  EXPECT_NE(page.find("class=\"mark read-err\" data-passes=\"3002 "), std::string::npos);
  EXPECT_NE(page.find("class=\"mark err\" data-passes=\"3002 "), std::string::npos);
}

}  // namespace
