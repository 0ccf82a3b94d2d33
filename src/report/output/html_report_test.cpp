#include "html_report.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "wear_fixture.h"
#include "test_dir.h"

namespace {

ConsoleReport Capture(const std::string& path, const std::string& text) {
  ConsoleReport r;
  r.capture = ReadConsoleText(text);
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

// The elements that the page itself writes; anything else came from an input.
std::set<std::string> Elements(const std::string& page) {
  std::set<std::string> names;
  for (size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1)) {
    size_t end = at + 1;
    if (end < page.size() && page[end] == '/') ++end;
    const size_t start = end;
    while (end < page.size() && (isalnum(static_cast<unsigned char>(page[end])) || page[end] == '!')) ++end;
    names.insert(page.substr(start, end - start));
  }
  return names;
}

TEST(HtmlReportTest, WhatFilesAndCapturesHoldShowsAsTextNeverAsMarkup) {
  TestDir dir;
  // A file name holds no '/': the markup's closing tags go into a directory's name.
  mkdir(dir.Path("board<i>7<").c_str(), 0700);
  const std::string name = dir.Path("board<i>7</i>.ini");
  WriteFile(name, "[RUN]\n0000 = NF test read err: 3\n001 = NF Test Times: 1\n");
  const std::string quoted = dir.Path("q\" onmouseover=\"x\" '.ini");
  WriteFile(quoted, "[RUN]\n000 = NF Test Times: 1\n");
  const std::vector<FileReport> files = {ReportFile(name), ReportFile(quoted), ReportFile(dir.Path("<b>missing.ini"))};
  const std::vector<ConsoleReport> consoles = {
      Capture(dir.Path("board<i>7</i>.console"),
              std::string(kStart) + "[    1.500000] nftest: pass 1: NF test read err: 3 (<script>alert(1)</script>)\n" +
                  PassLine(1, 1)),
      Capture(dir.Path("<svg onload=x>.console"),
              std::string(kStart) + "[    1.500000] nftest: pass 1: NF test exception: 3 (</title><img src=x>)\n" +
                  PassLine(1, 0))};
  const std::string page = HtmlReport(files, consoles, nullptr, "/sys");
  const std::set<std::string> own = {"!DOCTYPE", "html", "head", "meta", "title", "style", "body", "h1", "h2", "h3",
                                     "p", "span", "div", "br", "a", "table", "thead", "tbody", "tr", "th", "td",
                                     "section", "aside", "pre", "svg", "text", "rect", "line", "polyline", "circle",
                                     "path"};
  for (const std::string& element : Elements(page)) EXPECT_EQ(own.count(element), 1u) << "<" << element;
  EXPECT_EQ(page.find("onmouseover=\""), std::string::npos);
  EXPECT_EQ(page.find("<svg onload"), std::string::npos);
  EXPECT_NE(page.find("board&lt;i&gt;7&lt;/i&gt;"), std::string::npos);
  EXPECT_NE(page.find("q&quot; onmouseover=&quot;x&quot; &#39;"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos) << page;
  EXPECT_NE(page.find("&lt;/title&gt;&lt;img src=x&gt;"), std::string::npos);
  EXPECT_NE(page.find("&lt;b&gt;missing.ini"), std::string::npos);
  // The file and the capture of one name are one board; the others a board each.
  EXPECT_NE(page.find("nftest rack: 4 boards"), std::string::npos);
  // No storage read: a note says so, and no board shows this machine's.
  EXPECT_NE(page.find("No eMMC health"), std::string::npos);
  EXPECT_EQ(page.find("<h3>eMMC health</h3>"), std::string::npos);
}

TEST(HtmlReportTest, APageStandsAlone) {
  TestDir dir;
  WriteFile(dir.Path("a.ini"), "[RUN]\n0000 = NF test err: 9\n001 = NF Test Times: 1\n");
  const std::vector<EmmcHealth> storage;
  const std::string page = HtmlReport({ReportFile(dir.Path("a.ini"))}, {}, &storage, "/sys");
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
    const bool fails = p > 3000 && p % 2 == 0;
    char key[16];
    snprintf(key, sizeof key, "%04d", entry++);
    run += std::string(key) + " = NF test err: " + std::to_string(fails ? 100 + p % 50 : 13753) + "\n";
    snprintf(key, sizeof key, "%03d", entry++);
    run += std::string(key) + " = NF Test Times: " + std::to_string(p) + "\n";
    if (fails) {
      console += "[   " + std::to_string(p) + ".500000] nftest: pass " + std::to_string(p) +
                 ": NF test read err: 7 (data differs)\n";
    }
    console += PassLine(p, fails ? 3 : 0);
  }
  WriteFile(dir.Path("long.ini"), run);
  const std::string page =
      HtmlReport({ReportFile(dir.Path("long.ini"))}, {Capture(dir.Path("long.console"), console)}, nullptr, "/sys");
  EXPECT_LT(page.size(), 50000u);
  EXPECT_NE(page.find("class=\"mark read-err\" data-passes=\"3002 "), std::string::npos);
  EXPECT_NE(page.find("class=\"mark err\" data-passes=\"3002 "), std::string::npos);
}

TEST(HtmlReportTest, EachRowGivesItsThroughputAndASlowBoardItsWarning) {
  // Two boards at 20.5 MB/s (5000 blocks of 4096 bytes in 1.0 s) and one at 2.0.
  std::string quick = kStart, slow = kStart;
  for (int p = 1; p <= 3; ++p) {
    quick += PassLine(p, 0);
    slow += "[   " + std::to_string(p + 1) + ".000000] nftest: pass " + std::to_string(p) +
            " saved: 5000 blocks of 4096 bytes written in 10.0 s, read back in 0.5 s, 0 bad; run log crc 00000001\n";
  }
  const std::string page =
      HtmlReport({}, {Capture("a.console", quick), Capture("slow.console", slow), Capture("b.console", quick)}, nullptr,
                 "/sys");
  // Worst first: the slow board, though it passes, leads those that pass.
  const size_t row = page.find("<tr class=\"pass\" id=\"row-2\" data-board=\"slow\" data-verdict=\"pass\" data-warnings=\"slow\">");
  ASSERT_NE(row, std::string::npos) << page;
  EXPECT_LT(row, page.find("id=\"row-1\""));
  const std::string slowRow = page.substr(row, page.find("</tr>", row) - row);
  EXPECT_NE(slowRow.find("<span class=\"warning slow\">slow</span>"), std::string::npos) << slowRow;
  EXPECT_NE(slowRow.find("slow: write 2.0 MB/s, below half the rack&#39;s median of 20.5 MB/s"), std::string::npos)
      << slowRow;
  EXPECT_NE(slowRow.find("<span class=\"rate\">2.0 MB/s</span>"), std::string::npos) << slowRow;
  EXPECT_NE(slowRow.find("<span class=\"rate\">41.0 MB/s</span>"), std::string::npos) << slowRow;
  EXPECT_NE(page.find("data-board=\"a\" data-verdict=\"pass\" data-warnings=\"\">"), std::string::npos);
  // The sparklines share the rack's scale: the slow one's line lies low.
  const auto sparkY = [&page](size_t from) {
    const size_t at = page.find("<polyline class=\"series\" points=\"", from);
    const std::string points = page.substr(at, page.find("\"/>", at) - at);
    return std::stoi(points.substr(points.find(',') + 1));
  };
  EXPECT_GT(sparkY(row), sparkY(page.find("id=\"row-1\"")) + 10);
}

// A second boot that says nothing the first did not (it found the run log
// as the first did, and stopped): read as a boot, which keeps the lost
// save; the page says the start is undecided.
TEST(HtmlReportTest, AnUndecidedStartShowsBesideItsLostSave) {
  const std::string boot = "[    0.000000] Linux version 6.1.0-28-armmp (debian-kernel@lists.debian.org) #1 SMP\n";
  const std::string page =
      HtmlReport({}, {Capture("lost.console", boot + kStart + PassLine(1, 0) + boot + kStart)}, nullptr, "/sys");
  EXPECT_NE(page.find("1 start undecided (an earlier start listed again, or a boot of its own: read as a start)"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("1 lost save (1 passes, 1 undecided)"), std::string::npos) << page;
}

// The page: the worn warning beside the verdict (which stays pass), the
// wear charts and figures of a board that has them, none for one without,
// and the card models' table.
TEST(HtmlReportTest, WearOnThePage) {
  const MediumWear urgent = Urgent();
  std::vector<ConsoleReport> consoles = {Worn("worn.console", "8GTF4R", &urgent), Worn("fine.console", "8GTF4R"),
                                         Worn("bad.console", "SD16G", nullptr, true)};
  ConsoleReport plain = Worn("plain.console", "X");
  plain.capture.starts[0].mediumKnown = false;
  for (ConsolePassLine& l : plain.capture.starts[0].passLines) l.wear = MediumWear();
  plain.wear = LedgerOf(plain.capture);
  consoles.push_back(plain);
  const std::string page = HtmlReport({}, consoles, nullptr, "/sys");
  const auto section = [&page](const char* board) {
    const size_t from = page.find(std::string("data-board=\"") + board + "\"><h2>");
    return from == std::string::npos ? std::string() : page.substr(from, page.find("</section>", from) - from);
  };
  const std::string worn = section("worn"), fine = section("fine"), none = section("plain");
  EXPECT_NE(worn.find("<span class=\"verdict pass\">pass</span> <span class=\"warning worn\""), std::string::npos) << worn;
  EXPECT_EQ(fine.find("warning worn"), std::string::npos);
  for (const char* chart : {"data-chart=\"life\"", "data-chart=\"temperature\"", "<aside class=\"wear\"><h3>wear</h3>",
                            "class=\"event life-step\""}) {
    EXPECT_NE(fine.find(chart), std::string::npos) << chart;
    EXPECT_EQ(none.find(chart), std::string::npos) << chart;
  }
  EXPECT_EQ(fine.find("data-chart=\"ubi-max-ec\""), std::string::npos);
  EXPECT_NE(page.find(", 1 <span class=\"warning worn\">worn</span>"), std::string::npos);
  // The models: SD16G's board reached its first bad block at 5 GB, 8GTF4R's two have none.
  const size_t models = page.find("<table class=\"models\">");
  ASSERT_NE(models, std::string::npos);
  const size_t sd = page.find("data-model=\"manfid 0x000015, oemid 0x0100, name SD16G\"", models);
  const size_t emmc = page.find("data-model=\"manfid 0x000015, oemid 0x0100, name 8GTF4R\"", models);
  EXPECT_LT(sd, emmc);
  EXPECT_NE(page.find("<td class=\"num\">5 GB<div class=\"why\">1 of 1 reached</div></td>", sd), std::string::npos);
  EXPECT_NE(page.find("<td>worn, fine</td><td class=\"num\">not reached<div class=\"why\">0 of 2 reached</div>", emmc),
            std::string::npos);
  EXPECT_NE(page.find("No model (the capture has no medium line, or its medium no identity): plain."), std::string::npos);
}

}  // namespace
