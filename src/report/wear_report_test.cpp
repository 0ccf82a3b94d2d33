/*
 * Builds captures in memory, runs the real assessment and ledger over them, and looks for exact
 * fragments in the text, JSON, case lines and HTML page made from them. Worn supplies a regular
 * capture whose figures can be worked out by hand, and Urgent a last pass line that turns its
 * medium worn. Each test then follows the same ledger into another output, so a change to a number
 * in Worn alters expectations in all of them.
 */
#include "report/wear_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/case_report.h"
#include "report/console_report.h"
#include "report/html_report.h"

namespace {

// Decimal, not 2^30, which is why 8 * kGB is expected as "8.0 GB" in the text and 8000000000 in
// JSON.
constexpr int64_t kGB = 1000000000;

// A capture of 10 passes of 1 GB each (100 s of writing and reading back
// a pass) on an 8 GB eMMC whose life time A moves a step every 4 passes
// (0x01, 0x02 at pass 4, 0x03 at pass 8), with the temperature; `last`
// the wear of a last pass line, 11, where given. `bad`: pass 5 reads back 2 bad blocks.
ConsoleReport Worn(const std::string& path, const char* identity, const MediumWear* last = nullptr, bool bad = false) {
  ConsoleReport r;
  // A reference into r, so filling c fills the report that is returned.
  ConsoleCapture& c = r.capture;
  c.path = path;
  c.readable = true;
  c.format = "dmesg";
  c.starts.emplace_back();
  // No further start is added after this, so the reference stays good while the pass lines are
  // appended.
  ConsoleStart& s = c.starts.back();
  s.seen = s.heldKnown = true;
  s.line = 1;
  s.mediumKnown = true;
  s.medium.device = "mmcblk0p2";
  s.medium.disk = "mmcblk0";
  s.medium.kind = MediumLine::Kind::Mmc;
  s.medium.sizeBytes = 8 * kGB;
  s.medium.fsType = "ext4";
  s.medium.manfid = "0x000015";
  s.medium.oemid = "0x0100";
  s.medium.name = identity;
  // The eleventh pass exists only where `last` is given, which also makes the dereference of
  // `last` below valid.
  for (int p = 1; p <= (last ? 11 : 10); ++p) {
    ConsolePassLine l;
    l.firstPass = l.lastPass = p;
    l.saved = true;
    l.blocks = 1000;
    // With the 1000 blocks above this makes 1 GB a pass, so the pass number is also the number of
    // GB written.
    l.blockSize = 1000000;
    // In tenths of a second: 50 s of writing and 50 s of reading back. At 100 s a pass a day holds
    // 864 passes, hence the expected 864.0 GB a day.
    l.writeTenths = l.readTenths = 500;
    l.line = static_cast<uint64_t>(p + 1);
    l.bad = bad && p == 5 ? 2 : 0;
    char step[8];
    // Integer division makes the steps: passes 1 to 3 give 0x01, 4 to 7 give 0x02, and 8 to 10
    // give 0x03.
    snprintf(step, sizeof step, "0x%02x", 1 + p / 4);
    l.wear.lifeTimeA = step;
    l.wear.lifeTimeB = "0x01";
    l.wear.preEol = "0x01";
    l.wear.temperatureKnown = true;
    // Rises by one degree a pass, from 41000 at pass 1 to 50000 at pass 10, so a temperature in
    // the output points to its pass.
    l.wear.milliCelsius = 40000 + 1000 * p;
    // Replaces the whole wear, temperature included. Urgent sets none, so the highest stays at the
    // 50000 of pass 10.
    if (p == 11) l.wear = *last;
    s.passLines.push_back(l);
  }
  r.assessment = AssessCapture(c);
  // Must follow the loop, since the ledger is worked out from the pass lines. A test that alters
  // the capture afterwards has to call LedgerOf again, as ThePage does.
  r.wear = LedgerOf(c);
  return r;
}

// Life time A stays at the 0x03 of pass 8, so pass 11 adds no step. Pre-EOL goes from 0x01
// straight to 0x03, which makes the warning and the urgent state both begin at pass 11.
MediumWear Urgent() {
  MediumWear m;
  m.lifeTimeA = "0x03";
  m.lifeTimeB = "0x01";
  m.preEol = "0x03";
  return m;
}

TEST(WearReportTest, TextOfTheLedger) {
  // The projection by hand: 0x02 at 4 GB and 0x03 at 8 GB make 4 GB a step. From 0x03 to 0x0B are
  // eight steps, so the end is at 8 + 8 * 4 = 40 GB. The 30 GB left at 864 GB a day take 0.0347
  // days.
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
  // This broad search works because the capture has no UBI wear; the UBI line contains the word
  // "worn" itself.
  EXPECT_EQ(text.find("worn"), std::string::npos) << text;
  // In the capture's block, after the endurance line.
  const std::string block = ConsoleText(Worn("b.console", "8GTF4R"));
  // The fragment spans the line break to fix the place of the block, and its four spaces show the
  // deeper indent inside a capture's text.
  EXPECT_NE(block.find("half of a pass bad not reached\n  wear:\n    medium: MMC mmcblk0p2"), std::string::npos) << block;
  const MediumWear urgent = Urgent();
  EXPECT_NE(WearText(Worn("b.console", "8GTF4R", &urgent).wear, "").find(
                "worn: pre-EOL urgent (a warning: the verdict does not count it)\n"),
            std::string::npos);
  EXPECT_EQ(WearText(WearLedger(), ""), "") << "nothing where the capture says nothing of its medium";
  EXPECT_EQ(WearJson(WearLedger()), "null");
  EXPECT_EQ(WearCases(WearLedger(), ""), "");
}

TEST(WearReportTest, JsonFields) {
  const MediumWear urgent = Urgent();
  // With pass 11 the full writes are 11 / 8 = 1.375 and the days left 29 / 864 = 0.0335648, while
  // the end stays at 40 GB. Pass 5 is the one with bad blocks, so both ends of the failing range
  // are its 45000.
  const std::string json = ConsoleJson(Worn("b.console", "8GTF4R", &urgent, true));
  for (const char* field : {
           "\"wear\": {\"medium\": {\"device\": \"mmcblk0p2\", \"disk\": \"mmcblk0\", \"kind\": \"mmc\", \"size_bytes\": "
           "8000000000, \"fs_type\": \"ext4\", \"manfid\": \"0x000015\", \"oemid\": \"0x0100\", \"name\": \"8GTF4R\", "
           "\"serial\": null, \"date\": null, \"fwrev\": null, \"mtd_name\": null, \"mtd_size_bytes\": null, "
           "\"eraseblock_bytes\": null, \"identity\": \"manfid 0x000015, oemid 0x0100, name 8GTF4R\"}",
           "\"wear_reported\": true, \"passes\": 11, \"bytes_written\": 11000000000, \"full_writes\": 1.375, "
           "\"bytes_per_day\": 864000000000",
           "\"life_time_a\": {\"first\": \"0x01\", \"last\": \"0x03\", \"steps\": [{\"step\": \"0x01\", \"pass\": 1, "
           "\"passes\": 1, \"bytes_written\": 1000000000, \"crossed\": false}, {\"step\": \"0x02\", \"pass\": 4, "
           "\"passes\": 4, \"bytes_written\": 4000000000, \"crossed\": true}, {\"step\": \"0x03\", \"pass\": 8, "
           "\"passes\": 8, \"bytes_written\": 8000000000, \"crossed\": true}], \"bytes_per_tenth\": 4000000000, "
           "\"passes_per_tenth\": 4, \"full_writes_per_tenth\": 0.5, \"end\": {\"reached\": false, \"bytes_written\": "
           "40000000000, \"passes\": 40, \"days_left\": 0.0335648}}",
           "\"pre_eol\": {\"last\": \"0x03\", \"state\": \"urgent\", \"warning\": {\"pass\": 11, \"passes\": 11, "
           "\"bytes_written\": 11000000000, \"crossed\": true}, \"urgent\": {\"pass\": 11",
           "\"ubi\": null, \"temperature\": {\"lowest_millicelsius\": 41000, \"highest_millicelsius\": 50000}, "
           "\"failing_temperature\": {\"lowest_millicelsius\": 45000, \"highest_millicelsius\": 45000}, \"worn\": true, "
           "\"worn_reason\": \"pre-EOL urgent\"}}",
       }) {
    EXPECT_NE(json.find(field), std::string::npos) << field << "\nin\n" << json;
  }
}

// Each case a line "NAME RESULT MEASUREMENT UNITS" that LAVA takes; the
// worn medium fails its own case and leaves the verdict as it is.
TEST(WearReportTest, CasesWithUnits) {
  const MediumWear urgent = Urgent();
  const ConsoleReport r = Worn("b.console", "8GTF4R", &urgent);
  EXPECT_EQ(ConsoleExitStatus({r}), 0) << "worn is a warning";
  const std::string cases = CaseLines({}, {r});
  // Each fragment holds several whole lines, so it checks their order and that nothing stands
  // between them. The leading line break ties the first name to the start of a line, which also
  // shows that a single capture gets no prefix.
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
    // An assertion that ends the test, because the substr and the step to the next line below need
    // a real position.
    ASSERT_NE(end, std::string::npos);
    const std::string line = cases.substr(from, end - from);
    from = end + 1;
    char name[128], result[16], measurement[32], units[32], extra[8];
    // Each width is one less than its buffer, leaving room for the terminating zero. The fifth
    // field is there to catch surplus words: it would make the count 5, which the next check
    // refuses.
    const int fields = sscanf(line.c_str(), "%127s %15s %31s %31s %7s", name, result, measurement, units, extra);
    EXPECT_TRUE(fields == 2 || fields == 4) << line;
    EXPECT_EQ(std::string(name).find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-"),
              std::string::npos)
        << line;
    EXPECT_LE(strlen(name), 100u) << line;
    if (fields == 4) {
      char* rest = nullptr;
      // strtod leaves `rest` at the first character it could not use, so a zero byte there means
      // that the whole field is a number.
      strtod(measurement, &rest);
      EXPECT_EQ(*rest, '\0') << line;
    }
  }
}

