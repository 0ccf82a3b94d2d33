/*
 * Pins the text that JsonReport, ConsoleJson, WearJson and JsonString produce, mostly by searching
 * the finished string for exact fragments, so field order, spacing and line breaks are checked
 * too. Inputs are made in place: settings files are written to a TestDir and read by ReportFile,
 * captures are parsed from literal log lines by ReadConsoleText and judged by AssessCapture, and
 * wear ledgers come from the fixture or are filled by hand. One test parses the report with the
 * JSON library instead, to show that awkward names survive the round trip.
 */
#include "json_report.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "wear_fixture.h"
#include "test_dir.h"

namespace {

// The faulty inputs also fix how many U+FFFD come out: the cut E2 82 gives one, the overlong C0 AF
// two and the surrogate ED A0 80 three, because C0 can start no character and ED cannot be
// followed by A0.
TEST(JsonReportTest, StringsAreEscapedAndAlwaysValidUtf8) {
  static const struct {
    // A std::string and not a plain pointer, since the control character case holds a zero byte;
    // its length of 10 is given by hand, as converting the bare literal would stop after "nul".
    std::string in;
    const char* out;
  } cases[] = {
      {"/qzAppSU.ini", "\"/qzAppSU.ini\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\tnl\ncr\r", "\"tab\\tnl\\ncr\\r\""},
      // JSON's short escapes where it has one, \u00xx for other control
      // characters; DEL is no control character to JSON.
      {std::string("nul\0x\x01\b\f\x1f\x7f", 10), "\"nul\\u0000x\\u0001\\b\\f\\u001f\x7f\""},
      {"gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80", "\"gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"bad \xff end", "\"bad \xef\xbf\xbd end\""},
      // A cut sequence is one fault, wherever it stands.
      {"cut \xe2\x82", "\"cut \xef\xbf\xbd\""},
      {"cut \xe2\x82 mid", "\"cut \xef\xbf\xbd mid\""},
      {"overlong \xc0\xaf", "\"overlong \xef\xbf\xbd\xef\xbf\xbd\""},
      {"surrogate \xed\xa0\x80", "\"surrogate \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.in), c.out) << c.in;
}

// Names with JSON's own characters, control characters and bytes that are
// not UTF-8 leave the report valid JSON that reads back as the names.
TEST(JsonReportTest, AnyNameReadsBack) {
  // FF is one fault and the cut E2 82 another, so `read` holds two U+FFFD where `name` has three
  // stray bytes. The backslash at the end would swallow the closing quote if it were not escaped.
  const std::string name = "a\\\", :[]{}\t\x01\x7f \xff\xe2\x82 end\\";
  const std::string read = "a\\\", :[]{}\t\x01\x7f \xef\xbf\xbd\xef\xbf\xbd end\\";
  ConsoleReport console;
  console.capture = ReadConsoleText(
      "[    1.000000] nftest: started: run log in /qzAppSU.ini, filling /; the run log held 0 passes (crc 00000000)\n");
  console.capture.path = name;
  console.assessment = AssessCapture(console.capture);
  // The parser throws on malformed text, which fails the test, so reaching the comparisons already
  // proves the report valid JSON.
  const nlohmann::json report = nlohmann::json::parse(JsonReport({}, {console}, {}));
  EXPECT_EQ(report["inputs"][0]["capture"], read);
  EXPECT_EQ(report["boards"][0]["capture"], read);
}

TEST(JsonReportTest, OneObjectPerFileWithItsRunsAndTheStorage) {
  TestDir dir;
  // Entry 3 jumps from pass 2 to pass 9, so it counts as left over from an earlier run: the latest
  // run has entries 0 to 2 and 2 passes. The failure at entry 1 stands before the line of pass 2
  // and is reported with that pass.
  WriteFile(dir.Path("a.ini"),
            "[RUN]\n000 = NF Test Times: 1\n0001 = NF test exception: 7\n002 = NF Test Times: 2\n"
            "003 = NF Test Times: 9\n");
  // Only some fields are set, so that the others show up as null. The life time has one step in
  // the normal range, 0x02 as 10-20%, and one past rated life, 0x0b; the quote in the name has to
  // come out escaped.
  EmmcHealth emmc;
  emmc.device = "mmcblk0";
  emmc.lifeTime = {true, "0x02 0x0b"};
  emmc.name = {true, "DG\"4008"};
  const std::string json = JsonReport({ReportFile(dir.Path("a.ini")), ReportFile(dir.Path("missing.ini"))}, {emmc});
  const std::string storage =
      "\"storage\": [{\"device\": \"mmcblk0\", \"type\": null, \"life_time\": \"0x02 0x0b\", \"life_time_a\": "
      "\"10-20%\", \"life_time_b\": \"exceeded\", \"pre_eol_info\": null, \"pre_eol\": null, \"name\": "
      "\"DG\\\"4008\", \"manfid\": null, \"date\": null}]";
  // Cut before the version's value, so a new version number does not break the test.
  EXPECT_EQ(json.substr(0, json.find("\"version\": ")), "{\"type\": \"report\", \"tool\": \"nftest-report\", ");
  // One input fails and the other is unreadable, and the whole report takes the unreadable one's
  // status of 2. The boards are ranked differently: below, the failed board stands before the
  // unreadable one.
  EXPECT_NE(json.find(", \"schema_version\": 2, \"verdict\": \"unreadable\", \"exit_status\": 2,\n"), std::string::npos)
      << json;
  const std::string inputs =
      "\"inputs\": [\n  {\"type\": \"settings-file\", \"verdict\": \"fail\", \"file\": " + JsonString(dir.Path("a.ini")) +
      ", \"status\": \"ok\", \"error\": null, \"latest_run\": {\"entries\": 3, \"passes\": 2, "
      "\"failures\": [{\"entry\": 1, \"pass\": 2, \"kind\": \"exception\", \"block\": 7}], "
      "\"usual_block\": null, \"outliers\": [{\"entry\": 1, \"pass\": 2, \"kind\": \"exception\", "
      "\"block\": 7, \"reason\": \"exception\"}]}, \"earlier_runs\": [{\"first_entry\": 3, "
      "\"last_entry\": 3, \"last_pass\": 9}], \"ambiguous\": [], \"foreign_keys\": 0, " +
      storage + "},\n  {\"type\": \"settings-file\", \"verdict\": \"unreadable\", \"file\": " +
      JsonString(dir.Path("missing.ini")) +
      ", \"status\": \"unreadable\", \"error\": \"cannot open: No such file or directory\", "
      "\"latest_run\": null, \"earlier_runs\": [], \"ambiguous\": [], \"foreign_keys\": 0, " +
      storage + "}],\n";
  EXPECT_NE(json.find(inputs), std::string::npos) << json;
  // The boards, worst first.
  EXPECT_NE(json.find("\"rack\": {\"boards\": 2, \"write_throughput\": null, \"read_throughput\": null},\n \"boards\": [\n"
                      "  {\"type\": \"board\", \"name\": \"a\", \"verdict\": \"fail\", \"reasons\": [\"1 outlier in the "
                      "run log\"], \"warnings\": [], \"slow_reasons\": [], \"settings_file\": " +
                      JsonString(dir.Path("a.ini")) +
                      ", \"capture\": null, \"passes\": 2, \"bytes_written\": null, \"first_failure\": {\"pass\": 2, "
                      "\"kind\": \"exception\"}, \"write_throughput\": null, \"read_throughput\": null, \"lost_saves\": "
                      "null, \"lost_passes\": null},\n  {\"type\": \"board\", \"name\": \"missing\", \"verdict\": "
                      "\"unreadable\""),
            std::string::npos)
      << json;
  EXPECT_EQ(json.substr(json.size() - 4), "}]}\n");
}

TEST(JsonReportTest, CapturesAndBoardsSayWhatTheyAre) {
  // Two boards of a settings file and a capture each, one of them slow.
  TestDir dir;
  WriteFile(dir.Path("quick.ini"), "[RUN]\n000 = NF Test Times: 1\n");
  WriteFile(dir.Path("slow.ini"), "[RUN]\n000 = NF Test Times: 1\n");
  std::vector<ConsoleReport> consoles(2);
  const char* const seconds[] = {"1.0", "10.0"};
  for (size_t k = 0; k < 2; ++k) {
    // 5000 blocks of 4096 bytes are 20480000 bytes: 20480000 bytes per second in 1.0 s and 2048000
    // in 10.0 s. The median of two boards is their mean, 11264000, and half of it, 5632000, is
    // above the slow board's figure. Both read back in 0.5 s, so reading, at 40960000, sets
    // neither apart.
    consoles[k].capture = ReadConsoleText(
        std::string("[    1.000000] nftest: started: run log in /qzAppSU.ini, filling /; the run log held 0 passes "
                    "(crc 00000000)\n[    2.000000] nftest: pass 1 saved: 5000 blocks of 4096 bytes written in ") +
        seconds[k] + " s, read back in 0.5 s, 0 bad; run log crc 00000001\n");
    consoles[k].capture.path = k ? "slow.console" : "quick.console";
    consoles[k].assessment = AssessCapture(consoles[k].capture);
  }
  const std::string json =
      JsonReport({ReportFile(dir.Path("quick.ini")), ReportFile(dir.Path("slow.ini"))}, consoles, {});
  EXPECT_NE(json.find("\"verdict\": \"pass\", \"exit_status\": 0,"), std::string::npos) << json;
  EXPECT_NE(json.find("\n  {\"type\": \"capture\", \"verdict\": \"pass\", \"capture\": \"slow.console\", \"status\": \"ok\""),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"rack\": {\"boards\": 2, \"write_throughput\": 11264000, \"read_throughput\": 40960000}"),
            std::string::npos)
      << json;
  // The slow board passes, with a warning, and comes first.
  EXPECT_NE(json.find("\"boards\": [\n  {\"type\": \"board\", \"name\": \"slow\", \"verdict\": \"pass\", \"reasons\": [], "
                      "\"warnings\": [\"slow\"], \"slow_reasons\": [\"write 2.0 MB/s, below half the rack's median of "
                      "11.3 MB/s\"], \"settings_file\": " +
                      JsonString(dir.Path("slow.ini")) +
                      ", \"capture\": \"slow.console\", \"passes\": 1, \"bytes_written\": 20480000, \"first_failure\": "
                      "null, \"write_throughput\": 2048000, \"read_throughput\": 40960000, \"lost_saves\": 0, "
                      "\"lost_passes\": 0},\n  {\"type\": \"board\", \"name\": \"quick\", \"verdict\": \"pass\", "
                      "\"reasons\": [], \"warnings\": [], "),
            std::string::npos)
      << json;
}

// A lone failure gives no usual block to compare with, which is why the plain err is an outlier
// under refused_without_usual_block; a read err and an exception carry reasons of their own.
TEST(JsonReportTest, EachFailureKindHasItsName) {
  static const struct {
    const char* entry;  // entry 1, before pass 2 of a run of three
    const char* failure;
    const char* reason;
  } cases[] = {
      {"0001 = NF test err: 9", "\"kind\": \"err\", \"block\": 9", "refused_without_usual_block"},
      {"0001 = NF test read err: 40", "\"kind\": \"read\", \"block\": 40", "data_lost"},
      {"0001 = NF test exception: 7", "\"kind\": \"exception\", \"block\": 7", "exception"},
  };
  for (const auto& c : cases) {
    TestDir dir;
    WriteFile(dir.Path("a.ini"), std::string("[RUN]\n000 = NF Test Times: 1\n") + c.entry +
                                     "\n002 = NF Test Times: 2\n003 = NF Test Times: 3\n");
    const std::string json = JsonReport({ReportFile(dir.Path("a.ini"))}, {});
    const std::string failure = std::string("{\"entry\": 1, \"pass\": 2, ") + c.failure;
    EXPECT_NE(json.find("\"failures\": [" + failure + "}]"), std::string::npos) << json;
    EXPECT_NE(json.find("\"outliers\": [" + failure + ", \"reason\": \"" + c.reason + "\"}]"), std::string::npos)
        << json;
  }
}


TEST(JsonReportTest, WearLedgerFields) {
  const MediumWear urgent = Urgent();
  const std::string json = ConsoleJson(Worn("b.console", "8GTF4R", &urgent, true));
  // The figures hang together: 11000000000 bytes on a medium of 8000000000 are 1.375 full writes.
  // The step to 0x02 came at 4000000000 bytes and to 0x03 at 8000000000, so a tenth costs
  // 4000000000, or 0.5 full writes, and ten tenths come to 40000000000. The 29000000000 still to
  // go, at 864000000000 bytes a day, last 0.0335648 days.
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
  // A ledger with nothing set has neither a medium nor reported wear, and so gives a bare null
  // rather than an object of nulls.
  EXPECT_EQ(WearJson(WearLedger()), "null");
}

// A figure to 6 significant digits, a whole one as an integer, and null
// where it is no number JSON can hold.
TEST(JsonReportTest, FiguresAreNumbersToSixDigits) {
  static const struct {
    double in;
    const char* out;
  } cases[] = {
      {4.0, "4"},
      {1.375, "1.375"},
      {2.0 / 3.0, "0.666667"},
      {1234567.0, "1234570"},
      {1e-05, "1e-05"},
      {1.5e20, "1.5e+20"},
      {HUGE_VAL, "null"},
      {std::nan(""), "null"},
  };
  for (const auto& c : cases) {
    WearLedger w;
    // Without these flags the ledger or the figure could be null for lack of data, and the cases
    // of infinity and NaN would pass without testing the number.
    w.wearReported = w.fullWritesKnown = true;
    w.fullWrites = c.in;
    const std::string json = WearJson(w);
    // The trailing comma ends the number, so 4 cannot match the start of a longer figure such as
    // 4.5.
    EXPECT_NE(json.find(std::string("\"full_writes\": ") + c.out + ", "), std::string::npos) << c.in << ": " << json;
  }
}

}  // namespace
