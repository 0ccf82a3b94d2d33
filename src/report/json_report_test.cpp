/*
 * Checks the JSON text from single string literals up to whole reports. The report tests write a
 * small run log into a TestDir, read it with ReportFile and pass the result to JsonReport, so they
 * depend on the log reader as well as on the writer. Storage health is filled in by hand or left
 * empty, so no sysfs is needed.
 */
#include "report/json_report.h"

#include <gtest/gtest.h>

#include <string>

#include "test_dir.h"

namespace {

TEST(JsonReportTest, StringsAreEscapedAndAlwaysValidUtf8) {
  static const struct {
    // One input holds a NUL byte and needs an explicit length; the expected text has it escaped,
    // so a plain pointer will do.
    std::string in;
    const char* out;
  } cases[] = {
      {"/qzAppSU.ini", "\"/qzAppSU.ini\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\tnl\ncr\r", "\"tab\\tnl\\ncr\\r\""},
      {std::string("nul\0x\x01\x1f\x7f", 8), "\"nul\\u0000x\\u0001\\u001f\\u007f\""},
      {"gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80", "\"gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"bad \xff end", "\"bad \xef\xbf\xbd end\""},
      {"cut \xe2\x82", "\"cut \xef\xbf\xbd\xef\xbf\xbd\""},
      {"overlong \xc0\xaf", "\"overlong \xef\xbf\xbd\xef\xbf\xbd\""},
      {"surrogate \xed\xa0\x80", "\"surrogate \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
  };
  // One U+FFFD is expected per offending byte, not per broken sequence: the cut e2 82 gives two,
  // the surrogate ed a0 80 three.
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.in), c.out) << c.in;
}

TEST(JsonReportTest, OneObjectPerFileWithItsRunsAndTheStorage) {
  TestDir dir;
  // Entry 3 jumps from pass 2 to pass 9, so it is expected as the remains of an earlier run. The
  // exception stands before pass 2 and is counted to that pass.
  WriteFile(dir.Path("a.ini"),
            "[RUN]\n000 = NF Test Times: 1\n0001 = NF test exception: 7\n002 = NF Test Times: 2\n"
            "003 = NF Test Times: 9\n");
  EmmcHealth emmc;
  emmc.device = "mmcblk0";
  // The two values must come out as 10-20% and exceeded, and the fields left unset as null.
  emmc.lifeTime = {true, "0x02 0x0b"};
  emmc.name = {true, "DG\"4008"};
  // missing.ini is not written, so its object shows the unreadable case, with the same keys and
  // the same storage.
  const std::string json = JsonReport({ReportFile(dir.Path("a.ini")), ReportFile(dir.Path("missing.ini"))}, {emmc});
  const std::string storage =
      "\"storage\": [{\"device\": \"mmcblk0\", \"type\": null, \"life_time\": \"0x02 0x0b\", \"life_time_a\": "
      "\"10-20%\", \"life_time_b\": \"exceeded\", \"pre_eol_info\": null, \"pre_eol\": null, \"name\": "
      "\"DG\\\"4008\", \"manfid\": null, \"date\": null}]";
  EXPECT_EQ(json,
            "[{\"file\": " + JsonString(dir.Path("a.ini")) +
                ", \"status\": \"ok\", \"error\": null, \"latest_run\": {\"entries\": 3, \"passes\": 2, "
                "\"failures\": [{\"entry\": 1, \"pass\": 2, \"kind\": \"exception\", \"block\": 7}], "
                "\"usual_block\": null, \"outliers\": [{\"entry\": 1, \"pass\": 2, \"kind\": \"exception\", "
                "\"block\": 7, \"reason\": \"exception\"}]}, \"earlier_runs\": [{\"first_entry\": 3, "
                "\"last_entry\": 3, \"last_pass\": 9}], \"ambiguous\": [], \"foreign_keys\": 0, " +
                storage + "},\n {\"file\": " + JsonString(dir.Path("missing.ini")) +
                ", \"status\": \"unreadable\", \"error\": \"cannot open: No such file or directory\", "
                "\"latest_run\": null, \"earlier_runs\": [], \"ambiguous\": [], \"foreign_keys\": 0, " +
                storage + "}]\n");
}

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
    // `failure` has no closing brace, so the reason can follow it here, while the check above
    // closes it at once.
    EXPECT_NE(json.find("\"outliers\": [" + failure + ", \"reason\": \"" + c.reason + "\"}]"), std::string::npos)
        << json;
  }
}

}  // namespace