// The page: the worn warning beside the verdict (which stays pass), the
// wear charts and figures of a board that has them, none for one without,
// and the card models' table.
TEST(WearReportTest, ThePage) {
  const MediumWear urgent = Urgent();
  // The first two share a model and the third differs in name alone, which gives the models' table
  // one row with two boards and one with a single board.
  std::vector<ConsoleReport> consoles = {Worn("worn.console", "8GTF4R", &urgent), Worn("fine.console", "8GTF4R"),
                                         Worn("bad.console", "SD16G", nullptr, true)};
  ConsoleReport plain = Worn("plain.console", "X");
  // Takes away the medium line and the wear of each pass, then makes the ledger anew, since Worn
  // computed it from the capture before this change.
  plain.capture.starts[0].mediumKnown = false;
  for (ConsolePassLine& l : plain.capture.starts[0].passLines) l.wear = MediumWear();
  plain.wear = LedgerOf(plain.capture);
  consoles.push_back(plain);
  const std::string page = HtmlReport({}, consoles, nullptr, "/sys");
  // Cuts out one board's part of the page, up to the next closing section tag, so that a match
  // cannot come from another board. An unknown board gives an empty string.
  const auto section = [&page](const char* board) {
    const size_t from = page.find(std::string("data-board=\"") + board + "\"><h2>");
    return from == std::string::npos ? std::string() : page.substr(from, page.find("</section>", from) - from);
  };
  const std::string worn = section("worn"), fine = section("fine"), none = section("plain");
  // The two spans are matched as one string: the warning has to follow directly on a verdict that
  // is still pass.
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
  // Both rows are searched from the start of the table, so their positions can be compared: the
  // model with a bad block is to come first.
  const size_t sd = page.find("data-model=\"manfid 0x000015, oemid 0x0100, name SD16G\"", models);
  const size_t emmc = page.find("data-model=\"manfid 0x000015, oemid 0x0100, name 8GTF4R\"", models);
  EXPECT_LT(sd, emmc);
  // Pass 5 is the first with bad blocks, at 1 GB a pass, hence 5 GB. The search starts at the
  // SD16G row.
  EXPECT_NE(page.find("<td class=\"num\">5 GB<div class=\"why\">1 of 1 reached</div></td>", sd), std::string::npos);
  EXPECT_NE(page.find("<td>worn, fine</td><td class=\"num\">not reached<div class=\"why\">0 of 2 reached</div>", emmc),
            std::string::npos);
  EXPECT_NE(page.find("No model (the capture has no medium line, or its medium no identity): plain."), std::string::npos);
}

}  // namespace
