#include "metrics_report.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console_fixture.h"
#include "wear_fixture.h"
#include "run_log_fixture.h"
#include "test_dir.h"

namespace {

ConsoleReport FromText(const std::string& path, const std::string& text) {
  ConsoleReport r;
  r.capture = ReadConsoleText(text);
  r.capture.path = path;
  r.assessment = AssessCapture(r.capture);
  r.wear = LedgerOf(r.capture);
  return r;
}

// A capture of `passes` passes of 1000 blocks, each written in `writeTenths`.
std::string CaptureOf(int passes, int64_t writeTenths = 10) {
  std::vector<std::string> m = {StartMessage(0, 0)};
  for (int p = 1; p <= passes; ++p) m.push_back(PassMessage(p, p, true, 1000, writeTenths, 5, 0, 0x100u + p));
  return Dmesg(m);
}

// Settings files were changed at 1000.5, captures at 2000.25; the missing one never.
bool FakeModified(const std::string& path, double* seconds) {
  if (path.find("missing") != std::string::npos) return false;
  *seconds = path.size() > 4 && path.compare(path.size() - 4, 4, ".ini") == 0 ? 1000.5 : 2000.25;
  return true;
}

// The exposition's shape: each family's HELP, then its TYPE, then its
// samples; every sample's first label a board's non-empty name; no family
// and no series twice; counters, and only they, named *_total. Returns the
// sample lines.
std::vector<std::string> CheckShape(const std::string& out) {
  std::vector<std::string> samples;
  std::set<std::string> families, series;
  std::string help, type;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 7, "# HELP ") == 0) {
      help = line.substr(7, line.find(' ', 7) - 7);
      EXPECT_TRUE(families.insert(help).second) << "a second family " << help;
      type.clear();
      continue;
    }
    if (line.compare(0, 7, "# TYPE ") == 0) {
      type = line.substr(7);
      EXPECT_TRUE(type == help + " counter" || type == help + " gauge") << line;
      const bool total = help.size() > 6 && help.compare(help.size() - 6, 6, "_total") == 0;
      EXPECT_EQ(total, type == help + " counter") << line;
      continue;
    }
    const size_t brace = line.find('{');
    if (brace == std::string::npos) {
      ADD_FAILURE() << "no labels: " << line;
      continue;
    }
    EXPECT_EQ(line.substr(0, brace), help) << line;
    EXPECT_FALSE(type.empty()) << "no TYPE before " << line;
    EXPECT_EQ(line.compare(brace, 8, "{board=\""), 0) << line;
    EXPECT_NE(line[brace + 8], '"') << "an empty board: " << line;
    // The labels end at the first '}' outside a quoted value.
    size_t k = brace + 1;
    bool quoted = false;
    for (; k < line.size() && (quoted || line[k] != '}'); ++k) {
      if (quoted && line[k] == '\\') {
        ++k;
      } else if (line[k] == '"') {
        quoted = !quoted;
      }
    }
    EXPECT_TRUE(k + 1 < line.size() && line[k + 1] == ' ') << "no value after the labels: " << line;
    EXPECT_TRUE(series.insert(line.substr(0, k + 1)).second) << "twice: " << line;
    samples.push_back(line);
  }
  return samples;
}

