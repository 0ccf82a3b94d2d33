#include "run_history.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "report/run_assessment.h"

namespace {

struct Analysis {
  RunHistory history;
  RunAssessment assessment;
};

Analysis Analyze(const std::string& runSection) {
  const std::string text = "[RUN]\n" + runSection;
  SettingsDocument doc;
  EXPECT_EQ(doc.LoadData(text.data(), text.size()), SI_OK);
  RunLogEntries log;
  EXPECT_TRUE(ReadRunLogEntries(doc, &log));
  Analysis a;
  a.history = ReconstructRuns(log.entries);
  a.assessment = AssessRun(a.history);
  return a;
}

// The history in one line: "passes P entries N | failures E:pass:kind:block,... |
// earlier first-last/pass,... | ambiguous entry:chosen>other(lastEntry/passes),...".
std::string Summary(const Analysis& a) {
  std::string s = "passes " + std::to_string(a.history.passes) + " entries " +
                  std::to_string(a.history.latest.size()) + " | failures";
  for (const Failure& f : a.assessment.failures) {
    s += " " + std::to_string(f.entry) + ":" + std::to_string(f.pass) + ":" +
         NamesOf(f.kind).text + ":" + std::to_string(f.block);
  }
  s += " | earlier";
  for (const EarlierRun& e : a.history.earlier) {
    s += " " + std::to_string(e.firstEntry) + "-" + std::to_string(e.lastEntry) + "/" + std::to_string(e.lastPass);
  }
  s += " | ambiguous";
  for (const Ambiguity& m : a.history.ambiguous) {
    s += " " + std::to_string(m.entry) + ":" + m.chosenKey + ">" + m.otherKey + "(" +
         std::to_string(m.otherLastEntry) + "/" + std::to_string(m.otherPasses) + ")";
  }
  return s;
}

// `count` pass entries numbered from entry `first`, pass `firstPass` on.
std::string Passes(int first, int count, int firstPass) {
  std::string s;
  char line[64];
  for (int k = 0; k < count; ++k) {
    snprintf(line, sizeof line, "%03d = NF Test Times: %d\n", first + k, firstPass + k);
    s += line;
  }
  return s;
}

TEST(RunHistoryTest, RunsAsTheyAreLeftInTheFile) {
  static const struct {
    const char* name;
    std::string section;
    const char* summary;
  } cases[] = {
      {"one run with a refused write",
       "000 = NF Test Times: 1\n001 = NF Test Times: 2\n0002 = NF test err: 812\n003 = NF Test Times: 3\n",
       "passes 3 entries 4 | failures 2:3:err:812 | earlier | ambiguous"},
      // First run: P1 P2 err P3 P4; the second, shorter, wrote P1 P2 P3 P4 over it.
      {"both widths at one number, one of them continues",
       "000 = NF Test Times: 1\n001 = NF Test Times: 2\n0002 = NF test err: 9\n003 = NF Test Times: 4\n"
       "004 = NF Test Times: 4\n005 = NF Test Times: 5\n002 = NF Test Times: 3\n",
       "passes 4 entries 4 | failures | earlier 2-5/5 | ambiguous"},
      // First run: P1..P6; the second: err P1 P2 P3 (0000 is new, 001..003 overwritten).
      // Reading 000 gives a run of one pass that an earlier run of err P1 P2 P3
      // was left under: both end in a pass entry.
      {"both widths at one number, both continue",
       "000 = NF Test Times: 1\n001 = NF Test Times: 1\n002 = NF Test Times: 2\n003 = NF Test Times: 3\n"
       "004 = NF Test Times: 5\n005 = NF Test Times: 6\n0000 = NF test err: 4\n",
       "passes 3 entries 4 | failures 0:1:err:4 | earlier 0-5/6 | ambiguous 0:0000>000(0/1)"},
      // First run: P1 P2 err P3 P4 P5; the second: P1 P2 P3, its key 002 added
      // at the end. Both readings end in a pass entry; the later key wins.
      {"a clean second run over a first with a refused write",
       "000 = NF Test Times: 1\n001 = NF Test Times: 2\n0002 = NF test err: 9\n003 = NF Test Times: 3\n"
       "004 = NF Test Times: 4\n005 = NF Test Times: 5\n002 = NF Test Times: 3\n",
       "passes 3 entries 3 | failures | earlier 2-5/5 | ambiguous 2:002>0002(5/5)"},
      // A second run that wrote the same entries as the first cannot be told
      // from it: its 8 passes and the first run's 12 read as one run.
      {"a second shorter run of the same entries", Passes(0, 8, 1) + Passes(8, 4, 9),
       "passes 12 entries 12 | failures | earlier | ambiguous"},
      {"a longer first run whose passes do not continue the second", Passes(0, 5, 1) + Passes(5, 4, 9),
       "passes 5 entries 5 | failures | earlier 5-8/12 | ambiguous"},
      {"entry 999 to 1000", Passes(0, 1000, 1) + "1000 = NF test err: 77\n1001 = NF Test Times: 1001\n",
       "passes 1001 entries 1002 | failures 1000:1001:err:77 | earlier | ambiguous"},
      // A leftover four-digit key at 999 stays an earlier run's.
      {"entry 999 with both widths", Passes(0, 1001, 1) + "0999 = NF test err: 5\n",
       "passes 1001 entries 1001 | failures | earlier 999-999/0 | ambiguous"},
      {"ended between a failure entry and its pass", "000 = NF Test Times: 1\n0001 = NF test exception: 7\n",
       "passes 1 entries 2 | failures 1:2:exception:7 | earlier | ambiguous"},
      {"no entry 0", "001 = NF Test Times: 2\n002 = NF Test Times: 3\n",
       "passes 0 entries 0 | failures | earlier 1-2/3 | ambiguous"},
      {"two failures before one pass", "0000 = NF test err: 1\n0001 = NF test err: 2\n002 = NF Test Times: 1\n",
       "passes 0 entries 1 | failures 0:1:err:1 | earlier 1-2/1 | ambiguous"},
      {"a read err before its pass",
       "000 = NF Test Times: 1\n0001 = NF test read err: 40\n002 = NF Test Times: 2\n003 = NF Test Times: 3\n",
       "passes 3 entries 4 | failures 1:2:read err:40 | earlier | ambiguous"},
      {"a read err after a pass's err", "0000 = NF test err: 9\n0001 = NF test read err: 3\n002 = NF Test Times: 1\n",
       "passes 0 entries 1 | failures 0:1:err:9 | earlier 1-2/1 | ambiguous"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Summary(Analyze(c.section)), c.summary) << c.name;
  }
}

// err entries at the given blocks, each before its pass; then `clean` passes.
std::string ErrPasses(std::initializer_list<int64_t> blocks, int clean = 0) {
  std::string s;
  int entry = 0, pass = 1;
  char line[96];
  for (int64_t b : blocks) {
    snprintf(line, sizeof line, "%04d = NF test err: %" PRId64 "\n%03d = NF Test Times: %d\n", entry, b, entry + 1,
             pass);
    s += line;
    entry += 2;
    ++pass;
  }
  return s + Passes(entry, clean, pass);
}

TEST(RunAssessmentTest, UsualBlockAndOutliers) {
  static const struct {
    const char* name;
    std::string section;
    bool hasUsual;
    int64_t usual;
    const char* outliers;  // "entry:reason ..."
  } cases[] = {
      {"ext4: every pass refused near one block", ErrPasses({13754, 13750, 13756, 13752}), true, 13752, ""},
      {"ext4: one block far below", ErrPasses({13754, 13750, 6875, 13756, 13752}), true, 13752, "4:far_below"},
      {"exactly half the usual block is not below it", ErrPasses({13754, 6877, 13754}), true, 13754, ""},
      {"an odd usual block", ErrPasses({13755, 6877, 6878, 13755, 13755}), true, 13755, "2:far_below"},
      {"tmpfs: one refused write among clean passes", ErrPasses({812}, 5), false, 0, "0:no_usual"},
      {"half the passes refused still have a usual block", ErrPasses({812}, 1), true, 812, ""},
      {"an exception", "0000 = NF test exception: 13754\n001 = NF Test Times: 1\n", false, 0, "0:exception"},
      {"ended in a failure entry", ErrPasses({100, 100}) + "0004 = NF test err: 100\n", true, 100, "4:no_pass_after"},
      {"no failure", Passes(0, 3, 1), false, 0, ""},
      // A block read back wrong is the medium's loss wherever it falls, and
      // leaves the usual block of the err entries as it is.
      {"tmpfs: a read err", "000 = NF Test Times: 1\n0001 = NF test read err: 40\n002 = NF Test Times: 2\n", false, 0,
       "1:data_lost"},
      {"ext4: a read err among passes refused at the reserve",
       ErrPasses({13754, 13750}) + "0004 = NF test read err: 13753\n005 = NF Test Times: 3\n", true, 13750,
       "4:data_lost"},
      {"ended in a read err", Passes(0, 2, 1) + "0002 = NF test read err: 0\n", false, 0,
       "2:data_lost 2:no_pass_after"},
      // An open the file system refuses is recorded as a refused block 0.
      {"the open refused once where fills end at a reserve", ErrPasses({13754, 0, 13750}), true, 13750, "2:far_below"},
      {"the open refused once where fills run to the end", ErrPasses({0}, 3), false, 0, "0:no_usual"},
      {"the open refused in most passes", ErrPasses({0, 0, 13754}), true, 0, "0:nothing_written 2:nothing_written"},
  };
  for (const auto& c : cases) {
    const Analysis a = Analyze(c.section);
    EXPECT_EQ(a.assessment.hasUsualBlock, c.hasUsual) << c.name;
    EXPECT_EQ(a.assessment.usualBlock, c.usual) << c.name;
    std::string outliers;
    for (const Outlier& o : a.assessment.outliers) {
      static const char* const kNames[] = {"far_below", "no_usual", "nothing_written", "data_lost", "exception",
                                           "no_pass_after"};
      outliers += (outliers.empty() ? "" : " ") + std::to_string(o.failure.entry) + ":" +
                  kNames[static_cast<int>(o.reason)];
    }
    EXPECT_EQ(outliers, c.outliers) << c.name;
  }
}

}  // namespace