TEST(MetricsReportTest, Rows) {
  TestDir dir;
  // The usual refused block is 13000; the fourth pass's 200 stands out.
  WriteFile(dir.Path("outliers.ini"), "[RUN]\n" + ErrPasses({13000, 13000, 13000, 200}, 1));
  const std::vector<FileReport> files = {ReportFile(dir.Path("outliers.ini")), ReportFile(dir.Path("missing.ini"))};
  const std::string worn = "manfid 0x000015, oemid 0x0100, name 8GTF4R";
  const MediumWear urgent = Urgent();
  // The second start finds the run log as the first found it: 3 passes lost.
  const std::string lost = CaptureOf(3) + Dmesg({StartMessage(0, 0)});
  const std::vector<std::string> wall = {
      "[Sat Dec 19 03:14:50 2026] nftest: " + StartMessage(0, 0),
      "[Sat Dec 19 03:15:00 2026] nftest: " + PassMessage(1, 1, true, 1000, 10, 5, 0, 1),
      "[Sat Dec 19 03:15:30 2026] nftest: " + PassMessage(2, 3, true, 2000, 20, 10, 0, 2),
  };
  const std::vector<ConsoleReport> consoles = {
      FromText("rack/lost.console", lost),
      Worn("rack/emmc.console", "8GTF4R", &urgent),
      FromText("rack/quote\"d.console", CaptureOf(1)),
      FromText("rack/back\\slash.console", CaptureOf(1)),
      FromText("rack/new\nline.console", CaptureOf(1)),
      FromText("rack/bad\xff.console", CaptureOf(1)),
      FromText("same.dmesg", CaptureOf(2)),
      FromText("same.serial", CaptureOf(2)),
      FromText("rack/slowboard.console", CaptureOf(2, 100)),
      FromText("rack/given.console", "[RUN]\n000 = NF Test Times: 1\n"),
      FromText("rack/wall.console", wall[0] + "\n" + wall[1] + "\n" + wall[2] + "\n"),
  };
  const std::vector<RackBoard> boards = PairBoards(files, consoles);
  const std::string out = MetricsText(boards, SummarizeRack(boards), FakeModified);
  const std::vector<std::string> samples = CheckShape(out);
  const std::string emmc = "board=\"emmc\",model=\"" + worn + "\"";

  const std::set<std::string> present(samples.begin(), samples.end());
  const struct {
    std::string line;
    bool present;
  } rows[] = {
      // A settings file: its passes, outliers by kind, first failure, file time.
      {"nftest_passes_total{board=\"outliers\"} 5", true},
      {"nftest_outliers_total{board=\"outliers\",kind=\"err\"} 1", true},
      {"nftest_outliers_total{board=\"outliers\",kind=\"read_err\"} 0", true},
      {"nftest_outliers_total{board=\"outliers\",kind=\"exception\"} 0", true},
      {"nftest_first_failure_pass{board=\"outliers\",kind=\"err\"} 4", true},
      {"nftest_first_failure_block{board=\"outliers\"} 200", true},
      {"nftest_verdict{board=\"outliers\",verdict=\"fail\"} 1", true},
      {"nftest_verdict{board=\"outliers\",verdict=\"pass\"} 0", true},
      {"nftest_last_line_timestamp_seconds{board=\"outliers\"} 1000.5", true},
      // An unreadable settings file: its verdict and warning, nothing it cannot tell.
      {"nftest_verdict{board=\"missing\",verdict=\"unreadable\"} 1", true},
      {"nftest_warning{board=\"missing\",reason=\"unreadable\"} 1", true},
      // A capture without a medium line: no model; a lost save of 3 passes.
      {"nftest_passes_total{board=\"lost\"} 3", true},
      {"nftest_fill_written_bytes_total{board=\"lost\"} 12288000", true},
      {"nftest_read_back_bytes_total{board=\"lost\"} 12288000", true},
      {"nftest_bad_blocks_total{board=\"lost\"} 0", true},
      {"nftest_lost_saves_total{board=\"lost\"} 1", true},
      {"nftest_lost_passes_total{board=\"lost\"} 3", true},
      {"nftest_starts_total{board=\"lost\"} 2", true},
      {"nftest_first_failure_pass{board=\"lost\",kind=\"lost_save\"} 1", true},
      {"nftest_last_write_bytes_per_second{board=\"lost\"} 4096000", true},
      {"nftest_median_read_back_bytes_per_second{board=\"lost\"} 8192000", true},
      {"nftest_median_pass_interval_seconds{board=\"lost\"} 1", true},
      {"nftest_last_line_timestamp_seconds{board=\"lost\"} 2000.25", true},
      {"nftest_verdict{board=\"lost\",verdict=\"fail\"} 1", true},
      {"nftest_warning{board=\"lost\",reason=\"slow\"} 0", true},
      // The worn eMMC: its model on every series, its wear of the last line.
      {"nftest_passes_total{" + emmc + "} 11", true},
      {"nftest_medium_size_bytes{" + emmc + "} 8000000000", true},
      {"nftest_medium_life_time_estimate{" + emmc + ",type=\"A\"} 3", true},
      {"nftest_medium_life_time_estimate{" + emmc + ",type=\"B\"} 1", true},
      {"nftest_medium_pre_eol_info{" + emmc + "} 3", true},
      {"nftest_medium_temperature_celsius{" + emmc + "} 50", true},
      {"nftest_warning{" + emmc + ",reason=\"worn\"} 1", true},
      {"nftest_verdict{" + emmc + ",verdict=\"pass\"} 1", true},
      // Hostile names stay within their quotes, and in UTF-8.
      {"nftest_passes_total{board=\"quote\\\"d\"} 1", true},
      {"nftest_passes_total{board=\"back\\\\slash\"} 1", true},
      {"nftest_passes_total{board=\"new\\nline\"} 1", true},
      {"nftest_passes_total{board=\"bad\xEF\xBF\xBD\"} 1", true},
      // Two captures that one name cannot tell apart are two boards.
      {"nftest_passes_total{board=\"same\"} 2", true},
      {"nftest_passes_total{board=\"same (2)\"} 2", true},
      {"nftest_warning{board=\"slowboard\",reason=\"slow\"} 1", true},
      {"nftest_warning{board=\"given\",reason=\"settings_as_capture\"} 1", true},
      {"nftest_warning{board=\"given\",reason=\"unreadable\"} 1", true},
      {"nftest_warning{board=\"lost\",reason=\"settings_as_capture\"} 0", true},
      // dmesg -T's stamps: the last line's Unix time, the interval per pass.
      {"nftest_last_line_timestamp_seconds{board=\"wall\"} 1797650130", true},
      {"nftest_median_pass_interval_seconds{board=\"wall\"} 15", true},
  };
  for (const auto& r : rows) EXPECT_EQ(present.count(r.line), r.present ? 1u : 0u) << r.line;
  // What a board cannot tell has no series.
  static const char* const absent[] = {
      "nftest_passes_total{board=\"missing\"",
      "nftest_last_line_timestamp_seconds{board=\"missing\"",
      "nftest_fill_written_bytes_total{board=\"outliers\"",
      "nftest_outliers_total{board=\"lost\"",
      "nftest_first_failure_block{board=\"lost\"",
      "nftest_median_pass_interval_seconds{board=\"emmc\"",
      "nftest_medium_size_bytes{board=\"lost\"",
      "nftest_passes_total{board=\"given\"",
  };
  for (const char* a : absent) {
    for (const std::string& s : samples) EXPECT_NE(s.compare(0, strlen(a), a), 0) << s;
  }
  EXPECT_EQ(MetricsText({}, {}, FakeModified), "") << "no series without a board";
}

TEST(MetricsReportTest, LabelValues) {
  static const struct {
    const char* value;
    const char* escaped;
  } cases[] = {
      {"b07", "b07"},
      {"a\"b", "a\\\"b"},
      {"a\\b", "a\\\\b"},
      {"a\nb", "a\\nb"},
      {"\\\"\n", "\\\\\\\"\\n"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"\xff", "\xEF\xBF\xBD"},
      {"a\xC3", "a\xEF\xBF\xBD"},                         // cut short
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},             // overlong '/'
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(LabelValue(c.value), c.escaped) << c.value;
}

TEST(MetricsReportTest, BoardLabelsAreUnique) {
  ConsoleReport stdinCapture;
  stdinCapture.capture.path = "-";
  std::vector<RackBoard> boards(4);
  boards[0].name = boards[1].name = "a";
  boards[2].name = "a (2)";
  boards[3].console = &stdinCapture;  // no name: its path
  const std::vector<std::string> expected = {"a", "a (2)", "a (2) (2)", "-"};
  EXPECT_EQ(BoardLabels(boards), expected);
}

}  // namespace
